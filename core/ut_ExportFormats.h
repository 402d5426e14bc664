// The exports that other programs read: tab-separated text with LF line ends for pipes,
// CSV (RFC 4180: quoted where needed, CR LF between records, UTF-8), JSON Lines (one object
// per row, members named by the columns' keys) and Excel workbooks (.xlsx, written by
// libxlsxwriter). They sit beside the screens' own tab-separated exports (ut_ExportText),
// which keep their formats.
//
// Cells bound for a spreadsheet (TSV, CSV, the workbook) are written as SpreadsheetExportCell
// writes them: one line each, and a cell from the web that starts like a formula gets a
// leading "'" so that it never runs, also once a user edits the cell in the workbook (every
// workbook cell is a text cell besides). JSON Lines carry the text unchanged: a JSON reader
// takes no cell for a formula.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_ExportText.h"

namespace mercaro {

// One exported column: where its text comes from, the header the tables show, and the member
// name of JSON Lines (plain ASCII, stable across languages).
struct RExportColumn {
    std::u16string FieldName;
    std::u16string Caption;
    std::string Key;
    // A cell of items joined with "," (the addresses): JSON Lines write it as an array of the
    // items, which a reader need not split; the other formats keep the joined text.
    bool List = false;
    // A column the spreadsheets' formats (CSV, the workbook) and the command line's write,
    // but not a screen's own tab-separated text, which stays as the screen has always
    // written it.
    bool SpreadsheetOnly = false;

    bool operator==(const RExportColumn&) const = default;
};

enum class TTableFormat { Tsv, Csv, Jsonl };

// The items of a List column's cell, as JSON Lines writes them: split at ",", blanks around
// them and empty ones left out.
std::vector<std::string> ListItems(std::string_view Cell);

// "tsv", "csv" or "jsonl" (letter case ignored); nothing for any other name.
std::optional<TTableFormat> ParseTableFormat(std::string_view Name);

// The rows of the data set in Format, UTF-8, with a header line of captions (TSV and CSV)
// when Header is set. Throws EExportError, before anything is built, when a column's field
// is not in the data set.
std::string BuildTableText(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                           TTableFormat Format, bool Header = true);

// One CSV field: quoted when it holds a comma, a quote, CR or LF, quotes doubled.
std::string CsvField(std::string_view Text);

// Whether a UTF-8 file starts with the byte-order mark EF BB BF. A spreadsheet's import
// takes a file without it for the locale's legacy charset; a pipe's reader takes the mark
// for part of the first cell.
enum class TUtf8Mark { None, ByteOrderMark };

// The table written to FileName, replacing it only once the new file is complete.
// Throws EExportError with the reason.
void ExportDataSetTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                        TTableFormat Format, const std::filesystem::path& FileName,
                        TUtf8Mark Mark = TUtf8Mark::None);

// A workbook of one sheet: a bold header row of captions, one row per data row, every cell
// a text cell, cut to the 32,767 characters a cell holds. Written beside FileName first and renamed
// over it when complete.
void ExportDataSetXlsx(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                       const std::filesystem::path& FileName,
                       std::string_view SheetName = "Sheet1");

}  // namespace mercaro
