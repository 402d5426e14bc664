// The SearXNG, Brave and Mojeek plug-ins driven only through their exports: page addresses
// for record ranges within each service's paging limits, settings from the host and the
// environment, request headers, the decoding of recorded answers and the classification of
// refusals and unreadable answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/plugins/json_engine_support.h"

namespace mercaro {
namespace {

using testing::Hit;
using testing::Sample;
using testing::TEnvGuard;
using testing::TLoadedEngine;

constexpr char16_t kLocalEndpoint[] = u"http://127.0.0.1:8888";

// ---------------------------------------------------------------------------------------
// Page addresses

struct TRangeCase {
    const char* Name;
    int32_t Start;
    int32_t End;
    std::u16string Keyword;
    std::vector<std::u16string> Pages;  // the part after the fixed prefix, per address
};

void ExpectRanges(const TLoadedEngine& engine, const std::u16string& prefix,
                  const std::u16string& suffix, const std::vector<TRangeCase>& cases) {
    for (const TRangeCase& c : cases) {
        TStringList expected;
        for (const std::u16string& page : c.Pages) {
            expected.push_back(prefix + page + suffix);
        }
        EXPECT_EQ(engine.Urls(c.Start, c.End, c.Keyword), expected) << c.Name;
    }
}

TEST(JsonEngineUrls, SearxngAsksPageNumbersOfTenRecords) {
    const TLoadedEngine engine(SENGINE_SEARXNG_PATH, "SEARXNG");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"Endpoint", u"http://127.0.0.1:8888/"}});
    ExpectRanges(engine, u"http://127.0.0.1:8888/search?q=led%20lamp&format=json&pageno=", u"",
                 {
                     {"first page", 0, 10, u"led lamp", {u"1"}},
                     {"three pages", 0, 30, u"led lamp", {u"1", u"2", u"3"}},
                     {"range inside two pages", 15, 25, u"led lamp", {u"2", u"3"}},
                     {"one record", 19, 20, u"led lamp", {u"2"}},
                     {"empty range", 10, 10, u"led lamp", {}},
                     {"reversed range", 30, 10, u"led lamp", {}},
                     {"negative start", -1, 10, u"led lamp", {}},
                     {"blank keyword", 0, 10, u"  ", {}},
                     {"up to the host's last record", 999'990, 1'000'005, u"led lamp", {u"100000"}},
                     {"past the host's last record", 1'000'000, 1'000'010, u"led lamp", {}},
                 });
}

TEST(JsonEngineUrls, BraveNeverAsksPastOffsetNine) {
    const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"ApiKey", u"k-123"}});
    ExpectRanges(engine, u"https://api.search.brave.com/res/v1/web/search?q=lamp&count=20&offset=",
                 u"",
                 {
                     {"first page", 0, 20, u"lamp", {u"0"}},
                     {"three pages", 0, 50, u"lamp", {u"0", u"1", u"2"}},
                     {"range inside two pages", 30, 50, u"lamp", {u"1", u"2"}},
                     {"last allowed page", 180, 400, u"lamp", {u"9"}},
                     {"everything allowed",
                      0,
                      1000,
                      u"lamp",
                      {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
                     {"beyond the maximum offset", 200, 220, u"lamp", {}},
                     {"empty range", 20, 20, u"lamp", {}},
                     {"negative start", -20, 20, u"lamp", {}},
                     {"blank keyword", 0, 20, u"", {}},
                 });
}

TEST(JsonEngineUrls, MojeekAsksStartPositionsFromOne) {
    const TLoadedEngine engine(SENGINE_MOJEEK_PATH, "MOJEEK");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"ApiKey", u"k-123"}, {u"Endpoint", kLocalEndpoint}});
    ExpectRanges(engine, u"http://127.0.0.1:8888/search?q=lamp&fmt=json&t=10&s=", u"&api_key=k-123",
                 {
                     {"first page", 0, 10, u"lamp", {u"1"}},
                     {"three pages", 0, 25, u"lamp", {u"1", u"11", u"21"}},
                     {"unaligned start", 5, 20, u"lamp", {u"6", u"16"}},
                     {"up to the plug-in's bound", 990, 2000, u"lamp", {u"991"}},
                     {"past the plug-in's bound", 1000, 1010, u"lamp", {}},
                     {"empty range", 10, 10, u"lamp", {}},
                     {"negative start", -1, 10, u"lamp", {}},
                     {"blank keyword", 0, 10, u" ", {}},
                 });
}

// The keyword is one query value: nothing in it may end the parameter or change its meaning.
TEST(JsonEngineUrls, TheKeywordGoesInAsAnEncodedQueryValue) {
    const TLoadedEngine engine(SENGINE_SEARXNG_PATH, "SEARXNG");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"Endpoint", kLocalEndpoint}});
    EXPECT_EQ(engine.Extras().UrlsEncoded(), true);
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"lamp", u"lamp"},         {u"a&b", u"a%26b"},
        {u"c++", u"c%2B%2B"},       {u"x=y", u"x%3Dy"},
        {u"50%", u"50%25"},         {u"#1", u"%231"},
        {u"a b", u"a%20b"},         {u"中文 灯", u"%E4%B8%AD%E6%96%87%20%E7%81%AF"},
        {u"A-z_0.9~", u"A-z_0.9~"}, {u"site:a.example \"x\"", u"site%3Aa.example%20%22x%22"},
    };
    for (const auto& [keyword, value] : cases) {
        EXPECT_EQ(engine.Urls(0, 10, keyword), TStringList{u"http://127.0.0.1:8888/search?q=" +
                                                           value + u"&format=json&pageno=1"})
            << TextToUtf8(keyword);
    }
}

// ---------------------------------------------------------------------------------------
// Settings: required ones, the host's and the environment's

struct TEngineCase {
    const char* Path;
    const char* Code;
    std::u16string Required;  // the required setting the host leaves out below
    std::map<std::u16string, std::u16string> Complete;
};

std::vector<TEngineCase> Engines() {
    return {
        {SENGINE_SEARXNG_PATH, "SEARXNG", u"Endpoint", {{u"Endpoint", kLocalEndpoint}}},
        {SENGINE_BRAVE_PATH, "BRAVE", u"ApiKey", {{u"ApiKey", u"k-1"}}},
        {SENGINE_MOJEEK_PATH, "MOJEEK", u"ApiKey", {{u"ApiKey", u"k-1"}}},
    };
}

TEST(JsonEngineSettings, MissingRequiredSettingGivesNoAddressesAndIsNamed) {
    for (const TEngineCase& c : Engines()) {
        SCOPED_TRACE(c.Code);
        const TLoadedEngine engine(c.Path, c.Code);
        ASSERT_TRUE(engine.Loaded());
        const TPluginExtras extras = engine.Extras();

        engine.SetSettings({});
        EXPECT_EQ(extras.MissingSetting(), c.Required);
        EXPECT_TRUE(engine.Urls(0, 10, u"lamp").empty());
        EXPECT_EQ(MissingSettingMessage(*extras.EngineCode(), *extras.MissingSetting()),
                  u"the " + Utf8ToText(c.Code) + u" engine needs its " + c.Required + u" setting");

        // A blank value is no value.
        engine.SetSettings({{c.Required, u"   "}});
        EXPECT_EQ(extras.MissingSetting(), c.Required);
        EXPECT_TRUE(engine.Urls(0, 10, u"lamp").empty());

        engine.SetSettings(c.Complete);
        EXPECT_EQ(extras.MissingSetting(), u"");
        EXPECT_EQ(engine.Urls(0, 10, u"lamp").size(), 1U);

        // The environment alone completes the settings too.
        engine.SetSettings({});
        const std::string variable = "MERCARO_ENGINE_" + std::string(c.Code) + "_" +
                                     (c.Required == u"ApiKey" ? "APIKEY" : "ENDPOINT");
        const TEnvGuard fromEnvironment(variable.c_str(), "http://127.0.0.1:8889");
        EXPECT_EQ(extras.MissingSetting(), u"");
        EXPECT_EQ(engine.Urls(0, 10, u"lamp").size(), 1U);
    }
}

TEST(JsonEngineSettings, EnvironmentWinsOverTheHost) {
    {
        const TLoadedEngine engine(SENGINE_SEARXNG_PATH, "SEARXNG");
        ASSERT_TRUE(engine.Loaded());
        engine.SetSettings({{u"Endpoint", u"http://127.0.0.1:1111"}});
        const TEnvGuard endpoint("MERCARO_ENGINE_SEARXNG_ENDPOINT", "http://127.0.0.2:2222");
        EXPECT_EQ(engine.Urls(0, 10, u"lamp"),
                  TStringList{u"http://127.0.0.2:2222/search?q=lamp&format=json&pageno=1"});
    }
    {
        const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
        ASSERT_TRUE(engine.Loaded());
        engine.SetSettings({{u"ApiKey", u"from-host"}, {u"Endpoint", u"http://127.0.0.1:1111"}});
        EXPECT_EQ(engine.Extras().RequestHeaders(),
                  (std::vector<std::string>{"Accept: application/json",
                                            "X-Subscription-Token: from-host"}));
        const TEnvGuard key("MERCARO_ENGINE_BRAVE_APIKEY", "from-environment");
        EXPECT_EQ(engine.Extras().RequestHeaders(),
                  (std::vector<std::string>{"Accept: application/json",
                                            "X-Subscription-Token: from-environment"}));
        // The key travels in the header only, never in the address.
        EXPECT_EQ(engine.Urls(0, 20, u"lamp"),
                  TStringList{u"http://127.0.0.1:1111/res/v1/web/search?q=lamp&count=20&offset=0"});
    }
    {
        const TLoadedEngine engine(SENGINE_MOJEEK_PATH, "MOJEEK");
        ASSERT_TRUE(engine.Loaded());
        engine.SetSettings({{u"ApiKey", u"from-host"}});
        const TEnvGuard key("MERCARO_ENGINE_MOJEEK_APIKEY", "from-environment");
        const TEnvGuard endpoint("MERCARO_ENGINE_MOJEEK_ENDPOINT", "http://127.0.0.3:3333");
        EXPECT_EQ(engine.Urls(0, 10, u"lamp"),
                  TStringList{u"http://127.0.0.3:3333/search?q=lamp&fmt=json&t=10&s=1"
                              u"&api_key=from-environment"});
        EXPECT_EQ(engine.Extras().RequestHeaders(),
                  std::vector<std::string>{"Accept: application/json"});
    }
}

TEST(JsonEngineSettings, UnknownNamesAreIgnoredAndLaterCallsReplace) {
    const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"ApiKey", u"first"}, {u"Colour", u"blue"}});
    EXPECT_EQ(engine.Urls(0, 20, u"lamp").size(), 1U);
    engine.SetSettings({{u"Colour", u"blue"}});
    EXPECT_EQ(engine.Extras().MissingSetting(), u"ApiKey");
    EXPECT_EQ(engine.Extras().RequestHeaders(),
              std::vector<std::string>{"Accept: application/json"});
}

// ---------------------------------------------------------------------------------------
// Decoding the recorded answers

TEST(JsonEngineDecode, RecordedAnswersGiveExactHits) {
    struct TCase {
        const char* Path;
        const char* Code;
        const char* Sample;
        std::vector<RSearchRecord> Hits;
    };
    const std::vector<TCase> cases = {
        {SENGINE_SEARXNG_PATH,
         "SEARXNG",
         "searxng_results.json",
         {Hit(u"LED lamps – Lamp Works", u"https://lamps.example/led",
              u"Energy-saving LED lamps for offices & homes."),
          Hit(u"灯具有限公司", u"https://灯具.example/产品", u"")}},
        {SENGINE_SEARXNG_PATH, "SEARXNG", "searxng_empty.json", {}},
        {SENGINE_BRAVE_PATH,
         "BRAVE",
         "brave_results.json",
         {Hit(u"Lamp Works – LED lamps", u"https://lamps.example/",
              u"Wholesale LED lamps since 1998."),
          Hit(u"Shenzhen \"Bright\" Lighting", u"https://bright.example/en/contact?x=1&y=2",
              u"Factory of LED tubes – OEM.")}},
        {SENGINE_BRAVE_PATH, "BRAVE", "brave_error_token.json", {}},
        {SENGINE_MOJEEK_PATH,
         "MOJEEK",
         "mojeek_results.json",
         {Hit(u"Catalogue | Lamp Works", u"https://lamps.example/catalogue",
              u"All our LED lamps, tubes and panels."),
          Hit(u"Tubes & Panels Ltd", u"https://tubes.example/",
              u"Manufacturer of T8 tubes. Café opening hours.")}},
        {SENGINE_MOJEEK_PATH, "MOJEEK", "mojeek_error.json", {}},
    };
    for (const TCase& c : cases) {
        const TLoadedEngine engine(c.Path, c.Code);
        ASSERT_TRUE(engine.Loaded());
        EXPECT_EQ(engine.Decode(Sample(c.Sample)), c.Hits) << c.Sample;
    }
}

// The Brave and Mojeek services answer with HTML in their titles and snippets: the tags go and
// the entities become their characters, as the reference plug-in turns its pages into text.
TEST(JsonEngineDecode, BraveAndMojeekSnippetsBecomeText) {
    const std::u16string title = u"<strong>Oak Valves Corp</strong> &ndash; ball valves ";
    const std::u16string remark =
        u"Valves &amp; fittings <b>since</b> 1990&hellip; &ldquo;OEM&rdquo; &Eacute;tat";
    const RSearchRecord want =
        Hit(u"Oak Valves Corp - ball valves", u"https://oak.example/",
            u"Valves & fittings since 1990\u2026 \u201COEM\u201D &Eacute;tat");
    const std::string jsonTitle = TextToUtf8(title);
    const std::string jsonRemark = TextToUtf8(remark);
    const struct {
        const char* Path;
        const char* Code;
        std::string Page;
    } cases[] = {
        {SENGINE_BRAVE_PATH, "BRAVE",
         R"({"type": "search", "web": {"type": "search", "results": [{"title": ")" + jsonTitle +
             R"(", "url": "https://oak.example/", "description": ")" + jsonRemark + R"("}]}})"},
        {SENGINE_MOJEEK_PATH, "MOJEEK",
         R"({"response": {"status": "OK", "results": [{"title": ")" + jsonTitle +
             R"(", "url": "https://oak.example/", "desc": ")" + jsonRemark + R"("}]}})"},
    };
    for (const auto& c : cases) {
        const TLoadedEngine engine(c.Path, c.Code);
        ASSERT_TRUE(engine.Loaded());
        EXPECT_EQ(engine.Decode(Utf8ToText(c.Page)), std::vector<RSearchRecord>{want}) << c.Code;
    }
}

TEST(JsonEngineDecode, AnswersOfAnotherShapeGiveNoHits) {
    for (const TEngineCase& c : Engines()) {
        const TLoadedEngine engine(c.Path, c.Code);
        ASSERT_TRUE(engine.Loaded());
        for (const std::u16string page :
             {u"", u"<html><body>Please solve the captcha</body></html>", u"{\"results\": [",
              u"[1, 2, 3]", u"{\"results\": {\"title\": \"x\"}}", u"null"}) {
            EXPECT_TRUE(engine.Decode(page).empty()) << c.Code << ": " << TextToUtf8(page);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Classification

struct TClassCase {
    std::u16string Page;
    int32_t Status;
    TPageClass Class;
    std::u16string Detail;  // checked when not empty
};

void ExpectClasses(const char* path, const char* code, const std::vector<TClassCase>& cases) {
    const TLoadedEngine engine(path, code);
    ASSERT_TRUE(engine.Loaded());
    const TPluginExtras extras = engine.Extras();
    for (const TClassCase& c : cases) {
        const auto verdict = extras.Classify(c.Page, c.Status);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->Class, c.Class)
            << code << " status " << c.Status << ": " << TextToUtf8(c.Page).substr(0, 60);
        if (!c.Detail.empty()) {
            EXPECT_EQ(verdict->Detail, c.Detail) << code << " status " << c.Status;
        }
    }
}

const std::u16string kHtml = u"<!DOCTYPE html><html><body><form>captcha</form></body></html>";

TEST(JsonEngineClassify, Searxng) {
    ExpectClasses(
        SENGINE_SEARXNG_PATH, "SEARXNG",
        {
            {Sample("searxng_results.json"), 200, TPageClass::Results, {}},
            {Sample("searxng_empty.json"), 200, TPageClass::Empty, {}},
            {Sample("searxng_results.json"), 0, TPageClass::Results, {}},
            {u"", 401, TPageClass::KeyRefused, u"HTTP 401"},
            {kHtml, 403, TPageClass::Blocked, u"the instance does not serve the JSON format"},
            {u"Too Many Requests", 429, TPageClass::RateLimited, {}},
            {kHtml, 200, TPageClass::Unreadable, {}},
            {u"{\"results\": [", 200, TPageClass::Unreadable, {}},
            {u"{\"answers\": []}", 200, TPageClass::Unreadable, {}},
            {u"{\"results\": {}}", 200, TPageClass::Unreadable, {}},
            {u"", 502, TPageClass::Unknown, u"HTTP 502"},
        });
}

TEST(JsonEngineClassify, Brave) {
    ExpectClasses(
        SENGINE_BRAVE_PATH, "BRAVE",
        {
            {Sample("brave_results.json"), 200, TPageClass::Results, {}},
            {u"{\"type\": \"search\", \"web\": {\"type\": \"search\", \"results\": []}}",
             200,
             TPageClass::Empty,
             {}},
            {u"{\"type\": \"search\", \"query\": {\"original\": \"zzxqvv\"}}",
             200,
             TPageClass::Empty,
             {}},
            {Sample("brave_error_token.json"), 422, TPageClass::KeyRefused,
             u"SUBSCRIPTION_TOKEN_INVALID: The provided subscription token is invalid."},
            {Sample("brave_error_token.json"), 0, TPageClass::KeyRefused, {}},
            {Sample("brave_error_rate.json"), 429, TPageClass::RateLimited,
             u"RATE_LIMITED: Request rate limit exceeded for plan."},
            {u"", 401, TPageClass::KeyRefused, u"HTTP 401"},
            {u"", 403, TPageClass::KeyRefused, {}},
            {u"", 429, TPageClass::RateLimited, {}},
            {kHtml, 200, TPageClass::Unreadable, {}},
            {u"{\"type\": \"search\", \"web\": {\"results\": [", 200, TPageClass::Unreadable, {}},
            {u"{\"type\": \"news\", \"results\": []}", 200, TPageClass::Unreadable, {}},
            {u"{\"type\": \"search\", \"web\": {\"results\": {}}}",
             200,
             TPageClass::Unreadable,
             {}},
            {u"[1, 2]", 200, TPageClass::Unreadable, {}},
        });
}

TEST(JsonEngineClassify, Mojeek) {
    ExpectClasses(
        SENGINE_MOJEEK_PATH, "MOJEEK",
        {
            {Sample("mojeek_results.json"), 200, TPageClass::Results, {}},
            {u"{\"response\": {\"status\": \"OK\", \"results\": []}}", 200, TPageClass::Empty, {}},
            {u"{\"response\": {\"status\": \"OK\", \"head\": {\"return\": 0}}}",
             200,
             TPageClass::Empty,
             {}},
            {Sample("mojeek_error.json"), 200, TPageClass::RateLimited,
             u"ERROR: Daily Limit Reached"},
            {u"{\"response\": {\"status\": \"ERROR: Invalid API Key\"}}", 200,
             TPageClass::KeyRefused, u"ERROR: Invalid API Key"},
            {u"{\"response\": {\"status\": \"ERROR: Query too long\"}}",
             200,
             TPageClass::Blocked,
             {}},
            {u"", 401, TPageClass::KeyRefused, {}},
            {u"", 403, TPageClass::KeyRefused, {}},
            {u"", 429, TPageClass::RateLimited, {}},
            {kHtml, 200, TPageClass::Unreadable, {}},
            {u"{\"response\": {\"status\": \"OK\", \"results\": [",
             200,
             TPageClass::Unreadable,
             {}},
            {u"{\"results\": []}", 200, TPageClass::Unreadable, {}},
            {u"{\"response\": {\"status\": \"OK\", \"results\": \"none\"}}",
             200,
             TPageClass::Unreadable,
             {}},
        });
}

}  // namespace
}  // namespace mercaro
