// The host's view of the optional exports: the reference plug-in, built before they existed,
// has none of them and still loads and answers; each JSON-service plug-in has all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugins/json_engine_support.h"
#include "tests/support/child_process.h"

namespace mercaro {
namespace {

using testing::TLoadedEngine;

static_assert(MRC_PLUGIN_ABI_VERSION == 1, "optional exports keep the layout version");
static_assert(MRC_PLUGIN_ABI_MINOR == 3);

TEST(PluginExtras, ReferencePluginLacksThemAllAndStillWorks) {
    std::string error;
    const auto library = TPluginLibrary::Load(SENGINE_AL_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    const TPluginExtras extras(*library);
    EXPECT_EQ(extras.EngineCode(), std::nullopt);
    EXPECT_EQ(extras.Settings(), std::nullopt);
    EXPECT_FALSE(extras.SetSettings({{u"Endpoint", u"http://127.0.0.1:1"}}));
    EXPECT_EQ(extras.MissingSetting(), std::nullopt);
    EXPECT_EQ(extras.RequestHeaders(), std::nullopt);
    EXPECT_FALSE(extras.Classify(u"<html></html>", 200).has_value());
    EXPECT_EQ(extras.UrlsEncoded(), std::nullopt) << "the host encodes its addresses";
    EXPECT_FALSE(extras.RetryDelay(429, u"Retry-After: 1\r\n", {}).has_value())
        << "no second try for a plug-in that does not ask for one";

    const auto getSearchHttps = library->Export<MrcGetSearchHttpsFn>("GetSearchHttps");
    ASSERT_NE(getSearchHttps, nullptr);
    THostStringList urls;
    const TBStr keyword(u"lamp");
    getSearchHttps(urls.Variable(), 0, 40, keyword.Get());
    EXPECT_EQ(urls.Items.size(), 1U);
}

RPluginSetting Setting(std::u16string name, std::u16string label, std::u16string chinese,
                       std::u16string defaultValue, bool secret, bool required) {
    return {std::move(name),         std::move(label), std::move(chinese),
            std::move(defaultValue), secret,           required};
}

TEST(PluginExtras, JsonPluginsDescribeTheirSettings) {
    struct TCase {
        const char* Path;
        const char* Code;
        std::vector<RPluginSetting> Settings;
    };
    const std::vector<TCase> cases = {
        {SENGINE_SEARXNG_PATH,
         "SEARXNG",
         {Setting(u"Endpoint", u"Instance address", u"实例地址", u"", false, true)}},
        {SENGINE_BRAVE_PATH,
         "BRAVE",
         {Setting(u"ApiKey", u"API key", u"API 密钥", u"", true, true),
          Setting(u"Endpoint", u"Service address", u"服务地址", u"https://api.search.brave.com",
                  false, false)}},
        {SENGINE_MOJEEK_PATH,
         "MOJEEK",
         {Setting(u"ApiKey", u"API key", u"API 密钥", u"", true, true),
          Setting(u"Endpoint", u"Service address", u"服务地址", u"https://www.mojeek.com", false,
                  false)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        const TLoadedEngine engine(c.Path, c.Code);
        ASSERT_TRUE(engine.Loaded());
        const TPluginExtras extras = engine.Extras();
        EXPECT_EQ(extras.EngineCode(), Utf8ToText(c.Code));
        EXPECT_EQ(extras.Settings(), c.Settings);
        EXPECT_TRUE(extras.SetSettings({}));
        EXPECT_TRUE(extras.MissingSetting().has_value());
        EXPECT_TRUE(extras.RequestHeaders().has_value());
        const auto verdict = extras.Classify(u"", 429);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->Class, TPageClass::RateLimited);
    }
}

// The raw export: a record the host passes in already holding texts gets them replaced (the
// plug-in frees the old ones), and an index past the end leaves the record alone.
TEST(PluginExtras, SettingInfoExportFollowsTheMemoryRules) {
    const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
    ASSERT_TRUE(engine.Loaded());
    std::string error;
    const auto library = TPluginLibrary::Load(SENGINE_BRAVE_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    const auto fn = library->Export<MrcGetSettingInfoFn>("GetSettingInfo");
    ASSERT_NE(fn, nullptr);
    MrcSettingInfo info{};
    info.Name = mrc_bstr_alloc(reinterpret_cast<const MrcChar*>(u"old"), 3);
    ASSERT_EQ(fn(0, &info), 1);
    EXPECT_EQ(BStrToText(info.Name), u"ApiKey");
    EXPECT_EQ(info.DefaultValue, nullptr);
    EXPECT_EQ(info.Flags, MRC_SETTING_SECRET | MRC_SETTING_REQUIRED);
    mrc_setting_info_clear(&info);
    EXPECT_EQ(fn(2, &info), 0);
    EXPECT_EQ(fn(-1, &info), 0);
    EXPECT_EQ(info.Name, nullptr);
}

// The link map keeps the standard library's and the static libraries' symbols out of the
// dynamic symbol table: another plug-in's copies must never be bound to these.
TEST(PluginExtras, JsonPluginsExportTheirFunctionsAndNothingElse) {
    const std::set<std::string> expected = {
        "ClassifySearchPage",  "DecodeSearchPage",  "GetCheckHttp",      "GetEncodeType",
        "GetEngineCode",       "GetMaxThreadCount", "GetMissingSetting", "GetRequestHeaders",
        "GetSearchEngineName", "GetSearchHttps",    "GetSettingInfo",    "GetURLEncodeType",
        "GetUrlsEncoded",      "SetEngineSettings"};
    for (const char* path : {SENGINE_SEARXNG_PATH, SENGINE_BRAVE_PATH, SENGINE_MOJEEK_PATH}) {
        const mercaro::testing::RChildRun nm =
            mercaro::testing::RunProgram({MERCARO_NM, "-D", "--defined-only", path});
        ASSERT_EQ(nm.Code, 0) << nm.Err;
        std::set<std::string> symbols;
        std::istringstream lines(nm.Out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string address, type, name;
            if (fields >> address >> type >> name) {
                symbols.insert(name);
            }
        }
        EXPECT_EQ(symbols, expected) << path;
    }
}

// An address a plug-in built is shown with its key hidden: the key is in the query of some
// services' addresses.
TEST(PluginExtras, AddressesAreShownWithoutTheirKeys) {
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"https://127.0.0.1/search?q=lamp&fmt=json&api_key=SECRET&s=1",
         u"https://127.0.0.1/search?q=lamp&fmt=json&api_key=***&s=1"},
        {u"http://127.0.0.1/s?API_KEY=a&Token=b&key=c&access_token=d&apikey=e",
         u"http://127.0.0.1/s?API_KEY=***&Token=***&key=***&access_token=***&apikey=***"},
        {u"http://127.0.0.1/s?q=key&keyword=x&monkey=y#api_key=z",
         u"http://127.0.0.1/s?q=key&keyword=x&monkey=y#api_key=z"},
        {u"http://127.0.0.1/s?key", u"http://127.0.0.1/s?key"},
        {u"http://127.0.0.1/s?", u"http://127.0.0.1/s?"},
        {u"http://127.0.0.1/path/api_key=1", u"http://127.0.0.1/path/api_key=1"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(TextToUtf8(HideUrlKeys(url)), TextToUtf8(shown));
    }
}

// The value of a setting the plug-in marks secret is hidden under any name, in the path too,
// as it stands and percent-encoded; the values of other settings stay.
TEST(PluginExtras, AddressesAreShownWithoutTheValuesOfSecretSettings) {
    const std::vector<RPluginSetting> settings = {
        Setting(u"Subscription", u"Subscription", u"", u"", true, true),
        Setting(u"Region", u"Region", u"", u"", false, false),
        Setting(u"AppId", u"App id", u"", u"APP-7", true, false),
    };
    const std::vector<std::u16string> secrets = SecretSettingValues(
        u"SPECIMEN", settings, {{u"Subscription", u"s3cr3t/+k"}, {u"Region", u"eu"}});
    EXPECT_EQ(secrets, (std::vector<std::u16string>{u"s3cr3t/+k", u"APP-7"}));
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"http://127.0.0.1/s?q=lamp&sub=s3cr3t%2F%2Bk&region=eu",
         u"http://127.0.0.1/s?q=lamp&sub=***&region=eu"},
        {u"http://127.0.0.1/v1/s3cr3t/+k/search?q=lamp&app=APP-7",
         u"http://127.0.0.1/v1/***/search?q=lamp&app=***"},
        {u"http://127.0.0.1/s?q=lamp&region=eu", u"http://127.0.0.1/s?q=lamp&region=eu"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(TextToUtf8(HideUrlKeys(url, secrets)), TextToUtf8(shown));
    }

    // A value the plug-in takes from its environment variable counts as well.
    ::setenv("MERCARO_ENGINE_SPECIMEN_SUBSCRIPTION", "from-the-environment", 1);
    const std::vector<std::u16string> withVariable = SecretSettingValues(u"specimen", settings);
    ::unsetenv("MERCARO_ENGINE_SPECIMEN_SUBSCRIPTION");
    EXPECT_EQ(withVariable, (std::vector<std::u16string>{u"from-the-environment", u"APP-7"}));
}

}  // namespace
}  // namespace mercaro
