#include "tests/support/export_readers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace mercaro::testing {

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

std::vector<std::vector<std::string>> ReadCsvRecords(const std::filesystem::path& File) {
    // The records as JSON arrays on one line.
    const std::string json = RunCommand(
        "python3 -c 'import csv,json,sys; "
        "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", "
        "encoding=\"utf-8\")))))' '" +
        File.string() + "'");
    if (json.empty()) {
        return {};
    }
    return nlohmann::json::parse(json).get<std::vector<std::vector<std::string>>>();
}

std::map<std::string, std::string> ReadWorkbook(const std::filesystem::path& File) {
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

}  // namespace mercaro::testing
