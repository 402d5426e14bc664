// The engine catalogue without a service: the file's nodes, its faults named, where it is
// found, and how it joins the service's catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/ut_LocalCatalogue.h"
#include "core/ut_Text.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

RCatalogueNode Node(const char16_t* Code, const char16_t* Parent, const char16_t* Engine = u"",
                    bool Local = false) {
    RCatalogueNode node;
    node.CatalogCode = Code;
    node.CatalogName = std::u16string(u"name ") + Code;
    node.ParentCatalogCode = Parent;
    node.SearchEngineCode = Engine;
    node.Local = Local;
    return node;
}

TEST(LocalCatalogue, ReadsTheServicesFields) {
    const std::vector<RCatalogueNode> nodes = ParseLocalCatalogue(R"([
      {"CatalogCode": "01", "CatalogName": "通用搜索引擎", "NodeType": 0, "SortId": 1},
      {"CatalogCode": "0191", "CatalogName": "SearXNG", "CatalogNameE": "SearXNG",
       "ParentCatalogCode": "01", "NodeType": 1, "SearchEngineFile": "sengine_searxng.so",
       "SearchEngineCode": "SEARXNG", "SortId": 91, "VerNo": "1.0.0.0", "SearchEngineType": 1,
       "Comment": "members the program does not know are ignored"}
    ])");
    ASSERT_EQ(nodes.size(), 2U);
    EXPECT_EQ(nodes[0].CatalogName, u"通用搜索引擎");
    EXPECT_FALSE(nodes[0].IsEngine());
    const RCatalogueNode& engine = nodes[1];
    EXPECT_EQ(engine.CatalogCode, u"0191");
    EXPECT_EQ(engine.CatalogNameE, u"SearXNG");
    EXPECT_EQ(engine.ParentCatalogCode, u"01");
    EXPECT_EQ(engine.NodeType, 1);
    EXPECT_EQ(engine.SearchEngineFile, u"sengine_searxng.so");
    EXPECT_EQ(engine.SearchEngineCode, u"SEARXNG");
    EXPECT_EQ(engine.SortId, 91);
    EXPECT_EQ(engine.VerNo, u"1.0.0.0");
    EXPECT_EQ(engine.SearchEngineType, 1);
    for (const RCatalogueNode& node : nodes) {
        EXPECT_TRUE(node.Local);
    }
    EXPECT_EQ(ParseLocalCatalogue("[]").size(), 0U);
}

TEST(LocalCatalogue, FaultsAreNamed) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "not JSON"},
        // A number beyond what the JSON reader holds is no JSON it reads either.
        {R"([{"CatalogCode": "01", "CatalogName": "x", "SortId": 1E400}])", "not JSON"},
        {"{\"CatalogCode\": \"01\"}", "JSON array"},
        {"[1]", "node 1 is not an object"},
        {R"([{"CatalogName": "x"}])", "node 1 has no \"CatalogCode\""},
        {R"([{"CatalogCode": "", "CatalogName": "x"}])", "\"CatalogCode\" of node 1 is empty"},
        {R"([{"CatalogCode": "01", "CatalogName": 5}])", "\"CatalogName\" of node 1 is not a text"},
        {R"([{"CatalogCode": "01", "CatalogName": "x", "SortId": "1"}])", "not a whole number"},
        {R"([{"CatalogCode": "01", "CatalogName": "x", "SortId": 1.5}])", "not a whole number"},
        {R"([{"CatalogCode": "01", "CatalogName": "x", "SortId": 4294967296}])",
         "not a whole number"},
        {R"([{"CatalogCode": "01", "CatalogName": "x"}, {"CatalogCode": "01", "CatalogName": "y"}])",
         "\"01\" is given twice"},
    };
    for (const auto& [json, says] : cases) {
        SCOPED_TRACE(json);
        try {
            (void)ParseLocalCatalogue(json);
            ADD_FAILURE() << "accepted";
        } catch (const ELocalCatalogueError& e) {
            EXPECT_THAT(e.what(), HasSubstr(says));
        }
    }
    const testing::TScratchDir dir;
    const fs::path file = dir.Write("Catalogue.json", "[1]");
    try {
        (void)ReadLocalCatalogue(file);
        ADD_FAILURE() << "accepted";
    } catch (const ELocalCatalogueError& e) {
        EXPECT_THAT(e.what(), HasSubstr(file.string()));
    }
    EXPECT_THROW((void)ReadLocalCatalogue(dir.Path() / "missing.json"), ELocalCatalogueError);
}

TEST(LocalCatalogue, TheUsersFileFirstThenTheShippedOne) {
    const testing::TScratchDir dir;
    const fs::path config = dir.Path() / "config";
    const fs::path bin = dir.Path() / "prefix" / "bin";
    const fs::path shared = dir.Path() / "prefix" / "share" / "mercaro";
    fs::create_directories(config);
    fs::create_directories(bin);
    RAppPaths paths;
    paths.ProgramFolder = bin;
    paths.IniFolders = {config, bin};
    EXPECT_EQ(FindLocalCatalogue(paths), std::nullopt);

    fs::create_directories(shared);
    dir.Write("prefix/share/mercaro/Catalogue.json", "[]");
    EXPECT_EQ(ShippedDataFolder(bin), shared);
    EXPECT_EQ(FindLocalCatalogue(paths), shared / "Catalogue.json");

    dir.Write("prefix/bin/Catalogue.json", "[]");
    EXPECT_EQ(FindLocalCatalogue(paths), bin / "Catalogue.json");
    dir.Write("config/Catalogue.json", "[]");
    EXPECT_EQ(FindLocalCatalogue(paths), config / "Catalogue.json");

    // A build tree or a portable copy: no bin/share layout, the program's own folder.
    EXPECT_EQ(ShippedDataFolder(dir.Path() / "build" / "app"), dir.Path() / "build" / "app");
}

TEST(LocalCatalogue, TheServicesNodesWinOnEitherCode) {
    const std::vector<RCatalogueNode> service = {Node(u"01", u""), Node(u"0101", u"01", u"AL")};
    const std::vector<RCatalogueNode> local = {
        Node(u"01", u"", u"", true),             // the same group: the service's
        Node(u"0191", u"01", u"SEARXNG", true),  // joins the service's group
        Node(u"0192", u"01", u"AL", true),       // an engine code the service has
        Node(u"02", u"", u"", true),             // a group of its own
        Node(u"0201", u"02", u"MOJEEK", true),
    };
    const std::vector<RCatalogueNode> merged = MergeCatalogues(service, local);
    std::vector<std::u16string> codes;
    codes.reserve(merged.size());
    for (const RCatalogueNode& node : merged) {
        codes.push_back(node.CatalogCode + (node.Local ? u"L" : u"S"));
    }
    EXPECT_THAT(codes, ::testing::ElementsAre(u"01S", u"0101S", u"0191L", u"02L", u"0201L"));
    EXPECT_EQ(MergeCatalogues({}, local).size(), local.size());
    EXPECT_EQ(MergeCatalogues(service, {}), service);
}

TEST(LocalCatalogue, TheShippedCatalogueListsTheRealEngines) {
    const std::vector<RCatalogueNode> nodes =
        ReadLocalCatalogue(fs::path(MERCARO_SOURCE_DIR) / "data" / "Catalogue.json");
    // Each engine under its group, named in both languages: "group / engine code".
    std::map<std::u16string, std::u16string> groups;
    std::vector<std::u16string> engines;
    for (const RCatalogueNode& node : nodes) {
        if (node.IsEngine()) {
            ASSERT_TRUE(groups.contains(node.ParentCatalogCode)) << TextToUtf8(node.CatalogName);
            engines.push_back(groups[node.ParentCatalogCode] + u" / " + node.SearchEngineCode);
        } else {
            groups[node.CatalogCode] = node.CatalogName + u" (" + node.CatalogNameE + u")";
        }
    }
    EXPECT_THAT(engines, ::testing::ElementsAre(u"通用搜索引擎 (General search engines) / SEARXNG",
                                                u"通用搜索引擎 (General search engines) / BRAVE",
                                                u"通用搜索引擎 (General search engines) / MOJEEK",
                                                u"开放数据 (Open data) / OVERPASS",
                                                u"开放数据 (Open data) / WIKIDATA"));
}

}  // namespace
}  // namespace mercaro
