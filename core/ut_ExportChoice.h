// What the save dialogs of the result screens offer and where they open, without Qt: each
// export's own format first, as it always was, then the formats other programs read. The
// chosen filter decides the writer (WriteExportFile), which the command line shares.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_ExportFormats.h"
#include "core/ut_ExportText.h"

namespace mercaro {

enum class TExportFileFormat {
    Screen,  // the export's own writer ("导出到文件", "只导出网址", "只导出Email")
    UnicodeText,  // tab-separated UTF-16LE with a byte-order mark, CR LF (ExportDataSetUnicode)
    Csv,          // RFC 4180, UTF-8 with a byte-order mark (ExportDataSetTable)
    Xlsx,         // an Excel workbook (ExportDataSetXlsx)
};

// One filter of a save dialog: "Excel workbook" with "xlsx" shows as "Excel workbook (*.xlsx)".
struct RExportFilter {
    std::u16string Caption;
    std::u16string Ext;  // without the dot; added to a name typed without one
    TExportFileFormat Format = TExportFileFormat::Screen;

    bool operator==(const RExportFilter&) const = default;
};

// The filters of an export: its own (ScreenCaption, ScreenExt) first, then "Excel workbook"
// (*.xlsx), which every spreadsheet opens as it is, "CSV, comma-separated, UTF-8" (*.csv),
// and "Tab-separated text, UTF-16" (*.txt) when the export's own file is that text
// (ScreenIsUnicodeText). Each caption says what the file holds, as a spreadsheet's import
// asks for it.
std::vector<RExportFilter> ExportFilters(std::u16string_view ScreenCaption,
                                         std::u16string_view ScreenExt, bool ScreenIsUnicodeText);

// The filters as one "caption|*.ext|caption|*.ext" text.
std::u16string ExportFilterText(std::span<const RExportFilter> Filters);

// The format of the filter at Index; the export's own for an index outside the list.
TExportFileFormat ExportFormatOf(std::span<const RExportFilter> Filters, size_t Index);

// Where a save dialog opens: the folder last saved to while it is a folder, else the user's
// documents folder while it is one, else the home folder.
std::filesystem::path ExportStartFolder(const std::filesystem::path& Remembered,
                                        const std::filesystem::path& Documents,
                                        const std::filesystem::path& Home);

// The settings that keep the folder last saved to.
inline constexpr std::u16string_view kExportSection = u"Export";
inline constexpr std::u16string_view kExportLastFolderKey = u"LastFolder";

// Writes the table's Columns to FileName in Format (Unicode text without the SpreadsheetOnly
// ones); Screen calls ScreenExport. The data cells of Unicode text, CSV and the workbook are
// written for a spreadsheet. Throws
// EExportError.
void WriteExportFile(TExportFileFormat Format, const TExportDataSet& DataSet,
                     std::span<const RExportColumn> Columns,
                     const std::function<void(const std::filesystem::path&)>& ScreenExport,
                     const std::filesystem::path& FileName);

// Columns named by field names and captions of equal count, the key of each its field name.
std::vector<RExportColumn> ExportColumns(const TStringList& FieldNames,
                                         const TStringList& Captions);

}  // namespace mercaro
