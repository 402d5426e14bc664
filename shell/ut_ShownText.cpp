#include "shell/ut_ShownText.h"

#include <QCoreApplication>

#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

constexpr const char* kExportFilterSources[] = {
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Excel File"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Text File"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Addresses with source"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Excel workbook"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "CSV, comma-separated, UTF-8"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Tab-separated text, UTF-16"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "HubSpot import, CSV"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "Salesforce import, CSV"),
    QT_TRANSLATE_NOOP("mercaro::ExportFilters", "vCard 4.0"),
};

}  // namespace

const RShownTextTable kExportFilterTexts{"mercaro::ExportFilters", kExportFilterSources};

QString ShownText(const RShownTextTable& Table, std::u16string_view Text) {
    QString text = ToQString(Text);
    for (const char* source : Table.Sources) {
        if (text == QString::fromUtf8(source)) {
            return QCoreApplication::translate(Table.Context, source);
        }
    }
    return text;
}

}  // namespace mercaro
