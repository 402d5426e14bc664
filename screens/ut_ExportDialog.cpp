#include "screens/ut_ExportDialog.h"

#include <QCoreApplication>

#include <optional>

#include "core/ut_Text.h"
#include "screens/ut_ScreenWidgets.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

bool ExportThroughDialog(QWidget* Parent, std::span<const RExportFilter> Filters,
                         const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                         const std::function<void(const std::filesystem::path&)>& ScreenExport) {
    return ExportThroughDialog(Parent, Filters, DataSet, Columns, ScreenExport, {});
}

bool ExportThroughDialog(QWidget* Parent, std::span<const RExportFilter> Filters,
                         const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                         const std::function<void(const std::filesystem::path&)>& ScreenExport,
                         std::span<const RExportExtra> Extras) {
    std::vector<RExportFilter> offered(Filters.begin(), Filters.end());
    for (const RExportExtra& extra : Extras) {
        offered.push_back(extra.Filter);
    }
    const std::optional<RSaveChoice> choice = GSystemconst->SaveFileDialog(Parent, offered);
    if (!choice) {
        return false;
    }
    try {
        const TOverrideCursor busy(Qt::WaitCursor);
        const size_t index = choice->FilterIndex;
        if (index >= Filters.size() && index < offered.size()) {
            const RExportExtra& extra = Extras[index - Filters.size()];
            if (extra.Write) {
                extra.Write(choice->FileName);
            } else {
                WriteExportFile(extra.Filter.Format, *extra.DataSet, extra.Columns, ScreenExport,
                                choice->FileName);
            }
        } else {
            WriteExportFile(ExportFormatOf(Filters, index), DataSet, Columns, ScreenExport,
                            choice->FileName);
        }
    } catch (const EExportError& e) {
        // The file's name and the system's reason are data; what happened is said in the
        // language of the windows.
        GSystemconst->MsgBox(
            FromQString(QCoreApplication::translate("mercaro::ExportDialog", "导出失败：%1")
                            .arg(QString::fromStdString(e.what()))),
            {}, MB_ICONERROR);
        return false;
    }
    GSystemconst->MsgBox(
        FromQString(QCoreApplication::translate("mercaro::ExportDialog", "导出完成!")));
    return true;
}

}  // namespace mercaro
