// The catalogue table and the fill routine, the settings of "Trawlix.ini" and the addresses
// derived from them. No network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ut_DataTable.h"
#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_TrawlixFac.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "tests/catalogue/catalogue_test_support.h"

namespace mercaro {
namespace {

using testing::TScratchDir;

std::unique_ptr<Tree_SearchEngineModel> Model(std::u16string code, int32_t sortId) {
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

ArrayOfTree_SearchEngineModel Models(std::vector<std::u16string> codes) {
    ArrayOfTree_SearchEngineModel models;
    int32_t sortId = 100;
    for (const std::u16string& code : codes)
        models.push_back(code.empty() ? nullptr : Model(code, sortId--));
    return models;
}

std::vector<std::u16string> Codes(const TDataTable& table) {
    std::vector<std::u16string> codes;
    for (size_t row = 0; row < table.RecordCount(); ++row)
        codes.push_back(table.AsString(row, u"CatalogCode"));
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
    for (const auto& model : models)
        EXPECT_EQ(model, nullptr);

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
