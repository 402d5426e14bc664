#include "tests/support/export_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string_view>

#include "core/ut_Text.h"
#include "tests/support/child_process.h"

namespace mercaro::testing {

// The records of the CSV file named by the first argument, as JSON arrays on one line.
constexpr std::string_view kCsvAsJson =
    "import csv,json,sys; "
    "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))))";

std::vector<std::vector<std::string>> ReadCsvRecords(const std::filesystem::path& File) {
    // The records as JSON arrays on one line.
    const std::string json = RunProgram({"python3", "-c", std::string(kCsvAsJson), File}).Out;
    if (json.empty()) {
        return {};
    }
    return nlohmann::json::parse(json).get<std::vector<std::vector<std::string>>>();
}

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A shared string as a spreadsheet shows it: OOXML writes a character as "_xHHHH_" (its
// UTF-16 unit in hex), the underscore of a literal "_xHHHH_" included.
std::string ShownString(std::string_view Xml) {
    std::string out;
    for (size_t i = 0; i < Xml.size(); ++i) {
        const std::string_view rest = Xml.substr(i);
        if (rest.size() >= 7 && rest.starts_with("_x") && rest[6] == '_' &&
            std::all_of(rest.begin() + 2, rest.begin() + 6, IsHexDigit)) {
            const auto unit =
                static_cast<char16_t>(std::stoul(std::string(rest.substr(2, 4)), nullptr, 16));
            out += TextToUtf8(std::u16string_view(&unit, 1));
            i += 6;
        } else {
            out.push_back(Xml[i]);
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> ReadWorkbook(const std::filesystem::path& File) {
    const auto part = [&](const char* Name) { return RunProgram({"unzip", "-p", File, Name}).Out; };
    pugi::xml_document strings;
    pugi::xml_document sheet;
    EXPECT_TRUE(strings.load_string(part("xl/sharedStrings.xml").c_str(),
                                    pugi::parse_default | pugi::parse_ws_pcdata));
    EXPECT_TRUE(sheet.load_string(part("xl/worksheets/sheet1.xml").c_str()));
    std::vector<std::string> shared;
    for (const pugi::xml_node si : strings.child("sst").children("si")) {
        shared.push_back(ShownString(si.child("t").text().get()));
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
