#include "core/ut_ExportChoice.h"

#include <algorithm>
#include <system_error>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

bool IsFolder(const std::filesystem::path& Folder) {
    std::error_code error;
    return !Folder.empty() && std::filesystem::is_directory(Folder, error);
}

}  // namespace

std::vector<RExportFilter> ExportFilters(std::u16string_view ScreenCaption,
                                         std::u16string_view ScreenExt, bool ScreenIsUnicodeText) {
    std::vector<RExportFilter> filters;
    filters.push_back(
        {std::u16string(ScreenCaption), std::u16string(ScreenExt), TExportFileFormat::Screen});
    filters.push_back({u"Excel workbook", u"xlsx", TExportFileFormat::Xlsx});
    filters.push_back({u"CSV, comma-separated, UTF-8", u"csv", TExportFileFormat::Csv});
    if (ScreenIsUnicodeText) {
        filters.push_back({u"Tab-separated text, UTF-16", u"txt", TExportFileFormat::UnicodeText});
    }
    return filters;
}

std::u16string ExportFilterText(std::span<const RExportFilter> Filters) {
    std::u16string text;
    for (const RExportFilter& filter : Filters) {
        if (!text.empty()) {
            text += u'|';
        }
        text += filter.Caption + u"|*." + filter.Ext;
    }
    return text;
}

TExportFileFormat ExportFormatOf(std::span<const RExportFilter> Filters, size_t Index) {
    return Index < Filters.size() ? Filters[Index].Format : TExportFileFormat::Screen;
}

std::filesystem::path ExportStartFolder(const std::filesystem::path& Remembered,
                                        const std::filesystem::path& Documents,
                                        const std::filesystem::path& Home) {
    if (IsFolder(Remembered)) {
        return Remembered;
    }
    if (IsFolder(Documents)) {
        return Documents;
    }
    return Home;
}

void WriteExportFile(TExportFileFormat Format, const TExportDataSet& DataSet,
                     std::span<const RExportColumn> Columns,
                     const std::function<void(const std::filesystem::path&)>& ScreenExport,
                     const std::filesystem::path& FileName) {
    switch (Format) {
        case TExportFileFormat::Screen:
            ScreenExport(FileName);
            return;
        case TExportFileFormat::UnicodeText: {
            TStringList fields;
            TStringList captions;
            for (const RExportColumn& column : Columns) {
                if (column.SpreadsheetOnly) {
                    continue;
                }
                fields.push_back(column.FieldName);
                captions.push_back(column.Caption);
            }
            ExportDataSetUnicode(DataSet, fields, captions, TExportCells::Spreadsheet, FileName);
            return;
        }
        case TExportFileFormat::Csv:
            // Opened by a double click, not read by a pipe: the mark tells its charset.
            ExportDataSetTable(DataSet, Columns, TTableFormat::Csv, FileName,
                               TUtf8Mark::ByteOrderMark);
            return;
        case TExportFileFormat::Xlsx:
            ExportDataSetXlsx(DataSet, Columns, FileName);
            return;
    }
}

std::vector<RExportColumn> ExportColumns(const TStringList& FieldNames,
                                         const TStringList& Captions) {
    std::vector<RExportColumn> columns;
    const size_t count = std::min(FieldNames.size(), Captions.size());
    for (size_t i = 0; i < count; ++i) {
        columns.push_back({FieldNames[i], Captions[i], TextToUtf8(FieldNames[i])});
    }
    return columns;
}

}  // namespace mercaro
