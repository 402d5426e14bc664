#include "tests/support/export_readers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "tests/support/child_process.h"

namespace mercaro::testing {

// The records of the CSV file named by the first argument, as JSON arrays on one line.
constexpr std::string_view kCsvAsJson =
    "import csv,json,sys; "
    "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))";

std::vector<std::vector<std::string>> ReadCsvRecords(const std::filesystem::path& File) {
    // The records as JSON arrays on one line.
    const std::string json = RunProgram({"python3", "-c", std::string(kCsvAsJson), File}).Out;
    if (json.empty()) {
        return {};
    }
    return nlohmann::json::parse(json).get<std::vector<std::vector<std::string>>>();
}

std::map<std::string, std::string> ReadWorkbook(const std::filesystem::path& File) {
    const auto part = [&](const char* Name) { return RunProgram({"unzip", "-p", File, Name}).Out; };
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

}  // namespace mercaro::testing
