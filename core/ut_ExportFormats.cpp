#include "core/ut_ExportFormats.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

namespace mercaro {

namespace {

// Characters of one worksheet cell.
constexpr size_t kCellMax = 32767;

std::vector<size_t> FieldIndexes(const TExportDataSet& DataSet,
                                 std::span<const RExportColumn> Columns) {
    std::vector<size_t> indexes;
    indexes.reserve(Columns.size());
    for (const RExportColumn& column : Columns) {
        const std::optional<size_t> index = DataSet.ExportFieldIndex(column.FieldName);
        if (!index) {
            throw EExportError("the table has no field '" + TextToUtf8(column.FieldName) + "'");
        }
        indexes.push_back(*index);
    }
    return indexes;
}

void AppendTsvLine(std::string& Out, const std::vector<std::string>& Cells) {
    for (size_t i = 0; i < Cells.size(); ++i) {
        if (i != 0) {
            Out += '\t';
        }
        Out += Cells[i];
    }
    Out += '\n';
}

void AppendCsvLine(std::string& Out, const std::vector<std::string>& Cells) {
    for (size_t i = 0; i < Cells.size(); ++i) {
        if (i != 0) {
            Out += ',';
        }
        Out += CsvField(Cells[i]);
    }
    Out += "\r\n";
}

std::vector<std::string> HeaderCells(std::span<const RExportColumn> Columns) {
    std::vector<std::string> cells;
    cells.reserve(Columns.size());
    for (const RExportColumn& column : Columns) {
        cells.push_back(TextToUtf8(CleanExportCell(column.Caption)));
    }
    return cells;
}

// The workbook is written under a name of its own beside the target, reserved first so that
// two exports never write into one file, and renamed over the target once it is complete. A
// FIFO or device target is written into instead, from a workbook in the temporary folder
// (nothing is made beside /dev/stdout).
class TWorkbookFile {
public:
    explicit TWorkbookFile(const std::filesystem::path& Target)
        : inPlace_(ExportWritesInPlace(Target)) {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path beside =
            inPlace_ ? std::filesystem::temp_directory_path() / "mercaro-workbook" : Target;
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ = beside;
            path_.replace_filename("." + beside.filename().string() + ".tmp-" +
                                   std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)) + ".xlsx");
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        throw EExportError("cannot create '" + Target.string() + "': " + std::strerror(errno));
    }
    ~TWorkbookFile() {
        if (!committed_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    TWorkbookFile(const TWorkbookFile&) = delete;
    TWorkbookFile& operator=(const TWorkbookFile&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    void Commit(const std::filesystem::path& Target) {
        if (inPlace_) {
            std::ifstream in(path_, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                throw EExportError("cannot read the workbook written for '" + Target.string() +
                                   "'");
            }
            WriteIntoPlace(Target, bytes);
            return;  // the temporary workbook goes with this object
        }
        std::error_code error;
        std::filesystem::rename(path_, Target, error);
        if (error) {
            throw EExportError("cannot replace '" + Target.string() + "': " + error.message());
        }
        committed_ = true;
    }

private:
    bool inPlace_;
    std::filesystem::path path_;
    bool committed_ = false;
};

struct TWorkbookCloser {
    void operator()(lxw_workbook* Workbook) const {
        // Only reached on a failure path: the file is thrown away, the result does not matter.
        (void)workbook_close(Workbook);
    }
};

void CheckCell(lxw_error Error, const std::filesystem::path& Target) {
    if (Error != LXW_NO_ERROR) {
        throw EExportError("cannot write '" + Target.string() + "': " + lxw_strerror(Error));
    }
}

// An Excel sheet name: at most 31 characters, none of []:*?/\ .
std::string SheetNameOf(std::string_view Name) {
    std::string name;
    for (const char c : Name) {
        if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) {
            name += c;
        }
    }
    if (name.empty()) {
        name = "Sheet1";
    }
    return name.substr(0, 31);
}

// OOXML reads "_xHHHH_" in a string as the character HHHH: the underscore that begins such a
// run in the text is written as its own escape, "_x005F_", so the cell shows what it holds.
std::u16string EscapeOoxmlRuns(std::u16string_view Text) {
    const auto isHex = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    std::u16string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const std::u16string_view rest = Text.substr(i);
        if (rest.size() >= 7 && rest[0] == u'_' && (rest[1] == u'x' || rest[1] == u'X') &&
            rest[6] == u'_' && std::all_of(rest.begin() + 2, rest.begin() + 6, isHex)) {
            out += u"_x005F";
        }
        out.push_back(Text[i]);
    }
    return out;
}

}  // namespace

std::vector<std::string> ListItems(std::string_view Cell) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= Cell.size()) {
        const size_t comma = std::min(Cell.find(',', start), Cell.size());
        std::string_view item = Cell.substr(start, comma - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        if (!item.empty()) {
            items.emplace_back(item);
        }
        start = comma + 1;
    }
    return items;
}

std::optional<TTableFormat> ParseTableFormat(std::string_view Name) {
    std::string lower(Name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    if (lower == "tsv") {
        return TTableFormat::Tsv;
    }
    if (lower == "csv") {
        return TTableFormat::Csv;
    }
    if (lower == "jsonl") {
        return TTableFormat::Jsonl;
    }
    return std::nullopt;
}

std::string CsvField(std::string_view Text) {
    if (Text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(Text);
    }
    std::string field = "\"";
    for (const char c : Text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    field += '"';
    return field;
}

std::string BuildTableText(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                           TTableFormat Format, bool Header) {
    const std::vector<size_t> fields = FieldIndexes(DataSet, Columns);
    std::string out;
    if (Header && Format == TTableFormat::Tsv) {
        AppendTsvLine(out, HeaderCells(Columns));
    } else if (Header && Format == TTableFormat::Csv) {
        AppendCsvLine(out, HeaderCells(Columns));
    }
    std::vector<std::string> cells(fields.size());
    for (size_t row = 0; row < DataSet.ExportRowCount(); ++row) {
        if (Format == TTableFormat::Jsonl) {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::string text = TextToUtf8(DataSet.ExportFieldText(row, fields[i]));
                object[Columns[i].Key] = Columns[i].List ? nlohmann::ordered_json(ListItems(text))
                                                         : nlohmann::ordered_json(text);
            }
            // Invalid UTF-8 cannot come from TextToUtf8; replace rather than throw regardless.
            out += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += '\n';
            continue;
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::u16string text = DataSet.ExportFieldText(row, fields[i]);
            // CSV quotes line breaks and separators, but a spreadsheet still breaks the line.
            cells[i] = TextToUtf8(SpreadsheetExportCell(text));
        }
        if (Format == TTableFormat::Tsv) {
            AppendTsvLine(out, cells);
        } else {
            AppendCsvLine(out, cells);
        }
    }
    return out;
}

void ExportDataSetTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                        TTableFormat Format, const std::filesystem::path& FileName,
                        TUtf8Mark Mark) {
    std::string bytes = Mark == TUtf8Mark::ByteOrderMark ? "\xEF\xBB\xBF" : "";
    bytes += BuildTableText(DataSet, Columns, Format, true);
    WriteFileReplacing(FileName, bytes);
}

void ExportDataSetXlsx(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                       const std::filesystem::path& FileName, std::string_view SheetName) {
    const std::vector<size_t> fields = FieldIndexes(DataSet, Columns);
    TWorkbookFile file(FileName);
    // Workbook handle: closed exactly once, by workbook_close below or by the closer.
    std::unique_ptr<lxw_workbook, TWorkbookCloser> workbook(workbook_new(file.Path().c_str()));
    if (workbook == nullptr) {
        throw EExportError("cannot write '" + FileName.string() + "': out of memory");
    }
    const std::string sheetName = SheetNameOf(SheetName);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), sheetName.c_str());
    lxw_format* bold = workbook_add_format(workbook.get());
    if (sheet == nullptr || bold == nullptr) {
        throw EExportError("cannot write '" + FileName.string() + "': out of memory");
    }
    format_set_bold(bold);

    const auto lastCol = static_cast<lxw_col_t>(Columns.size());
    for (lxw_col_t col = 0; col < lastCol; ++col) {
        const std::string caption = TextToUtf8(EscapeOoxmlRuns(Columns[col].Caption));
        CheckCell(worksheet_write_string(sheet, 0, col, caption.c_str(), bold), FileName);
    }
    for (size_t row = 0; row < DataSet.ExportRowCount(); ++row) {
        if (row + 1 >= LXW_ROW_MAX) {
            throw EExportError("cannot write '" + FileName.string() +
                               "': more rows than a worksheet holds");
        }
        const auto sheetRow = static_cast<lxw_row_t>(row + 1);
        for (lxw_col_t col = 0; col < lastCol; ++col) {
            std::u16string text = SpreadsheetExportCell(DataSet.ExportFieldText(row, fields[col]));
            // A cell holds at most 32,767 characters; Excel refuses the file otherwise.
            if (text.size() > kCellMax) {
                const bool splitsPair =
                    text[kCellMax - 1] >= 0xD800 && text[kCellMax - 1] <= 0xDBFF;
                text.resize(kCellMax - (splitsPair ? 1 : 0));
            }
            const std::string cell = TextToUtf8(EscapeOoxmlRuns(text));
            if (!cell.empty()) {
                CheckCell(worksheet_write_string(sheet, sheetRow, col, cell.c_str(), nullptr),
                          FileName);
            }
        }
    }
    if (const std::u16string attribution = DataSet.ExportAttribution(); !attribution.empty()) {
        CheckCell(worksheet_write_comment(sheet, 0, 0, TextToUtf8(attribution).c_str()), FileName);
    }
    const lxw_error closed = workbook_close(workbook.release());
    CheckCell(closed, FileName);
    file.Commit(FileName);
}

}  // namespace mercaro
