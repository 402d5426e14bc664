// The exports other programs read, each read back by a reader of its own format: CSV by
// Python's csv module, JSON Lines by nlohmann::json, the workbook by unzip and an XML parser.
// The cells are the awkward ones a web page hands over: separators, quotes, line breaks,
// formulas and other scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_ExportChoice.h"
#include "core/ut_ExportFormats.h"
#include "tests/support/child_process.h"
#include "tests/support/export_readers.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

const std::vector<std::u16string> kCells = {
    u"Acme Lamps Ltd",
    u"a, b and c",
    u"He said \"hello\"",
    u"two\nlines",
    u"cr\r\nlf",
    u"tab\there",
    u"宁波照明有限公司",
    u"=HYPERLINK(\"http://127.0.0.1/\",\"x\")",
    u"+86 571 8888",
    u"-2+3",
    u"@SUM(1,1)",
    u"",
    u"line\u2028separator",
    u"  =1+1",
    u"_x0041_ and _X0042_ stay as typed, _x00_ and _xyz too",
};

TExportTable Fixture() {
    TExportTable table;
    table.FieldNames = {u"Name", u"Value"};
    for (size_t i = 0; i < kCells.size(); ++i) {
        table.Rows.push_back({u"row" + Utf8ToText(std::to_string(i)), kCells[i]});
    }
    return table;
}

const std::vector<RExportColumn> kColumns = {
    {u"Name", u"名称", "name"},
    {u"Value", u"值, \"quoted\"", "value"},
};

std::string ReadFile(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using testing::ReadCsvRecords;
using testing::ReadWorkbook;

TEST(ExportFormats, CsvReadsBackThroughARealCsvParser) {
    const testing::TScratchDir dir;
    const fs::path file = dir.Path() / "rows.csv";
    ExportDataSetTable(Fixture(), kColumns, TTableFormat::Csv, file);
    // Python's csv module.
    const std::vector<std::vector<std::string>> records = ReadCsvRecords(file);
    ASSERT_FALSE(records.empty()) << "python3 did not run";
    ASSERT_EQ(records.size(), kCells.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"名称", "值, \"quoted\""}));
    for (size_t i = 0; i < kCells.size(); ++i) {
        SCOPED_TRACE(TextToUtf8(kCells[i]));
        ASSERT_EQ(records[i + 1].size(), 2U);
        // What a spreadsheet then shows: the cell on one line, a formula kept as text.
        EXPECT_EQ(records[i + 1][1], TextToUtf8(SpreadsheetExportCell(kCells[i])));
    }
    EXPECT_EQ(records[7 + 1][1], "'=HYPERLINK(\"http://127.0.0.1/\",\"x\")");
    EXPECT_EQ(records[8 + 1][1], "'+86 571 8888");
}

TEST(ExportFormats, JsonLinesCarryTheTextUnchanged) {
    const std::string text = BuildTableText(Fixture(), kColumns, TTableFormat::Jsonl);
    std::istringstream lines(text);
    std::string line;
    size_t row = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(row, kCells.size());
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object.size(), 2U);
        EXPECT_EQ(object.at("name"), "row" + std::to_string(row));
        EXPECT_EQ(object.at("value"), TextToUtf8(kCells[row]));
        ++row;
    }
    EXPECT_EQ(row, kCells.size());
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// A list column is an array in JSON Lines, its items without the blanks around them and
// without empty ones; the tables keep the joined text.
TEST(ExportFormats, JsonLinesWriteAListColumnAsAnArray) {
    TExportTable table;
    table.FieldNames = {u"Name", u"Value"};
    table.Rows = {{u"two", u"a@x.test,b@x.test"},
                  {u"none", u""},
                  {u"loose", u" c@x.test , ,d@x.test,"},
                  {u"one", u"宁波@x.test"}};
    const std::vector<RExportColumn> columns = {{u"Name", u"名称", "name"},
                                                {u"Value", u"值", "items", true}};
    EXPECT_EQ(BuildTableText(table, columns, TTableFormat::Jsonl),
              "{\"name\":\"two\",\"items\":[\"a@x.test\",\"b@x.test\"]}\n"
              "{\"name\":\"none\",\"items\":[]}\n"
              "{\"name\":\"loose\",\"items\":[\"c@x.test\",\"d@x.test\"]}\n"
              "{\"name\":\"one\",\"items\":[\"宁波@x.test\"]}\n");
    EXPECT_EQ(BuildTableText(table, columns, TTableFormat::Tsv, false),
              "two\ta@x.test,b@x.test\nnone\t\nloose\t c@x.test , ,d@x.test,\none\t宁波@x.test\n");
}

TEST(ExportFormats, TsvHasOneLineARecordWithLfEnds) {
    const std::string with = BuildTableText(Fixture(), kColumns, TTableFormat::Tsv, true);
    const std::string without = BuildTableText(Fixture(), kColumns, TTableFormat::Tsv, false);
    EXPECT_EQ(std::count(with.begin(), with.end(), '\n'), kCells.size() + 1);
    EXPECT_EQ(std::count(without.begin(), without.end(), '\n'), kCells.size());
    EXPECT_EQ(with.find('\r'), std::string::npos);
    EXPECT_THAT(with, ::testing::StartsWith("名称\t值, \"quoted\"\nrow0\tAcme Lamps Ltd\n"));
    std::istringstream lines(without);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
    }
}

TEST(ExportFormats, FormatNamesAndMissingFields) {
    EXPECT_EQ(ParseTableFormat("CSV"), TTableFormat::Csv);
    EXPECT_EQ(ParseTableFormat("tsv"), TTableFormat::Tsv);
    EXPECT_EQ(ParseTableFormat("jsonl"), TTableFormat::Jsonl);
    EXPECT_EQ(ParseTableFormat("xlsx"), std::nullopt);
    EXPECT_EQ(ParseTableFormat(""), std::nullopt);
    const std::vector<RExportColumn> missing = {{u"Nope", u"x", "x"}};
    EXPECT_THROW((void)BuildTableText(Fixture(), missing, TTableFormat::Csv), EExportError);
    const testing::TScratchDir dir;
    EXPECT_THROW(ExportDataSetXlsx(Fixture(), missing, dir.Path() / "x.xlsx"), EExportError);
    EXPECT_FALSE(fs::exists(dir.Path() / "x.xlsx"));
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "a half-written workbook was left behind";
}

// A table whose rows ask for their sources' terms to go with them (open data's).
class TAttributedTable final : public TExportDataSet {
public:
    [[nodiscard]] size_t ExportRowCount() const override { return table_.ExportRowCount(); }
    [[nodiscard]] std::optional<size_t> ExportFieldIndex(std::u16string_view Name) const override {
        return table_.ExportFieldIndex(Name);
    }
    [[nodiscard]] std::u16string ExportFieldText(size_t Row, size_t Field) const override {
        return table_.ExportFieldText(Row, Field);
    }
    [[nodiscard]] std::u16string ExportAttribution() const override {
        return u"OpenStreetMap data: \u00A9 OpenStreetMap contributors, ODbL";
    }

private:
    TExportTable table_ = Fixture();
};

TEST(ExportFormats, TheTermsOfTheRowsGoWhereTheFormatHasRoom) {
    const TAttributedTable table;
    const std::string terms = "OpenStreetMap data: \u00A9 OpenStreetMap contributors, ODbL";
    // The tab-separated text: its last line.
    const std::string text =
        TextToUtf8(BuildExportText(table, {u"Name"}, {u"名称"}, TExportCells::Spreadsheet));
    EXPECT_TRUE(text.ends_with("\r\n" + terms + "\r\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              static_cast<std::ptrdiff_t>(kCells.size() + 2));
    // The workbook: a note on its first cell, no cell more.
    const testing::TScratchDir dir;
    const fs::path book = dir.Path() / "rows.xlsx";
    ExportDataSetXlsx(table, kColumns, book);
    const fs::path plain = dir.Path() / "plain.xlsx";
    ExportDataSetXlsx(Fixture(), kColumns, plain);
    EXPECT_EQ(ReadWorkbook(book), ReadWorkbook(plain));
    EXPECT_THAT(testing::RunProgram({"unzip", "-p", book.string(), "xl/comments1.xml"}).Out,
                ::testing::HasSubstr(terms));
    // CSV, TSV and JSON Lines: every line a row, so no line of terms.
    for (const TTableFormat format : {TTableFormat::Csv, TTableFormat::Tsv, TTableFormat::Jsonl}) {
        EXPECT_EQ(BuildTableText(table, kColumns, format),
                  BuildTableText(Fixture(), kColumns, format));
    }
}

TEST(ExportFormats, WorkbookKeepsEveryCellAsText) {
    const testing::TScratchDir dir;
    const fs::path file = dir.Path() / "rows.xlsx";
    std::ofstream(file) << "the old file";
    ExportDataSetXlsx(Fixture(), kColumns, file, "Sites");
    ASSERT_EQ(ReadFile(file).substr(0, 2), "PK");
    const std::map<std::string, std::string> cells = ReadWorkbook(file);
    EXPECT_EQ(cells.at("A1"), "名称");
    EXPECT_EQ(cells.at("B1"), "值, \"quoted\"");
    for (size_t i = 0; i < kCells.size(); ++i) {
        const std::string ref = "B" + std::to_string(i + 2);
        SCOPED_TRACE(ref);
        if (kCells[i].empty()) {
            EXPECT_FALSE(cells.contains(ref));
        } else {
            EXPECT_EQ(cells.at(ref), TextToUtf8(SpreadsheetExportCell(kCells[i])));
        }
    }
    EXPECT_EQ(cells.at("B9"), "'=HYPERLINK(\"http://127.0.0.1/\",\"x\")");
    EXPECT_EQ(cells.at("B3"), "a, b and c");
    EXPECT_EQ(cells.at("B15"), "'  =1+1");
    EXPECT_EQ(cells.at("B16"), "_x0041_ and _X0042_ stay as typed, _x00_ and _xyz too");
    // OOXML's escape of the underscore: "_x005F_" written for the one that begins "_xHHHH_".
    const std::string strings =
        testing::RunProgram({"unzip", "-p", file.string(), "xl/sharedStrings.xml"}).Out;
    EXPECT_THAT(strings, ::testing::HasSubstr("_x005F_x0041_ and _x005F_X0042_ stay as typed, "
                                              "_x00_ and _xyz too"));
    // Only the workbook is left in the folder: the temporary name went with the rename.
    EXPECT_EQ(dir.EntryCount(), 1U);
}

// What a FIFO in a test's folder receives: read on a thread of its own, opened at once so
// that a writer finds its reader, and given up after a bound when nobody writes.
class TFifoReader {
public:
    explicit TFifoReader(const fs::path& Fifo)
        : fd_(::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          thread_([this] { Read(); }) {}
    ~TFifoReader() { Finish(); }
    TFifoReader(const TFifoReader&) = delete;
    TFifoReader& operator=(const TFifoReader&) = delete;

    // Everything written until the writer closed; empty when nobody wrote in time.
    std::string Finish() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return bytes_;
    }

private:
    void Read() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (fd_ >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd wait{.fd = fd_, .events = POLLIN, .revents = 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                bytes_.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 && (wait.revents & POLLHUP) != 0) {
                return;  // the writer came and went
            }
        }
    }

    int fd_;
    std::string bytes_;
    std::thread thread_;
};

// Every writer of an export to a named file.
struct TWriter {
    const char* Name;
    void (*Write)(const fs::path& File);
    std::string_view Starts;
};
const TWriter kWriters[] = {
    {"tab-separated text",
     [](const fs::path& File) { ExportDataSetTable(Fixture(), kColumns, TTableFormat::Tsv, File); },
     "名称\t"},
    {"UTF-16 text",
     [](const fs::path& File) {
         ExportDataSetUnicode(Fixture(), {u"Name"}, {u"Name"}, TExportCells::PlainList, File);
     },
     "\xFF\xFE"},
    {"workbook", [](const fs::path& File) { ExportDataSetXlsx(Fixture(), kColumns, File); }, "PK"},
};

// A FIFO or a device named as the output (-o /dev/stdout, -o /dev/null, a save dialog's
// choice) is written into as it stands, as a shell's redirection would, never replaced by a
// file renamed over it; the same through a link. A folder is refused.
TEST(ExportTargets, AFifoOrADeviceIsWrittenIntoAndStaysWhatItIs) {
    for (const TWriter& writer : kWriters) {
        SCOPED_TRACE(writer.Name);
        for (const bool throughALink : {false, true}) {
            SCOPED_TRACE(throughALink ? "through a link" : "named itself");
            const testing::TScratchDir dir;
            const fs::path fifo = dir.Path() / "pipe";
            testing::MakeStandIn(testing::TStandIn::Fifo, fifo, {});
            const fs::path target = throughALink ? dir.Path() / "stdout" : fifo;
            if (throughALink) {
                fs::create_symlink(fifo, target);
            }
            TFifoReader reader(fifo);
            EXPECT_NO_THROW(writer.Write(target));
            const std::string bytes = reader.Finish();
            EXPECT_TRUE(bytes.starts_with(writer.Starts)) << bytes.substr(0, 16);
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), throughALink);
            EXPECT_EQ(dir.EntryCount(), throughALink ? 2U : 1U) << "a file was left beside it";
        }
        const testing::TScratchDir dir;
        const fs::path folder = dir.Path() / "folder";
        fs::create_directory(folder);
        try {
            writer.Write(folder);
            ADD_FAILURE() << "a folder was written to";
        } catch (const EExportError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(folder.string()));
        }
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(dir.EntryCount(), 1U);
    }
}

// -o /dev/null, as root too: the exports go into the device, which stays the device.
TEST(ExportTargets, DevNullTakesEveryExportAndStaysTheDevice) {
    const fs::path devNull = "/dev/null";
    ASSERT_TRUE(fs::is_character_file(fs::symlink_status(devNull)));
    for (const TWriter& writer : kWriters) {
        SCOPED_TRACE(writer.Name);
        EXPECT_NO_THROW(writer.Write(devNull));
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(devNull)));
    }
}

// What a save dialog offers: each export's own format first, as it was, then the workbook,
// which opens as it is, then the texts, each caption saying its separator and charset.
TEST(ExportChoice, EachExportOffersItsOwnFormatFirstThenTheWorkbook) {
    using F = TExportFileFormat;
    const std::vector<RExportFilter> table = ExportFilters(u"Excel File", u"csv", true);
    EXPECT_EQ(table, (std::vector<RExportFilter>{
                         {u"Excel File", u"csv", F::Screen},
                         {u"Excel workbook", u"xlsx", F::Xlsx},
                         {u"CSV, comma-separated, UTF-8", u"csv", F::Csv},
                         {u"Tab-separated text, UTF-16", u"txt", F::UnicodeText}}));
    EXPECT_EQ(ExportFilterText(table),
              u"Excel File|*.csv|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv|"
              u"Tab-separated text, UTF-16|*.txt");
    const std::vector<RExportFilter> list = ExportFilters(u"Text File", u"txt", false);
    EXPECT_EQ(ExportFilterText(list),
              u"Text File|*.txt|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv");

    // The filter chosen decides the writer, by its place: two filters share "*.csv".
    const std::pair<size_t, F> chosen[] = {
        {0, F::Screen}, {1, F::Xlsx}, {2, F::Csv}, {3, F::UnicodeText}, {4, F::Screen}};
    for (const auto& [index, format] : chosen) {
        EXPECT_EQ(ExportFormatOf(table, index), format) << index;
    }
    EXPECT_EQ(ExportFormatOf(list, 1), F::Xlsx);
    EXPECT_EQ(ExportFormatOf(list, 2), F::Csv);
}

TEST(ExportChoice, TheDialogOpensWhereTheUserLastSavedElseInDocumentsElseAtHome) {
    const testing::TScratchDir dir;
    const fs::path last = dir.Path() / "last";
    const fs::path documents = dir.Path() / "Documents";
    const fs::path home = dir.Path() / "home";
    fs::create_directories(last);
    fs::create_directories(documents);
    const fs::path file = dir.Write("a-file", "x");
    struct TCase {
        fs::path Remembered;
        fs::path Documents;
        fs::path Expected;
    };
    const TCase cases[] = {
        {last, documents, last},
        {{}, documents, documents},
        {dir.Path() / "gone", documents, documents},
        {file, documents, documents},
        {{}, dir.Path() / "no-documents", home},
        {{}, {}, home},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ExportStartFolder(c.Remembered, c.Documents, home), c.Expected)
            << c.Remembered << " " << c.Documents;
    }
}

// Each format written through the one writer, read back by its own reader.
TEST(ExportChoice, EachFormatIsWrittenByItsWriter) {
    const testing::TScratchDir dir;
    const TExportTable table = Fixture();
    int screenCalls = 0;
    const auto screen = [&](const fs::path& File) {
        ++screenCalls;
        std::ofstream(File) << "screen";
    };

    WriteExportFile(TExportFileFormat::Screen, table, kColumns, screen, dir.Path() / "own");
    EXPECT_EQ(screenCalls, 1);
    EXPECT_EQ(ReadFile(dir.Path() / "own"), "screen");

    WriteExportFile(TExportFileFormat::UnicodeText, table, kColumns, screen, dir.Path() / "u.txt");
    ExportDataSetUnicode(table, {u"Name", u"Value"}, {u"名称", u"值, \"quoted\""},
                         TExportCells::Spreadsheet, dir.Path() / "expected.txt");
    const std::string unicode = ReadFile(dir.Path() / "u.txt");
    EXPECT_EQ(unicode.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(unicode, ReadFile(dir.Path() / "expected.txt"));

    WriteExportFile(TExportFileFormat::Csv, table, kColumns, screen, dir.Path() / "c.csv");
    // A spreadsheet takes a UTF-8 file for UTF-8 by its mark; the command line's has none.
    const std::string csv = ReadFile(dir.Path() / "c.csv");
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    ExportDataSetTable(table, kColumns, TTableFormat::Csv, dir.Path() / "plain.csv");
    EXPECT_EQ("\xEF\xBB\xBF" + ReadFile(dir.Path() / "plain.csv"), csv);
    const auto records = ReadCsvRecords(dir.Path() / "c.csv");
    ASSERT_EQ(records.size(), kCells.size() + 1) << "python3 did not read it";
    EXPECT_EQ(records[0], (std::vector<std::string>{"名称", "值, \"quoted\""}));
    EXPECT_EQ(records[8],
              (std::vector<std::string>{"row7", "'=HYPERLINK(\"http://127.0.0.1/\",\"x\")"}));

    WriteExportFile(TExportFileFormat::Xlsx, table, kColumns, screen, dir.Path() / "w.xlsx");
    const auto cells = ReadWorkbook(dir.Path() / "w.xlsx");
    EXPECT_EQ(cells.at("A1"), "名称");
    EXPECT_EQ(cells.at("B8"), "宁波照明有限公司");
    EXPECT_EQ(screenCalls, 1) << "only the export's own format is the screen's writer";

    EXPECT_EQ(ExportColumns({u"Url", u"CompanyName"}, {u"网址", u"公司名称"}),
              (std::vector<RExportColumn>{{u"Url", u"网址", "Url"},
                                          {u"CompanyName", u"公司名称", "CompanyName"}}));
}

}  // namespace
}  // namespace mercaro
