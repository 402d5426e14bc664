// The exports other programs read, each read back by a reader of its own format: CSV by
// Python's csv module, JSON Lines by nlohmann::json, the workbook by unzip and an XML parser.
// The cells are the awkward ones a web page hands over: separators, quotes, line breaks,
// formulas and other scripts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/ut_ExportFormats.h"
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

std::string RunCommand(const std::string& Command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(Command.c_str(), "r"), ::pclose);
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        out.append(buffer, n);
    }
    return out;
}

TEST(ExportFormats, CsvReadsBackThroughARealCsvParser) {
    const testing::TScratchDir dir;
    const fs::path file = dir.Path() / "rows.csv";
    ExportDataSetTable(Fixture(), kColumns, TTableFormat::Csv, file);
    // Python's csv module, the records as JSON arrays on one line.
    const std::string json = RunCommand(
        "python3 -c 'import csv,json,sys; "
        "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", "
        "encoding=\"utf-8\")))))' " +
        file.string());
    ASSERT_FALSE(json.empty()) << "python3 did not run";
    const auto records = nlohmann::json::parse(json);
    ASSERT_EQ(records.size(), kCells.size() + 1);
    EXPECT_EQ(records[0], nlohmann::json({"名称", "值, \"quoted\""}));
    for (size_t i = 0; i < kCells.size(); ++i) {
        SCOPED_TRACE(TextToUtf8(kCells[i]));
        ASSERT_EQ(records[i + 1].size(), 2U);
        // What a spreadsheet then shows: the cell on one line, a formula kept as text.
        EXPECT_EQ(records[i + 1][1].get<std::string>(),
                  TextToUtf8(SpreadsheetExportCell(kCells[i])));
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

// The cells of the first sheet as text, read from the workbook's XML parts; every cell must
// be a shared-string (text) cell.
std::map<std::string, std::string> ReadWorkbook(const fs::path& File) {
    const auto part = [&](const char* Name) {
        return RunCommand("unzip -p '" + File.string() + "' " + Name);
    };
    pugi::xml_document strings;
    pugi::xml_document sheet;
    EXPECT_TRUE(strings.load_string(part("xl/sharedStrings.xml").c_str(),
                                    pugi::parse_default | pugi::parse_ws_pcdata));
    EXPECT_TRUE(sheet.load_string(part("xl/worksheets/sheet1.xml").c_str()));
    std::vector<std::string> shared;
    for (const pugi::xml_node si : strings.child("sst").children("si")) {
        shared.emplace_back(si.child("t").text().get());
    }
    std::map<std::string, std::string> cells;
    for (const pugi::xml_node row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (const pugi::xml_node c : row.children("c")) {
            const std::string ref = c.attribute("r").value();
            EXPECT_STREQ(c.attribute("t").value(), "s") << ref << " is no text cell";
            cells[ref] = shared.at(c.child("v").text().as_uint());
        }
    }
    return cells;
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
    // Only the workbook is left in the folder: the temporary name went with the rename.
    EXPECT_EQ(dir.EntryCount(), 1U);
}

}  // namespace
}  // namespace mercaro
