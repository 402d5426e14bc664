// Search jobs end to end inside the process: the plug-in host, the driver, the dispatcher
// and its workers against a fake engine on loopback, reporting to a queue target on the
// test's thread as the screen's window would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/ut_MessageTarget.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"
#include "search/ut_HttpSearchEngineDll.h"
#include "tests/search/fake_engine.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TFakeEngine;
using testing::TFakeHit;

// Long enough for any job here; reaching it means the search never finished.
constexpr auto kJobDeadline = 15s;
// How long a stopped search may take to finish. Far below both the download time-out of the
// stop tests and the time the fake engine holds a request, so a stop that waits for the
// downloads in flight misses it, and far above what a stop takes even under sanitizers.
constexpr auto kStopDeadline = 5s;
constexpr int32_t kStopTestTimeOut = 60;

struct TPlugin {
    const char* Name;
    const char* Path;
};

const TPlugin kLimit1{"limit 1", TEST_PLUGIN_LIMIT1_PATH};
const TPlugin kLimit5{"limit 5", TEST_PLUGIN_LIMIT5_PATH};
const TPlugin kLimit0{"limit 0", TEST_PLUGIN_LIMIT0_PATH};
const TPlugin kMinimal{"minimal", TEST_PLUGIN_MINIMAL_PATH};
const TPlugin kConfig{"config", TEST_PLUGIN_CONFIG_PATH};

// What the receiver saw, in the order it saw it.
struct TSeen {
    int Totals = 0;
    std::intptr_t Total = -1;
    std::vector<std::intptr_t> PagesDone;
    std::vector<RSearchRecord> Records;
    int Finished = 0;
    std::vector<TPageOutcome> Outcomes;
};

class SearchJob : public ::testing::Test {
protected:
    void SetUp() override {
        target_ = std::make_shared<TQueueMessageTarget>([this](TMessage& msg) { Handle(msg); });
    }

    void TearDown() override {
        target_->Close();
        driver_.reset();
        finished_.reset();
    }

    void Handle(TMessage& msg) {
        if (msg.Msg == WM_SEARCH_PAGE_OUTCOME) {
            if (const auto* page = msg.PayloadAs<RSearchPageOutcome>()) {
                seen_.Outcomes.push_back(page->Outcome);
            }
            return;
        }
        switch (msg.Msg) {
            case WM_SEARCH_PAGE_TOTAL:
                ++seen_.Totals;
                seen_.Total = msg.LParam;
                break;
            case WM_SEARCH_PAGE_DONE:
                seen_.PagesDone.push_back(msg.LParam);
                break;
            case WM_SEARCH_RECORD:
                if (auto record = msg.TakePayload<RSearchRecord>()) {
                    seen_.Records.push_back(*record);
                }
                break;
            case WM_SEARCH_FINISHED:
                ++seen_.Finished;
                // As the search run does: the driver is kept while its dispatcher waits in
                // the send, and destroyed once this handler has returned.
                if (driver_ != nullptr) {
                    driver_->SetSearchState(0);
                    finished_ = std::move(driver_);
                }
                break;
            default:
                ADD_FAILURE() << "unexpected message " << msg.Msg;
        }
    }

    // Points a test plug-in at the fake engine. The hook keeps the library loaded, so the
    // adapter that loads the same file later finds the setting.
    void PointAt(const TPlugin& plugin, const TFakeEngine& engine) {
        hook_ = TPluginLibrary::Load(plugin.Path);
        ASSERT_NE(hook_, nullptr) << plugin.Path;
        using TSetEndpoint = void (*)(const char*);
        const auto set = hook_->Export<TSetEndpoint>("TestPluginSetEndpoint");
        ASSERT_NE(set, nullptr);
        set(engine.BaseUrl().c_str());
    }

    // Configures the driver as the screen does for a job and starts it.
    bool StartJob(const std::string& pluginPath, int32_t start, int32_t end,
                  const std::u16string& keyword = u"led lamp", int32_t timeOut = 10,
                  int64_t pageMaxSize = kSearchPageMaxSize) {
        driver_ = std::make_unique<THttpSearchEngineDll>(Utf8ToText(pluginPath));
        const int32_t limit = driver_->_SearchEngineInfo.ThreadCount;
        RSearchEngineInfo engine;
        engine.SearchEngineName = u"Engine X";
        engine.TimeOut = timeOut;
        engine.SearchStartRecord = start;
        engine.SearchEndRecord = end;
        engine.ThreadCount = 20;
        driver_->_SearchEngineInfo = engine;
        driver_->SetKeyWord(keyword);
        driver_->SetSearchEngineName(engine.SearchEngineName);
        driver_->SetKeywordName(keyword);
        driver_->SetSearchWindow(target_);
        driver_->SetPageMaxSize(pageMaxSize);
        return driver_->GetSearchRecordListThreads(limit);
    }

    bool RunUntilFinished(std::chrono::seconds deadline = kJobDeadline) {
        const bool finished =
            target_->ProcessMessagesFor([this] { return seen_.Finished > 0; }, deadline);
        // After the handler: the destructor waits for the dispatcher's thread.
        finished_.reset();
        return finished;
    }

    bool RunUntilPagesDone(size_t pages) {
        return target_->ProcessMessagesFor([&] { return seen_.PagesDone.size() >= pages; },
                                           kJobDeadline);
    }

    static std::vector<std::intptr_t> Indexes(size_t count) {
        std::vector<std::intptr_t> out(count);
        std::iota(out.begin(), out.end(), 0);
        return out;
    }

    std::shared_ptr<TQueueMessageTarget> target_;
    std::unique_ptr<THttpSearchEngineDll> driver_;
    std::unique_ptr<THttpSearchEngineDll> finished_;
    std::unique_ptr<TPluginLibrary> hook_;
    TSeen seen_;
};

TEST_F(SearchJob, KeepsToTheWorkerLimitAndStartsPagesInOrder) {
    struct TCase {
        TPlugin Plugin;
        int Limit;
    };
    const TCase cases[] = {{kLimit1, 1}, {kLimit5, 5}, {kLimit0, 1}};
    constexpr int kPages = 12;
    constexpr int kHits = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Plugin.Name);
        seen_ = {};
        TFakeEngine engine;
        engine.SetHitsPerPage(kHits);
        // Each request waits until the limit is reached, so a dispatcher that starts fewer
        // workers than allowed shows as a lower peak.
        engine.SetGate(c.Limit, kPages);
        engine.Start();
        PointAt(c.Plugin, engine);

        ASSERT_TRUE(StartJob(c.Plugin.Path, 0, kPages * 40));
        ASSERT_TRUE(RunUntilFinished());

        EXPECT_EQ(seen_.Totals, 1);
        EXPECT_EQ(seen_.Total, kPages);
        EXPECT_EQ(seen_.PagesDone, Indexes(kPages));
        EXPECT_EQ(seen_.Finished, 1);
        EXPECT_EQ(engine.MaxInFlight(), c.Limit);
        std::vector<int> starts = engine.Starts();
        std::vector<int> expected;
        expected.reserve(kPages);
        for (int i = 0; i < kPages; ++i) {
            expected.push_back(40 * i);
        }
        if (c.Limit == 1) {
            EXPECT_EQ(starts, expected);  // strictly one page after another
        }
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, expected);
        for (const std::string& query : engine.Queries()) {
            EXPECT_EQ(query, "led lamp");
        }

        ASSERT_EQ(seen_.Records.size(), static_cast<size_t>(kPages * kHits));
        std::vector<std::u16string> hosts;
        for (const RSearchRecord& r : seen_.Records) {
            hosts.push_back(r.Url);
            EXPECT_EQ(r.SearchEngineCode, u"Engine X");
            EXPECT_EQ(r.KeywordCode, u"led lamp");
            EXPECT_EQ(r.CheckHttp, 0);
            EXPECT_EQ(r.SearchEngineType, 1);
            EXPECT_EQ(r.ResultType, 0);
        }
        std::sort(hosts.begin(), hosts.end());
        EXPECT_EQ(std::adjacent_find(hosts.begin(), hosts.end()), hosts.end());
        EXPECT_EQ(hosts.front(), u"www.maker-0.example");  // the host alone, path dropped
        EXPECT_TRUE(driver_ == nullptr);
    }
}

TEST_F(SearchJob, StopEndsTheSearchWithoutWaitingForDownloads) {
    // Stopping with 2 or 7 acts as stopping with 0.
    for (const int32_t stopValue : {0, 2, 7}) {
        SCOPED_TRACE(stopValue);
        seen_ = {};
        TFakeEngine engine;
        engine.HoldRequests();  // no page arrives before the engine goes
        engine.Start();
        PointAt(kLimit5, engine);

        ASSERT_TRUE(StartJob(kLimit5.Path, 0, 400, u"led", kStopTestTimeOut));  // 10 pages
        ASSERT_TRUE(RunUntilPagesDone(5));
        ASSERT_TRUE(engine.WaitForRequests(5, kJobDeadline));
        EXPECT_EQ(driver_->SearchState(), 1);

        driver_->SetSearchState(stopValue);
        EXPECT_EQ(driver_->SearchState(), 0);
        // Finishing while every request is still held shows that the stop did not wait for
        // the downloads in flight.
        ASSERT_TRUE(RunUntilFinished(kStopDeadline));
        target_->ProcessPendingMessages();
        EXPECT_EQ(seen_.Finished, 1);
        // The page the dispatcher was waiting to start may still start; no later one does.
        EXPECT_GE(seen_.PagesDone.size(), 5u);
        EXPECT_LE(seen_.PagesDone.size(), 6u);
        EXPECT_EQ(seen_.PagesDone, Indexes(seen_.PagesDone.size()));
        EXPECT_TRUE(seen_.Records.empty());
        EXPECT_TRUE(driver_ == nullptr);
    }
}

TEST_F(SearchJob, StopAfterTheLastPageStartedEndsPromptly) {
    TFakeEngine engine;
    engine.HoldRequests();
    engine.Start();
    PointAt(kLimit5, engine);
    ASSERT_TRUE(StartJob(kLimit5.Path, 0, 120, u"led", kStopTestTimeOut));  // 3 pages at once
    ASSERT_TRUE(RunUntilPagesDone(3));
    ASSERT_TRUE(engine.WaitForRequests(3, kJobDeadline));
    driver_->SetSearchState(0);
    ASSERT_TRUE(RunUntilFinished(kStopDeadline));
    EXPECT_EQ(seen_.PagesDone, Indexes(3));
    EXPECT_EQ(seen_.Finished, 1);
}

TEST_F(SearchJob, AFileThatIsNotALibraryEndsAtOnce) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::filesystem::path text =
        dir / ("mercaro-not-a-plugin-" + std::to_string(::getpid()) + ".so");
    std::ofstream(text) << "this is no library\n";
    for (const std::filesystem::path& file : {text, dir / "mercaro-no-such-plugin.so"}) {
        SCOPED_TRACE(file.string());
        seen_ = {};
        ASSERT_TRUE(StartJob(file.string(), 0, 100));
        ASSERT_TRUE(RunUntilFinished());
        EXPECT_EQ(seen_.Totals, 1);
        EXPECT_EQ(seen_.Total, 0);
        EXPECT_TRUE(seen_.PagesDone.empty());
        EXPECT_EQ(seen_.Finished, 1);
    }
    std::filesystem::remove(text);
}

TEST_F(SearchJob, ABlankKeywordGivesNoPagesAndFinishes) {
    TFakeEngine engine;
    engine.Start();
    PointAt(kLimit1, engine);
    ASSERT_TRUE(StartJob(kLimit1.Path, 0, 100, u"   "));
    ASSERT_TRUE(RunUntilFinished());
    EXPECT_EQ(seen_.Total, 0);
    EXPECT_TRUE(seen_.PagesDone.empty());
    EXPECT_EQ(seen_.Finished, 1);
    EXPECT_TRUE(engine.Starts().empty());
}

TEST_F(SearchJob, APageTheDecoderFailsOnYieldsNoHits) {
    TFakeEngine engine;
    engine.SetBody([](int start, const std::string&) {
        std::string page = TFakeEngine::PageHtml(TFakeEngine::NumberedHits(start, 3));
        if (start == 40) {
            page += "<!-- DECODE-NULL -->";
        }
        if (start == 80) {
            page += "<!-- DECODE-THROW -->";
        }
        return page;
    });
    engine.Start();
    PointAt(kLimit1, engine);
    ASSERT_TRUE(StartJob(kLimit1.Path, 0, 160));
    ASSERT_TRUE(RunUntilFinished());
    EXPECT_EQ(seen_.PagesDone, Indexes(4));
    std::vector<std::u16string> hosts;
    for (const RSearchRecord& r : seen_.Records) {
        hosts.push_back(r.Url);
    }
    EXPECT_EQ(hosts,
              (std::vector<std::u16string>{u"www.maker-0.example", u"www.maker-1.example",
                                           u"www.maker-2.example", u"www.maker-120.example",
                                           u"www.maker-121.example", u"www.maker-122.example"}));
    // One outcome per page, in the order of a worker limit of 1: a page the decoder fails on
    // counts as an answer without hits, not as a failure of the engine.
    EXPECT_EQ(seen_.Outcomes,
              (std::vector<TPageOutcome>{TPageOutcome::Results, TPageOutcome::Empty,
                                         TPageOutcome::Empty, TPageOutcome::Results}));
}

TEST_F(SearchJob, EveryThreadSharesTheJobSettingsOfItsDriver) {
    TFakeEngine engine;
    engine.HoldRequests();
    engine.Start();
    PointAt(kLimit5, engine);
    ASSERT_TRUE(StartJob(kLimit5.Path, 0, 120, u"led", 10, 4096));
    ASSERT_TRUE(RunUntilPagesDone(3));
    const TSearchJobSettingsPtr job = driver_->JobSettings();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->KeyWord, u"led");
    EXPECT_EQ(job->SearchEngineName, u"Engine X");
    EXPECT_EQ(job->MaxThreadCount, 5);
    EXPECT_EQ(job->PageMaxSize, 4096);
    EXPECT_EQ(job->DownloadHtmlPara.TimeOut, 10);
    // The driver, the dispatcher and the three workers hold the one record.
    EXPECT_EQ(job.use_count(), 1 + 1 + 1 + 3);
    engine.ReleaseRequests();
    ASSERT_TRUE(RunUntilFinished());
}

TEST_F(SearchJob, APageIsReadUpToTheJobsPageSizeCap) {
    // One page of 40 hits: the default cap keeps them all, a cap of a quarter of the page
    // cuts the page, and with it the hits after the cut.
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.Start();
    PointAt(kLimit1, engine);
    const std::string page = TFakeEngine::PageHtml(TFakeEngine::NumberedHits(0, 40));
    ASSERT_GT(page.size(), 400u);
    struct TCase {
        int64_t Cap;
        size_t MinHits;
        size_t MaxHits;
    };
    for (const TCase& c :
         {TCase{kSearchPageMaxSize, 40, 40}, TCase{static_cast<int64_t>(page.size()) / 4, 0, 20}}) {
        SCOPED_TRACE(c.Cap);
        seen_ = {};
        ASSERT_TRUE(StartJob(kLimit1.Path, 0, 40, u"led", 10, c.Cap));
        ASSERT_TRUE(RunUntilFinished());
        EXPECT_GE(seen_.Records.size(), c.MinHits);
        EXPECT_LE(seen_.Records.size(), c.MaxHits);
    }
}

TEST_F(SearchJob, OnePageGivesAtMostTheCapOfHits) {
    // A page far larger than any engine's: its hits past the cap are dropped, those before
    // it kept in order. The range is wide enough that only the cap cuts the first page; one
    // worker at a time keeps the pages in order.
    constexpr int kServed = static_cast<int>(kMaxHitsPerPage) + 200;
    constexpr int kCap = static_cast<int>(kMaxHitsPerPage);
    TFakeEngine engine;
    engine.SetHitsPerPage(kServed);
    engine.Start();
    PointAt(kLimit1, engine);
    ASSERT_TRUE(StartJob(kLimit1.Path, 0, kCap + 40));
    ASSERT_TRUE(RunUntilFinished());
    ASSERT_EQ(seen_.Records.size(), static_cast<size_t>(kCap + 40));
    EXPECT_EQ(seen_.Records.front().Url, u"www.maker-0.example");
    EXPECT_EQ(seen_.Records[kMaxHitsPerPage - 1].Url,
              u"www.maker-" + IntToText(kCap - 1) + u".example");
    // The second page (from record 40) fills the range's last 40 places.
    EXPECT_EQ(seen_.Records[kMaxHitsPerPage].Url, u"www.maker-40.example");
    EXPECT_EQ(seen_.Outcomes.front(), TPageOutcome::Results);
}

TEST_F(SearchJob, TakesNoHitBeyondTheRangesEnd) {
    // The engine pages in forties: a range that ends mid-page gets the page's first hits up
    // to the end and none after it, however the range falls on the pages.
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.Start();
    PointAt(kLimit1, engine);
    struct TCase {
        int32_t Start;
        int32_t End;
        size_t Rows;
    };
    for (const TCase& c :
         {TCase{0, 5, 5}, TCase{0, 40, 40}, TCase{0, 45, 45}, TCase{10, 15, 5}, TCase{5, 5, 0}}) {
        SCOPED_TRACE(std::to_string(c.Start) + ".." + std::to_string(c.End));
        seen_ = {};
        ASSERT_TRUE(StartJob(kLimit1.Path, c.Start, c.End));
        ASSERT_TRUE(RunUntilFinished());
        ASSERT_EQ(seen_.Records.size(), c.Rows);
        if (c.Rows > 0) {
            EXPECT_EQ(seen_.Records.front().Url, u"www.maker-" + IntToText(c.Start) + u".example");
        }
    }
}

TEST_F(SearchJob, AReceiverThatGoesMidSearchDoesNotHoldTheDriver) {
    TFakeEngine engine;
    engine.HoldRequests();
    engine.Start();
    PointAt(kLimit5, engine);
    ASSERT_TRUE(StartJob(kLimit5.Path, 0, 400));
    ASSERT_TRUE(RunUntilPagesDone(1));
    ASSERT_TRUE(engine.WaitForRequests(1, kJobDeadline));
    // The dispatcher now waits in a send; closing the target releases it, and the driver
    // can then be destroyed from this thread without waiting for the held downloads.
    target_->Close();
    driver_.reset();
    EXPECT_EQ(seen_.Finished, 0);
}

TEST(HttpSearchEngineDll, MissingExportsLeaveThePresets) {
    const THttpSearchEngineDll driver(Utf8ToText(kMinimal.Path));
    ASSERT_TRUE(driver.IsLoaded());
    EXPECT_EQ(driver._SearchEngineInfo.SearchEngineName, u"");
    EXPECT_EQ(driver.CheckHttp(), 0);
    EXPECT_EQ(driver._DownloadHtmlPara.UrlEncodeTpye, u"utf-8");
    EXPECT_EQ(driver._DownloadHtmlPara.HtmlEncodeTpye, u"utf-8");
    EXPECT_EQ(driver._DownloadHtmlPara.SubmitType, 0);
    EXPECT_EQ(driver.SearchEngineType(), 1);
    EXPECT_EQ(driver._DownloadHtmlPara.GetCookieUrl, u"");
    EXPECT_EQ(driver._SearchEngineInfo.ThreadCount, 20);
    EXPECT_EQ(driver._DownloadHtmlPara.TimeOut, 0);
    EXPECT_EQ(driver._SearchEngineInfo.SearchMaxRecord, 10);
}

TEST(HttpSearchEngineDll, ReadsEveryConfigurationExport) {
    const THttpSearchEngineDll driver(Utf8ToText(kConfig.Path));
    ASSERT_TRUE(driver.IsLoaded());
    EXPECT_EQ(driver._SearchEngineInfo.SearchEngineName, u"引擎 one");
    EXPECT_EQ(driver.CheckHttp(), 1);
    EXPECT_EQ(driver._DownloadHtmlPara.UrlEncodeTpye, u"gbk");
    EXPECT_EQ(driver._DownloadHtmlPara.HtmlEncodeTpye, u"big5");
    EXPECT_EQ(driver._DownloadHtmlPara.SubmitType, 1);
    EXPECT_EQ(driver.SearchEngineType(), 7);
    EXPECT_EQ(driver._DownloadHtmlPara.GetCookieUrl, u"http://127.0.0.1:9/cookie");
    EXPECT_EQ(driver._SearchEngineInfo.ThreadCount, 20);
}

TEST(HttpSearchEngineDll, GetKeywordByKeywordInfoPassesBothWays) {
    RKeywordInfo keyword;
    keyword.Keyword = u"led";
    RHttpFilterInfo filter;
    filter.TitleBBH = u"shop";

    THttpSearchEngineDll config(Utf8ToText(kConfig.Path));
    EXPECT_EQ(config.GetKeywordByKeywordInfo(keyword, filter), u"q:led");
    EXPECT_EQ(filter.TitleBH, u"shop");
    EXPECT_EQ(filter.TitleBBH, u"");

    THttpSearchEngineDll minimal(Utf8ToText(kMinimal.Path));
    RHttpFilterInfo untouched;
    untouched.TitleBBH = u"shop";
    EXPECT_EQ(minimal.GetKeywordByKeywordInfo(keyword, untouched), u"");
    EXPECT_EQ(untouched.TitleBBH, u"shop");
}

TEST(HttpSearchEngineDll, AFileThatIsNotALibraryKeepsThePresets) {
    THttpSearchEngineDll driver(u"/nonexistent-folder/plugin.so");
    EXPECT_FALSE(driver.IsLoaded());
    EXPECT_EQ(driver._SearchEngineInfo.ThreadCount, 20);
    TStringList urls{u"kept"};
    driver.GetSearchHttps(urls, 0, 100, u"led");
    EXPECT_EQ(urls, TStringList{u"kept"});
    EXPECT_FALSE(driver.DecodeSearchPage(u"<html></html>").has_value());
}

TEST(HttpSearchEngineDll, GetSearchHttpsTriesToLoadOnceMore) {
    namespace fs = std::filesystem;
    const fs::path file =
        fs::temp_directory_path() / ("mercaro-late-plugin-" + std::to_string(::getpid()) + ".so");
    fs::remove(file);
    THttpSearchEngineDll driver(Utf8ToText(file.string()));
    ASSERT_FALSE(driver.IsLoaded());

    fs::copy_file(kMinimal.Path, file);
    // Workers decode concurrently, so decoding never loads.
    EXPECT_FALSE(driver.DecodeSearchPage(u"<html></html>").has_value());
    EXPECT_FALSE(driver.IsLoaded());

    TStringList urls;
    driver.GetSearchHttps(urls, 0, 100, u"led");
    EXPECT_TRUE(driver.IsLoaded());
    EXPECT_EQ(urls.size(), 3u);
    EXPECT_EQ(driver._SearchEngineInfo.ThreadCount, 20);
    fs::remove(file);
}

TEST(HttpSearchEngineDll, AppendsThePageAddressesToTheCallersList) {
    THttpSearchEngineDll driver(Utf8ToText(kMinimal.Path));
    TStringList urls{u"kept"};
    driver.GetSearchHttps(urls, 0, 100, u"led");
    ASSERT_EQ(urls.size(), 4u);
    EXPECT_EQ(urls[0], u"kept");
    EXPECT_TRUE(urls[3].ends_with(u"&b=80&p=led")) << TextToUtf8(urls[3]);
}

TEST(HttpSearchEngine, NamesAreCutTo254WidthUnits) {
    THttpSearchEngineDll driver(u"/nonexistent-folder/plugin.so");
    driver.SetKeywordName(std::u16string(300, u'a'));
    EXPECT_EQ(driver.KeywordName(), std::u16string(254, u'a'));
    driver.SetKeywordName(std::u16string(200, u'灯'));
    EXPECT_EQ(driver.KeywordName(), std::u16string(127, u'灯'));
    driver.SetSearchEngineName(std::u16string(300, u'b'));
    EXPECT_EQ(driver.SearchEngineName(), std::u16string(254, u'b'));
}

TEST(HttpSearchEngine, SearchStateHoldsOnlyZeroOrOne) {
    THttpSearchEngineDll driver(u"/nonexistent-folder/plugin.so");
    EXPECT_EQ(driver.SearchState(), 0);
    for (const auto& [value, state] : std::vector<std::pair<int32_t, int32_t>>{
             {1, 1}, {2, 0}, {1, 1}, {7, 0}, {-1, 0}, {0, 0}}) {
        driver.SetSearchState(value);
        EXPECT_EQ(driver.SearchState(), state) << value;
    }
}

}  // namespace
}  // namespace mercaro
