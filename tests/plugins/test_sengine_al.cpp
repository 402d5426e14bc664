// The reference plug-in as the host sees it: loaded from the build tree by path, driven
// only through its exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_PluginAbi.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

struct TExports {
    MrcGetSearchEngineNameFn GetSearchEngineName;
    MrcGetCheckHttpFn GetCheckHttp;
    MrcGetURLEncodeTypeFn GetURLEncodeType;
    MrcGetEncodeTypeFn GetEncodeType;
    MrcGetSearchHttpsFn GetSearchHttps;
    MrcDecodeSearchPageFn DecodeSearchPage;
};

class SengineAl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        library_ = TPluginLibrary::Load(SENGINE_AL_PATH, &error).release();
        ASSERT_NE(library_, nullptr) << error;
        exports_ = {
            library_->Export<MrcGetSearchEngineNameFn>("GetSearchEngineName"),
            library_->Export<MrcGetCheckHttpFn>("GetCheckHttp"),
            library_->Export<MrcGetURLEncodeTypeFn>("GetURLEncodeType"),
            library_->Export<MrcGetEncodeTypeFn>("GetEncodeType"),
            library_->Export<MrcGetSearchHttpsFn>("GetSearchHttps"),
            library_->Export<MrcDecodeSearchPageFn>("DecodeSearchPage"),
        };
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }
    void SetUp() override {
        if (library_ == nullptr) {
            GTEST_SKIP() << "plug-in did not load";
        }
    }

    static TStringList Urls(int32_t start, int32_t end, std::u16string_view keyword) {
        THostStringList list;
        const TBStr text(keyword);
        EXPECT_EQ(exports_.GetSearchHttps(list.Variable(), start, end, text.Get()), 0);
        return list.Items;
    }

    static std::vector<RSearchRecord> Decode(std::u16string_view page) {
        const TBStr text(page);
        MrcPointerList* list = exports_.DecodeSearchPage(text.Get());
        EXPECT_NE(list, nullptr);
        return TakeSearchRecords(list);
    }

    static TPluginLibrary* library_;
    static TExports exports_;
};

TPluginLibrary* SengineAl::library_ = nullptr;
TExports SengineAl::exports_{};

// Sets an environment variable for one scope; the tests run on one thread.
class TEnvGuard {
public:
    TEnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~TEnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::u16string PageUrl(const char* endpoint, long long start, std::u16string_view keyword) {
    return Utf8ToText(endpoint) + u"/search?vc=al&n=40&ei=UTF-8&b=" + IntToText(start) + u"&p=" +
           std::u16string(keyword);
}

TStringList PageUrls(const std::vector<long long>& starts, std::u16string_view keyword) {
    TStringList urls;
    for (const long long start : starts) {
        urls.push_back(PageUrl(SENGINE_AL_DEFAULT_ENDPOINT, start, keyword));
    }
    return urls;
}

// ---------------------------------------------------------------------------------------
// Configuration exports

TEST_F(SengineAl, ExportsItsConfiguration) {
    const TEnvGuard noName("SENGINE_AL_NAME", "");
    TBStr name;
    exports_.GetSearchEngineName(name.Out());
    EXPECT_EQ(name.ToText(), Utf8ToText(SENGINE_AL_DEFAULT_NAME));
    EXPECT_EQ(exports_.GetCheckHttp(), 0);

    // An out-text replaces (and frees) whatever the variable held.
    for (const auto getEncoding : {exports_.GetURLEncodeType, exports_.GetEncodeType}) {
        MrcBStr held = mrc_bstr_alloc(reinterpret_cast<const MrcChar*>(u"old"), 3);
        getEncoding(&held);
        EXPECT_EQ(BStrToText(held), u"utf-8");
        mrc_bstr_free(held);
    }
}

TEST_F(SengineAl, EnvironmentOverridesEndpointAndName) {
    const TEnvGuard endpoint("SENGINE_AL_ENDPOINT", "http://127.0.0.2:9999");
    const TEnvGuard name("SENGINE_AL_NAME", "other-engine.test");
    EXPECT_EQ(Urls(0, 40, u"lamp"), TStringList{PageUrl("http://127.0.0.2:9999", 0, u"lamp")});
    TBStr text;
    exports_.GetSearchEngineName(text.Out());
    EXPECT_EQ(text.ToText(), u"other-engine.test");
}

// ---------------------------------------------------------------------------------------
// GetSearchHttps

struct TRangeCase {
    const char* Name;
    int32_t Start;
    int32_t End;
    std::vector<long long> PageStarts;
};

TEST_F(SengineAl, OneAddressPerPageOfTheRange) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::vector<TRangeCase> cases = {
        {"screen default", 0, 100, {0, 40, 80}},
        {"one full page", 0, 40, {0}},
        {"one more record", 0, 41, {0, 40}},
        {"offset start", 5, 85, {5, 45}},
        {"empty range", 40, 40, {}},
        {"end 1 below start", 100, 99, {100}},
        {"end 39 below start", 100, 61, {100}},
        {"end 40 below start", 100, 60, {}},
        {"end 41 below start", 100, 59, {}},
        {"end 80 below start", 100, 20, {}},
        {"negative start", -1, 100, {}},
        {"most negative start", kMin, kMax, {}},
        {"range to the top", kMax - 10, kMax, {kMax - 10}},
        {"most negative end", 0, kMin, {}},
        // The distance overflows 32 bits; in 32-bit arithmetic it would wrap to a huge range.
        {"end far below start", 100, kMin, {}},
    };
    for (const TRangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Urls(c.Start, c.End, u"led lamp"), PageUrls(c.PageStarts, u"led lamp"));
    }
}

struct TKeywordCase {
    const char* Name;
    std::u16string Keyword;
    int32_t Start;
    TStringList Expected;
};

TEST_F(SengineAl, KeywordGoesInAsGiven) {
    const std::vector<TKeywordCase> cases = {
        {"empty", u"", 0, {}},
        {"blanks", u"   ", 0, {}},
        {"controls and blanks", u"\t\r\n \x01", 0, {}},
        {"untrimmed", u"  led lamp ", 0, PageUrls({0}, u"  led lamp ")},
        {"not encoded", u"a&b c%20d", 0, PageUrls({0}, u"a&b c%20d")},
        {"non-ASCII", u"\u706F\u5177", 0, PageUrls({0}, u"\u706F\u5177")},
        // The keyword goes in first, so its start mark gets the number as well.
        {"holds the start mark", u"a#SearchStartRecord#b", 40, PageUrls({40}, u"a40b")},
        // Inserted text is not searched again.
        {"holds the keyword mark", u"x#KeyWord#", 0, PageUrls({0}, u"x#KeyWord#")},
    };
    for (const TKeywordCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Urls(c.Start, c.Start + 40, c.Keyword), c.Expected);
    }
}

TEST_F(SengineAl, AppendsAfterWhatTheListHolds) {
    THostStringList list;
    list.Items.push_back(u"kept");
    const TBStr keyword(u"lamp");
    exports_.GetSearchHttps(list.Variable(), 0, 80, keyword.Get());
    TStringList expected{u"kept"};
    for (auto& url : PageUrls({0, 40}, u"lamp")) {
        expected.push_back(url);
    }
    EXPECT_EQ(list.Items, expected);
}

TEST_F(SengineAl, NullArgumentsGiveEmptyResults) {
    const TBStr keyword(u"lamp");
    EXPECT_EQ(exports_.GetSearchHttps(nullptr, 0, 100, keyword.Get()), 0);
    MrcStringList* none = nullptr;
    EXPECT_EQ(exports_.GetSearchHttps(&none, 0, 100, keyword.Get()), 0);
    EXPECT_TRUE(Urls(0, 100, {}).empty());

    MrcPointerList* list = exports_.DecodeSearchPage(nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count, 0);
    mrc_pointer_list_destroy(list);
    exports_.GetSearchEngineName(nullptr);
    exports_.GetEncodeType(nullptr);
}

// ---------------------------------------------------------------------------------------
// DecodeSearchPage

// Blocks run from "<div><h3>" to the next "<div class="res">".
constexpr char16_t kFixturePage[] =
    u"<html><body><span class=url>before.test</span>\n"
    // 1: title over several lines with a bold tag; address with blanks kept; description
    //    with escaped and capitalised entities, upper-case line breaks and blanks to trim.
    u"<div><h3><a href=\"/1\">Alpha <b>Lamps</b>\n  Co.,\nLtd.</a></h3></div>\n"
    u"<span class=url> www.alpha.test/led </span>\n"
    u"<div class=\"abstr\">  Lamps&amp;nbsp;tubes&NBSP;panels<BR />Export</DIV>done \r\n</div>\n"
    u"<div class=\"res\"><a href=\"/cache\">Cached</a></div>\n"
    // 2: blank address span: no hit.
    u"<div><h3>Blank address</h3><span class=url>   </span>"
    u"<div class=\"abstr\">skipped</div><div class=\"res\">\n"
    // 3: empty address span: no hit.
    u"<div><h3>Empty address</h3><span class=url></span><div class=\"res\">\n"
    // 4: an address made of a non-breaking space only: no hit.
    u"<div><h3>Entity address</h3><span class=url>&nbsp;</span><div class=\"res\">\n"
    // 5: upper-case block markers, no description, address with a bold keyword.
    u"<DIV><H3>Beta &ndash; Bulbs</H3><span class=url>beta.<b>bulbs</b>.test</span>"
    u"<DIV CLASS=\"RES\">\n"
    // 6: unclosed title.
    u"<div><h3>Gamma <span class=url>gamma.test</span><div class=\"res\">\n"
    // 7: no closing marker: not a block.
    u"<div><h3>Tail</h3><span class=url>tail.test</span>\n"
    u"</body></html>";

RSearchRecord Hit(std::u16string title, std::u16string url, std::u16string remark) {
    RSearchRecord hit;
    hit.Title = std::move(title);
    hit.Url = std::move(url);
    hit.CompanyRemark = std::move(remark);
    return hit;
}

const std::vector<RSearchRecord>& FixtureHits() {
    static const std::vector<RSearchRecord> hits = {
        Hit(u"Alpha Lamps\n  Co.,\nLtd.", u" www.alpha.test/led ",
            u"Lamps&nbsp;tubes panels\r\nExport\r\ndone"),
        Hit(u"Beta - Bulbs", u"beta.bulbs.test", u""),
        Hit(u"", u"gamma.test", u""),
    };
    return hits;
}

TEST_F(SengineAl, DecodesTheHitsOfAPage) {
    EXPECT_EQ(Decode(kFixturePage), FixtureHits());
}

TEST_F(SengineAl, PageWithoutBlocksGivesAnEmptyList) {
    EXPECT_TRUE(Decode(u"<html><body>No results</body></html>").empty());
    EXPECT_TRUE(Decode(u"").empty());
}

TEST_F(SengineAl, DecodesConcurrently) {
    constexpr size_t kThreads = 8;
    constexpr int kRounds = 25;
    std::vector<std::vector<std::vector<RSearchRecord>>> results(kThreads);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&results, t] {
                // Each worker hands the plug-in its own copy of the page, as the host does.
                for (int r = 0; r < kRounds; ++r) {
                    results[t].push_back(Decode(kFixturePage));
                }
            });
        }
    }
    for (const auto& perThread : results) {
        ASSERT_EQ(perThread.size(), static_cast<size_t>(kRounds));
        for (const auto& hits : perThread) {
            EXPECT_EQ(hits, FixtureHits());
        }
    }
}

// ---------------------------------------------------------------------------------------
// The library's dynamic symbols

TEST(SengineAlLibrary, ExportsTheSixFunctionsAndNothingElse) {
    const std::string command =
        std::string(MERCARO_NM) + " -D --defined-only '" + SENGINE_AL_PATH + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            symbols.insert(name);
        }
    }
    EXPECT_EQ(pclose(pipe.release()), 0);
    const std::set<std::string> expected = {"DecodeSearchPage", "GetCheckHttp",
                                            "GetEncodeType",    "GetSearchEngineName",
                                            "GetSearchHttps",   "GetURLEncodeType"};
    EXPECT_EQ(symbols, expected);
}

}  // namespace
}  // namespace mercaro
