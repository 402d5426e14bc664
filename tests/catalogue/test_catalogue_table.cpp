// The catalogue table and the fill routine, the settings of "Trawlix.ini" and the addresses
// derived from them. No network.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_DataTable.h"
#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_TrawlixFac.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "tests/catalogue/catalogue_test_support.h"

namespace mercaro {
namespace {

using testing::TScratchDir;

std::unique_ptr<Tree_SearchEngineModel> Model(const std::u16string& code, int32_t sortId) {
    auto model = std::make_unique<Tree_SearchEngineModel>();
    model->CatalogCode = code;
    model->CatalogName = u"名称 " + code;
    model->CatalogNameE = u"Name " + code;
    model->ParentCatalogCode = u"00";
    model->NodeType = 1;
    model->SearchEngineFile = code + u".dll";
    model->SearchEngineCode = u"E" + code;
    model->SortId = sortId;
    model->VerNo = u"1.0";
    model->SearchEngineType = 2;
    return model;
}

ArrayOfTree_SearchEngineModel Models(const std::vector<std::u16string>& codes) {
    ArrayOfTree_SearchEngineModel models;
    int32_t sortId = 100;
    for (const std::u16string& code : codes) {
        models.push_back(code.empty() ? nullptr : Model(code, sortId--));
    }
    return models;
}

std::vector<std::u16string> Codes(const TDataTable& table) {
    std::vector<std::u16string> codes;
    for (size_t row = 0; row < table.RecordCount(); ++row) {
        codes.push_back(table.AsString(row, u"CatalogCode"));
    }
    return codes;
}

TEST(CatalogueTable, InitCreatesTheTenFieldsOpenAndEmpty) {
    TDataTable table;
    TTrawlixFac::InitTreeSearchEngineClientDataSetModel(&table);
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0u);
    ASSERT_EQ(table.FieldDefs().size(), 10u);
    const std::vector<TFieldDef> expected = {
        {u"CatalogCode", TFieldType::WideString, 255},
        {u"CatalogName", TFieldType::WideString, 255},
        {u"CatalogNameE", TFieldType::WideString, 255},
        {u"ParentCatalogCode", TFieldType::WideString, 255},
        {u"NodeType", TFieldType::Integer, 0},
        {u"SearchEngineFile", TFieldType::WideString, 255},
        {u"SearchEngineCode", TFieldType::WideString, 255},
        {u"SortId", TFieldType::Integer, 0},
        {u"VerNo", TFieldType::WideString, 255},
        {u"SearchEngineType", TFieldType::Integer, 0},
    };
    EXPECT_EQ(table.FieldDefs(), expected);
    TTrawlixFac::InitTreeSearchEngineClientDataSetModel(nullptr);  // no table: nothing happens
}

TEST(CatalogueTable, FillCopiesEveryFieldInArrayOrderAndFreesWhenAsked) {
    TDataTable table;
    ArrayOfTree_SearchEngineModel models = Models({u"B", u"A", u"C"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &table, true);
    // Response order, not SortId order (which runs 100, 99, 98 here).
    EXPECT_EQ(Codes(table), (std::vector<std::u16string>{u"B", u"A", u"C"}));
    EXPECT_EQ(table.CurrentRow(), std::optional<size_t>(0));
    EXPECT_EQ(table.AsString(1, u"CatalogName"), u"名称 A");
    EXPECT_EQ(table.AsString(1, u"CatalogNameE"), u"Name A");
    EXPECT_EQ(table.AsString(1, u"ParentCatalogCode"), u"00");
    EXPECT_EQ(table.AsInteger(1, u"NodeType"), 1);
    EXPECT_EQ(table.AsString(1, u"SearchEngineFile"), u"A.dll");
    EXPECT_EQ(table.AsString(1, u"SearchEngineCode"), u"EA");
    EXPECT_EQ(table.AsInteger(1, u"SortId"), 99);
    EXPECT_EQ(table.AsString(1, u"VerNo"), u"1.0");
    EXPECT_EQ(table.AsInteger(1, u"SearchEngineType"), 2);
    for (const auto& model : models) {
        EXPECT_EQ(model, nullptr);
    }

    ArrayOfTree_SearchEngineModel kept = Models({u"K"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(kept, &table, false);
    ASSERT_NE(kept[0], nullptr);
    EXPECT_EQ(kept[0]->CatalogCode, u"K");
}

TEST(CatalogueTable, EmptyArrayLeavesTheTableAsItWas) {
    ArrayOfTree_SearchEngineModel empty;
    TDataTable never;
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(empty, &never, true);
    EXPECT_FALSE(never.Active());
    EXPECT_TRUE(never.FieldDefs().empty());

    TDataTable filled;
    ArrayOfTree_SearchEngineModel first = Models({u"X", u"Y"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(first, &filled, true);
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(empty, &filled, true);
    EXPECT_EQ(Codes(filled), (std::vector<std::u16string>{u"X", u"Y"}));

    ArrayOfTree_SearchEngineModel more = Models({u"Z"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(more, nullptr, true);
    ASSERT_NE(more[0], nullptr);  // nothing was copied, so nothing was freed
}

TEST(CatalogueTable, NullEntriesAreSkippedAndASecondFillReplacesTheRows) {
    TDataTable table;
    ArrayOfTree_SearchEngineModel first = Models({u"A", u"", u"C"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(first, &table, true);
    EXPECT_EQ(Codes(table), (std::vector<std::u16string>{u"A", u"C"}));

    ArrayOfTree_SearchEngineModel second = Models({u"D", u"E", u"F"});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(second, &table, true);
    EXPECT_EQ(Codes(table), (std::vector<std::u16string>{u"D", u"E", u"F"}));

    // All entries null: the array is not empty, so the table is emptied.
    ArrayOfTree_SearchEngineModel nulls = Models({u"", u""});
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(nulls, &table, true);
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0u);
    EXPECT_EQ(table.CurrentRow(), std::nullopt);
}

TEST(DataTable, FieldsAreTypedNamedWithoutCaseAndCutToTheirSize) {
    TDataTable table;
    table.AddFieldDef({u"Name", TFieldType::WideString, 4});
    table.AddFieldDef({u"Count", TFieldType::Integer, 0});
    EXPECT_THROW(table.Append(), EDataTableError);  // closed
    table.CreateDataSet();
    EXPECT_THROW(table.AddFieldDef({u"Late", TFieldType::Integer, 0}), EDataTableError);

    const size_t row = table.Append();
    EXPECT_EQ(table.AsString(row, u"name"), u"");  // null reads empty
    EXPECT_EQ(table.AsInteger(row, u"COUNT"), 0);  // and 0
    table.SetFieldValue(row, u"NAME", std::u16string(u"abcdef"));
    EXPECT_EQ(table.AsString(row, u"Name"), u"abcd");
    // The cut would split the pair U+1F600: the whole character goes.
    table.SetFieldValue(row, u"Name", std::u16string(u"abc\U0001F600"));
    EXPECT_EQ(table.AsString(row, u"Name"), u"abc");
    table.SetFieldValue(row, u"Count", int32_t{-7});
    EXPECT_EQ(table.AsString(row, u"Count"), u"-7");

    EXPECT_THROW(table.SetFieldValue(row, u"Count", std::u16string(u"x")), EDataTableError);
    EXPECT_THROW(table.SetFieldValue(row, u"Name", int32_t{1}), EDataTableError);
    EXPECT_THROW(table.SetFieldValue(row, u"Missing", int32_t{1}), EDataTableError);
    EXPECT_THROW(table.SetFieldValue(row + 1, u"Count", int32_t{1}), EDataTableError);

    TDataTable twice;
    twice.AddFieldDef({u"A", TFieldType::Integer, 0});
    twice.AddFieldDef({u"a", TFieldType::Integer, 0});
    EXPECT_THROW(twice.CreateDataSet(), EDataTableError);
}

// ---- the typed catalogue -------------------------------------------------------------------

TEST(CatalogueNodes, MadeOnceFromTheAnswerInOrderWithEveryField) {
    ArrayOfTree_SearchEngineModel models = Models({u"B", u"", u"A"});
    const std::vector<RCatalogueNode> nodes = CatalogueNodesFromModels(models);
    ASSERT_EQ(nodes.size(), 2u) << "a nil model is no node";
    EXPECT_EQ(nodes[0].CatalogCode, u"B") << "answer order, not SortId order";
    const RCatalogueNode expected{.CatalogCode = u"A",
                                  .CatalogName = u"名称 A",
                                  .CatalogNameE = u"Name A",
                                  .ParentCatalogCode = u"00",
                                  .NodeType = 1,
                                  .SearchEngineFile = u"A.dll",
                                  .SearchEngineCode = u"EA",
                                  .SortId = 99,
                                  .VerNo = u"1.0",
                                  .SearchEngineType = 2};
    EXPECT_EQ(nodes[1], expected);
    EXPECT_TRUE(nodes[1].IsEngine());
    ASSERT_NE(models[0], nullptr) << "the answer is only read";

    // Texts keep what the catalogue table kept: 255 code units, never half a pair.
    ArrayOfTree_SearchEngineModel longer = Models({u"L"});
    longer[0]->CatalogName = std::u16string(254, u'x') + u"\U0001F600";
    longer[0]->SearchEngineCode = std::u16string(300, u'e');
    const std::vector<RCatalogueNode> cut = CatalogueNodesFromModels(longer);
    EXPECT_EQ(cut[0].CatalogName, std::u16string(254, u'x'));
    EXPECT_EQ(cut[0].SearchEngineCode, std::u16string(255, u'e'));
    EXPECT_TRUE(CatalogueNodesFromModels({}).empty());
}

TEST(CatalogueNodes, FieldsByNameAsTheTreeNamesThem) {
    const std::vector<RCatalogueNode> nodes = CatalogueNodesFromModels(Models({u"A"}));
    struct TCase {
        std::u16string_view Field;
        std::optional<std::u16string> Text;
    };
    const TCase cases[] = {
        {u"CatalogCode", u"A"},
        {u"catalogname", u"名称 A"},
        {u"CATALOGNAMEE", u"Name A"},
        {u"ParentCatalogCode", u"00"},
        {u"NodeType", u"1"},
        {u"SearchEngineFile", u"A.dll"},
        {u"SearchEngineCode", u"EA"},
        {u"SortId", u"100"},
        {u"VerNo", u"1.0"},
        {u"SearchEngineType", u"2"},
        {u"NoSuchField", std::nullopt},
        {u"", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.Field));
        EXPECT_EQ(CatalogueNodeText(nodes[0], c.Field), c.Text);
    }
}

TEST(CatalogueNodes, AnEngineIsFoundByCodeAtItsFirstNode) {
    std::vector<RCatalogueNode> nodes = CatalogueNodesFromModels(Models({u"G", u"A", u"B"}));
    nodes[0].SearchEngineCode.clear();  // a group
    nodes[2].SearchEngineCode = u"EA";  // the same engine again, under another name
    const RCatalogueNode* found = FindCatalogueEngine(nodes, u"EA");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &nodes[1]);
    EXPECT_EQ(FindCatalogueEngine(nodes, u"EX"), nullptr);
    EXPECT_EQ(FindCatalogueEngine(nodes, u""), nullptr) << "an empty code would pick the group";

    const RSearchEngineInfo engine = CatalogueEngineInfo(*found);
    EXPECT_EQ(engine.SearchEngineCode, u"EA");
    EXPECT_EQ(engine.SearchEngineName, u"名称 A");
    EXPECT_EQ(engine.SearchEngineFileName, u"A.dll");
    EXPECT_EQ(engine.SearchEngineFileVerNo, u"1.0");
    EXPECT_EQ(engine.TimeOut, 0);
}

// ---- settings ------------------------------------------------------------------------------

TEST(TrawlixSettings, ServiceAddressesAreJoinedAsTheyStand) {
    const TScratchDir dir;
    struct TCase {
        const char* Service;
        std::u16string SearchEnginePath;
    };
    for (const TCase& c : {TCase{"http://127.0.0.1:8080/TrawlixServiceShare/",
                                 u"http://127.0.0.1:8080/TrawlixServiceShare/SearchEngine/"},
                           TCase{"http://127.0.0.1/share", u"http://127.0.0.1/shareSearchEngine/"},
                           TCase{"", u"SearchEngine/"}}) {
        SCOPED_TRACE(c.Service);
        const auto ini =
            dir.Write("Trawlix.ini", std::string("[Server]\nService=") + c.Service + "\n");
        const TMyTrawlixService service(ini);
        EXPECT_EQ(service.WCFServiceUrl(), Utf8ToText(c.Service));
        EXPECT_EQ(service.SearchEnginePath(), c.SearchEnginePath);
    }
    const TMyTrawlixService missing(dir.Path() / "absent.ini");
    EXPECT_EQ(missing.WCFServiceUrl(), u"");
    EXPECT_EQ(missing.SearchEnginePath(), u"SearchEngine/");
    EXPECT_EQ(TrawlixIniFile("/opt/mercaro"), std::filesystem::path("/opt/mercaro/Trawlix.ini"));
}

TEST(TrawlixSettings, EveryReadSeesTheFileAnewButTheBindingStays) {
    const TScratchDir dir;
    const auto ini = dir.Write("Trawlix.ini", "[Server]\n");
    TMyTrawlixService service(ini);
    EXPECT_EQ(service.MyTrawlixService(), nullptr);  // no base address: no binding

    dir.Write("Trawlix.ini", "[Server]\nService=http://127.0.0.1:1/a/\n");
    const std::shared_ptr<TrawlixServiceSoap> first = service.MyTrawlixService();
    ASSERT_NE(first, nullptr);
    dir.Write("Trawlix.ini", "[Server]\nService=http://127.0.0.1:1/b/\n");
    EXPECT_EQ(service.WCFServiceUrl(), u"http://127.0.0.1:1/b/");
    EXPECT_EQ(service.MyTrawlixService(), first);
}

TEST(TrawlixSettings, KeysFollowTheWindowsIniRules) {
    const TScratchDir dir;
    const std::string longLine = "ServiceHeaderPassword=" + std::string(300, 'p') + "\n";
    const auto ini = dir.Write("Trawlix.ini",
                               "\xEF\xBB\xBF; settings\n"
                               "[server]\n"
                               "SERVICE = http://127.0.0.1/first/ \n"
                               "Service=http://127.0.0.1/second/\n"
                               "ServiceNamespace=urn:test:ns/\n"
                               "AuthHeaderNamespace=urn:test:auth\n"
                               "ServiceHeaderUserName=用户\n" +
                                   longLine +
                                   "PluginPublicKey=AAA, BBB\n"
                                   "PluginPublicKey=CCC\n"
                                   "  DDD\n"
                                   "[Other]\nServiceTimeOut=9\n");
    const TTrawlixSettings settings = ReadTrawlixSettings(ini);
    EXPECT_EQ(settings.Service, u"http://127.0.0.1/first/");
    EXPECT_EQ(settings.ServiceNamespace, "urn:test:ns/");
    EXPECT_EQ(settings.AuthHeaderNamespace, "urn:test:auth");
    EXPECT_EQ(settings.ServiceHeaderUserName, u"用户");
    // Too long for the parser: ignored as a whole, never cut to a wrong value.
    EXPECT_EQ(settings.ServiceHeaderPassword, u"");
    EXPECT_EQ(settings.PluginPublicKey, (std::vector<std::string>{"AAA, BBB", "CCC", "DDD"}));
    EXPECT_EQ(settings.ServiceTimeOut, kDefaultServiceTimeOut);  // other section

    const TTrawlixSettings defaults = ReadTrawlixSettings(dir.Path() / "absent.ini");
    EXPECT_EQ(defaults.ServiceNamespace, kDefaultServiceNamespace);
    EXPECT_EQ(defaults.AuthHeaderNamespace, kDefaultAuthHeaderNamespace);
    EXPECT_TRUE(defaults.PluginPublicKey.empty());
}

TEST(TrawlixSettings, TimeOutIsWholePositiveSeconds) {
    const TScratchDir dir;
    struct TCase {
        const char* Text;
        std::chrono::milliseconds Expected;
    };
    for (const TCase& c : {TCase{"5", std::chrono::seconds(5)}, TCase{"0", kDefaultServiceTimeOut},
                           TCase{"-3", kDefaultServiceTimeOut}, TCase{"2x", kDefaultServiceTimeOut},
                           TCase{"", kDefaultServiceTimeOut}}) {
        SCOPED_TRACE(c.Text);
        const auto ini =
            dir.Write("Trawlix.ini", std::string("[Server]\nServiceTimeOut=") + c.Text);
        EXPECT_EQ(ReadTrawlixSettings(ini).ServiceTimeOut, c.Expected);
    }
}

// The engines and the crawler say honestly what they are unless the user says otherwise,
// with a contact when one is given; an empty setting brings back each request's own agent.
TEST(NetworkSettings, TheUserAgentNamesTheProgramUnlessSet) {
    const TScratchDir dir;
    EXPECT_TRUE(DefaultUserAgent().starts_with("Mercaro/")) << DefaultUserAgent();
    EXPECT_GT(DefaultUserAgent().size(), std::string("Mercaro/").size()) << "with its version";
    struct TCase {
        const char* Name;
        const char* Text;  // the file; null: no file
        std::string Agent;
    };
    const TCase cases[] = {
        {"no file", nullptr, DefaultUserAgent()},
        {"no key", "[Network]\nProxy=http://127.0.0.1:3128\n", DefaultUserAgent()},
        {"empty", "[Network]\nUserAgent=\n", ""},
        {"set", "[Network]\nUserAgent=Acme-Research/1 (+mailto:ops@localhost)\n",
         "Acme-Research/1 (+mailto:ops@localhost)"},
        {"contact", "[Network]\nContact=ops@localhost\n", DefaultUserAgent() + " (+ops@localhost)"},
        {"contact address", "[Network]\nContact = http://127.0.0.1/crawler.html \n",
         DefaultUserAgent() + " (+http://127.0.0.1/crawler.html)"},
        {"empty contact", "[Network]\nContact=\n", DefaultUserAgent()},
        {"contact that would end the comment", "[Network]\nContact=a) b\n", DefaultUserAgent()},
        {"an agent set wins over the contact",
         "[Network]\nUserAgent=Acme-Research/1\nContact=ops@localhost\n", "Acme-Research/1"},
        {"an empty agent wins too", "[Network]\nUserAgent=\nContact=ops@localhost\n", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::filesystem::path ini =
            c.Text != nullptr ? dir.Write("Trawlix.ini", c.Text) : dir.File("absent.ini");
        EXPECT_EQ(ReadNetworkSettings(ini).Http.UserAgent, c.Agent);
    }
}

// The passwords of every call travel in it: plain http:// is fine on this machine only. Nothing
// is contacted here; the addresses are only read.
TEST(TrawlixSettingsWarnings, PlainHttpOffThisMachineIsWarnedOf) {
    const TResolveOverride names =
        TResolveOverride::Parse("127.0.0.5 catalogue\n10.0.0.9 remote\n");
    struct TCase {
        std::u16string Service;
        const TResolveOverride* Override;
        const char* Host;  // in the warning; null for none
    };
    const std::vector<TCase> cases = {
        {u"http://10.0.0.1/TrawlixServiceShare/", nullptr, "10.0.0.1"},
        {u"HTTP://10.0.0.1:8470/", nullptr, "10.0.0.1"},
        {u"10.0.0.1/TrawlixServiceShare/", nullptr, "10.0.0.1"},  // curl takes it as http
        {u"http://user:secret@10.0.0.1/", nullptr, "10.0.0.1"},
        {u"http://128.0.0.1/", nullptr, "128.0.0.1"},
        {u"http://126.255.255.255/", nullptr, "126.255.255.255"},
        {u"http://[2001:db8::1]/", nullptr, "[2001:db8::1]"},
        {u"http://[::ffff:10.0.0.1]/", nullptr, "[::ffff:"},
        {u"http://catalogue/", nullptr, "catalogue"},  // no override: a lookup decides
        {u"http://remote:8470/", &names, "remote"},    // the override sends it off the machine
        {u"http://other/", &names, "other"},
        {u"http://127.0.0.1:8470/TrawlixServiceShare/", nullptr, nullptr},
        {u"http://127.255.255.254/", nullptr, nullptr},
        {u"127.0.0.1:8470/", nullptr, nullptr},
        {u"http://[::1]:8470/", nullptr, nullptr},
        {u"http://[::ffff:127.0.0.1]/", nullptr, nullptr},
        {u"http://localhost:8470/", nullptr, nullptr},
        {u"http://LocalHost/", nullptr, nullptr},
        {u"http://catalogue:8470/", &names, nullptr},
        {u"https://10.0.0.1/TrawlixServiceShare/", nullptr, nullptr},
        {u"ftp://10.0.0.1/", nullptr, nullptr},  // the client refuses to call it at all
        {u"", nullptr, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.Service));
        const std::optional<std::string> warning = PlainServiceWarning(c.Service, c.Override);
        if (c.Host == nullptr) {
            EXPECT_FALSE(warning) << *warning;
            continue;
        }
        ASSERT_TRUE(warning);
        EXPECT_NE(warning->find(std::string("plain http:// at ") + c.Host), std::string::npos)
            << *warning;
        EXPECT_EQ(warning->find("secret"), std::string::npos) << *warning;
    }
}

TEST(TrawlixSettingsWarnings, AFileOthersMayReadOrChangeIsWarnedOf) {
    const TScratchDir dir;
    EXPECT_TRUE(TrawlixSettingsWarnings(dir.Path() / "absent.ini").empty());

    const auto ini = dir.Write("Trawlix.ini", "[Server]\nService=http://127.0.0.1:8470/\n");
    struct TCase {
        std::filesystem::perms Mode;
        const char* Warning;  // a part of it; null for none
    };
    using std::filesystem::perms;
    const std::vector<TCase> cases = {
        {perms::owner_read | perms::owner_write, nullptr},
        {perms::owner_read, nullptr},
        {perms::owner_all, nullptr},
        {perms::owner_read | perms::owner_write | perms::group_read, "can be read by users"},
        {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
         "(mode 0644)"},
        {perms::owner_read | perms::others_read, "can be read by users"},
        {perms::owner_read | perms::owner_write | perms::group_write, "read or changed"},
        {perms::owner_read | perms::owner_write | perms::others_write, "read or changed"},
        {perms::owner_read | perms::group_exec | perms::others_exec, nullptr},
    };
    for (const TCase& c : cases) {
        std::filesystem::permissions(ini, c.Mode);
        const std::vector<std::string> warnings = TrawlixSettingsWarnings(ini);
        SCOPED_TRACE(static_cast<unsigned>(c.Mode));
        if (c.Warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(ini.string()), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(c.Warning), std::string::npos) << warnings[0];
    }

    // Both at once, the address first.
    dir.Write("Trawlix.ini", "[Server]\nService=http://10.0.0.1/\n");
    std::filesystem::permissions(ini, perms::owner_read | perms::owner_write | perms::group_read);
    const std::vector<std::string> both = TrawlixSettingsWarnings(ini);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0].find("http:// at 10.0.0.1"), std::string::npos) << both[0];
    EXPECT_NE(both[1].find("chmod 600"), std::string::npos) << both[1];
}

TEST(SearchEngineFileUrl, TakesTheLastPartOfTheNameAndAddsTheSuffix) {
    struct TCase {
        std::u16string_view Name;
        std::u16string_view Url;
    };
    for (const TCase& c : {
             TCase{u"sengine_al.dll", u"http://h/S/SearchEngine/sengine_al.dll01"},
             TCase{u"sub\\sengine_al.dll", u"http://h/S/SearchEngine/sengine_al.dll01"},
             TCase{u"C:sengine_al.dll", u"http://h/S/SearchEngine/sengine_al.dll01"},
             TCase{u"C:\\a\\b\\x.dll", u"http://h/S/SearchEngine/x.dll01"},
             TCase{u"a/b/x.dll", u"http://h/S/SearchEngine/x.dll01"},
             TCase{u"dir\\", u"http://h/S/SearchEngine/01"},
         }) {
        SCOPED_TRACE(TextToUtf8(c.Name));
        EXPECT_EQ(SearchEngineFileUrl(u"http://h/S/SearchEngine/", c.Name), c.Url);
    }
    EXPECT_EQ(SearchEngineFile("/opt/m"), std::filesystem::path("/opt/m/SearchEngine.dll"));
}

}  // namespace
}  // namespace mercaro
