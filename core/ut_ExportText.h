// The tab-separated text exports of the result screens: a header line of captions, one line
// per row, a tab between cells, CR LF after every line, no quoting. The cells are cleaned so
// that a line stays one record; the captions are written as given. The tables meant for a
// spreadsheet ("导出到文件") also keep a cell from the web from being read as a formula. Files
// are replaced only once the new content is complete on disk, so a failed export leaves the
// old file alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_Text.h"

namespace mercaro {

// An export that could not be written; what() gives the reason (the system's where it has
// one). The target file is then as it was before.
class EExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A table the export writers walk by field name: rows in their order, each field's display
// text (empty for a null value).
class TExportDataSet {
public:
    virtual ~TExportDataSet() = default;
    [[nodiscard]] virtual size_t ExportRowCount() const = 0;
    // The column of a field name, or nothing when the table has no such field.
    [[nodiscard]] virtual std::optional<size_t> ExportFieldIndex(
        std::u16string_view FieldName) const = 0;
    [[nodiscard]] virtual std::u16string ExportFieldText(size_t Row, size_t Field) const = 0;
    // The terms the sources of the rows ask to be named with (open data's licences), or
    // empty: the tab-separated text adds it as its last line, the workbook as a note on its
    // first cell; CSV, TSV and JSON Lines, whose readers take every line for a row, do not.
    [[nodiscard]] virtual std::u16string ExportAttribution() const { return {}; }
};

// A plain in-memory table for exports built on the spot (the e-mail screen's temporary
// dataset). Every row holds one cell per field name.
struct TExportTable final : TExportDataSet {
    TStringList FieldNames;
    std::vector<TStringList> Rows;

    [[nodiscard]] size_t ExportRowCount() const override { return Rows.size(); }
    [[nodiscard]] std::optional<size_t> ExportFieldIndex(
        std::u16string_view FieldName) const override;
    [[nodiscard]] std::u16string ExportFieldText(size_t Row, size_t Field) const override;
};

// A data cell as the plain lists ("只导出网址") write it: each tab becomes a blank, each line
// feed is removed, each carriage return becomes a blank.
std::u16string CleanExportCell(std::u16string_view Cell);

// A data cell as the spreadsheet exports ("导出到文件" of both screens, and the command line's
// tables) write it: cleaned as CleanExportCell, and VT, FF, NEL, U+2028 and U+2029 become
// blanks too, since editors and spreadsheets break lines there. A cell that starts (after the
// line feeds the cleaning drops, and after blanks and NULs, which spreadsheets skip there)
// with "=", "+", "-", "@", a tab or a carriage return gets a leading "'", so that a
// spreadsheet keeps it as text instead of running it as a formula; a phone number such as
// "+86 571 …" is quoted too.
std::u16string SpreadsheetExportCell(std::u16string_view Cell);

// True for a text that a spreadsheet would read as a formula: the rule of
// SpreadsheetExportCell.
bool LooksLikeFormula(std::u16string_view Cell);

// How an export writes its data cells.
enum class TExportCells {
    PlainList,    // CleanExportCell
    Spreadsheet,  // SpreadsheetExportCell
};

// Appends the cells joined by single tabs and a CR LF. The cells are taken as they are.
void AppendExportLine(std::u16string& Out, std::span<const std::u16string> Cells);

// The header line and one line per row of the listed fields, data cells written as Cells
// says. Throws EExportError, before anything is written, when the lists differ in length or
// a field is not in the table.
std::u16string BuildExportText(const TExportDataSet& DataSet, const TStringList& FieldNames,
                               const TStringList& Captions, TExportCells Cells);

// The byte-order mark FF FE and the text as UTF-16 little-endian.
std::string EncodeUtf16LeWithBom(std::u16string_view Text);

// Whether an export to FileName writes into what stands there: a FIFO or a character device
// (/dev/null, a terminal, /dev/stdout through its link), which a file renamed over it would
// replace. False for a missing or regular file, which is replaced; throws EExportError for
// a folder or any other kind of file.
bool ExportWritesInPlace(const std::filesystem::path& FileName);

// Writes Bytes into the FIFO or character device FileName as it stands (a FIFO waits for
// its reader). Throws EExportError, also when FileName has become anything else.
void WriteIntoPlace(const std::filesystem::path& FileName, std::string_view Bytes);

// Writes Bytes to FileName through a new file beside it that then replaces FileName, so
// readers see the old content or the new one, never a part; a FIFO or character device is
// written into instead (ExportWritesInPlace). Throws EExportError.
void WriteFileReplacing(const std::filesystem::path& FileName, std::string_view Bytes);

// The tab-separated export as UTF-16LE with a byte-order mark.
void ExportDataSetUnicode(const TExportDataSet& DataSet, const TStringList& FieldNames,
                          const TStringList& Captions, TExportCells Cells,
                          const std::filesystem::path& FileName);

// The same lines as UTF-8 without a byte-order mark.
void ExportDataSetUtf8(const TExportDataSet& DataSet, const TStringList& FieldNames,
                       const TStringList& Captions, TExportCells Cells,
                       const std::filesystem::path& FileName);

}  // namespace mercaro
