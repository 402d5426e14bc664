// The harvest coordinator against a small web on loopback: failed rows, the message
// protocol, the crawler pool, crawlers past their budget, stop and pause.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::TMessageLog;
using testing::TSeenMessage;
using testing::TTestPage;
using testing::TTestWeb;

constexpr auto kBound = 30s;  // a harvest that takes this long has hung

std::string SiteName(int i) {
    return "www.s" + std::to_string(i) + ".test";
}

class CoordinatorTest : public ::testing::Test {
protected:
    // Sites www.s0.test ... on addresses of their own.
    void AddSites(int Count) {
        for (int i = 0; i < Count; ++i) {
            web_.AddName(SiteName(i), "127.0.1." + std::to_string(i + 1));
        }
    }

    std::unique_ptr<ThreadSearchEmailMain> MakeHarvest(const std::vector<std::string>& HomePages,
                                                       int32_t MaxThreads) {
        auto harvest = std::make_unique<ThreadSearchEmailMain>();
        harvest->TimeOut = 10;
        harvest->MaxThreadCount = MaxThreads;
        harvest->SearchLevelCount = 1;
        harvest->SearchMaxPageCount = 60;
        // The pages pinned here are the classic crawl's, page for page.
        harvest->ClassicCrawl = true;
        harvest->CustomerList = std::make_unique<TCustomerList>();
        int32_t row = 0;
        for (const std::string& homePage : HomePages) {
            RCustomerRecord record;
            record.Row = ++row;
            record.CustomerCode = IntToText(row);
            record.HomePage = Utf8ToText(homePage);
            harvest->CustomerList->push_back(record);
        }
        harvest->Target = log_.Target();
        harvest->Resolver = web_.Resolver();
        return harvest;
    }

    std::vector<THarvestRowState> States(int32_t Row) const { return log_.States(Row); }
    std::vector<intptr_t> RowCounts() const {
        std::vector<intptr_t> counts;
        for (const TSeenMessage& m : log_.Messages()) {
            if (m.Msg == WM_EMAIL_CUSTOMER_COUNT) {
                counts.push_back(m.LParam);
            }
        }
        return counts;
    }
    // The finish message is the last one and comes once.
    void ExpectFinishedLast() const {
        const auto messages = log_.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().Msg, WM_EMAIL_FINISHED);
        EXPECT_EQ(log_.Count(WM_EMAIL_FINISHED), 1u);
    }

    TTestWeb web_;
    TMessageLog log_;
};

// An address that names no host to crawl fails as a bad address without a lookup, neither
// asked for nor fetched ahead; a host name is looked up and fails when it has no address.
TEST_F(CoordinatorTest, RowsWithoutAResolvableSiteFailWithoutACrawler) {
    const std::vector<std::string> homePages = {"",
                                                "   ",
                                                "ftp://www.s1.test/",
                                                "not a url",
                                                "mailto:info@s2.test",
                                                "http://a..b/",
                                                web_.HomePage("www.gone.test")};
    auto harvest = MakeHarvest(homePages, 30);
    std::mutex asked;
    std::vector<std::string> resolved;
    std::vector<std::string> prefetched;
    harvest->Resolver = THostResolver(
        [&](std::u16string_view Host) {
            const std::lock_guard lock(asked);
            resolved.push_back(TextToUtf8(Host));
            return std::u16string();
        },
        [&](std::u16string_view Host) {
            const std::lock_guard lock(asked);
            prefetched.push_back(TextToUtf8(Host));
        });
    harvest->Start();
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
    harvest->WaitFor();

    const auto messages = log_.Messages();
    const auto rows = static_cast<int32_t>(homePages.size());
    ASSERT_EQ(messages.size(), 2 * homePages.size() + 1);
    for (int32_t row = 1; row <= rows; ++row) {
        SCOPED_TRACE(homePages[static_cast<size_t>(row - 1)]);
        const auto index = 2 * static_cast<size_t>(row - 1);
        const TSeenMessage& cell = messages[index];
        const TSeenMessage& count = messages[index + 1];
        ASSERT_EQ(cell.Msg, WM_EMAIL_GRID_CELL);
        ASSERT_NE(cell.As<RHarvestRowState>(), nullptr);
        const THttpFailure failure =
            row < rows ? THttpFailure::BadAddress : THttpFailure::NameNotFound;
        EXPECT_EQ(*cell.As<RHarvestRowState>(), RowState(row, THarvestRowState::Failed, failure));
        EXPECT_EQ(count.Msg, WM_EMAIL_CUSTOMER_COUNT);
        EXPECT_EQ(count.LParam, row);
        EXPECT_EQ(count.WParam, 0);
    }
    EXPECT_EQ(messages.back().Msg, WM_EMAIL_FINISHED);
    EXPECT_TRUE(web_.Requests().empty());
    EXPECT_THAT(resolved, ElementsAre("www.gone.test"));
    EXPECT_THAT(prefetched, ElementsAre("www.gone.test"));
    EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchIdle);
}

TEST_F(CoordinatorTest, WithoutACustomerListEndsAtOnceAndSilently) {
    ThreadSearchEmailMain harvest;
    harvest.MaxThreadCount = 1;
    harvest.Target = log_.Target();
    harvest.Start();
    harvest.WaitFor();
    EXPECT_TRUE(harvest.Finished());
    EXPECT_TRUE(log_.Messages().empty());
}

// The screen's receiver: a queue handled on the test thread, as the GUI thread does.
TEST_F(CoordinatorTest, ReportsEveryRowItsAddressesAndTheEndToAQueueReceiver) {
    AddSites(2);
    web_.AddPage(SiteName(0), "/", "one@s0-corp.com <a href=\"b.html\"></a>");
    web_.AddPage(SiteName(0), "/b.html", "two@s0-corp.com");
    web_.AddPage(SiteName(1), "/", "three@s1-corp.com");

    std::vector<TSeenMessage> seen;
    bool finished = false;
    const auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        TSeenMessage m{.Msg = msg.Msg, .WParam = msg.WParam, .LParam = msg.LParam, .Event = {}};
        m.Event = TakeHarvestEvent(msg);
        finished = finished || msg.Msg == WM_EMAIL_FINISHED;
        seen.push_back(std::move(m));
    });
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0)), "", web_.HomePage(SiteName(1))}, 1);
    harvest->Target = target;
    harvest->Start();
    ASSERT_TRUE(target->ProcessMessagesFor([&] { return finished; }, kBound));
    harvest->WaitFor();
    EXPECT_EQ(target->PendingCount(), 0u);

    std::vector<intptr_t> counts;
    std::vector<std::pair<int32_t, THarvestRowState>> states;
    std::vector<std::u16string> emails[4];
    size_t addresses = 0;
    for (const TSeenMessage& m : seen) {
        EXPECT_EQ(m.WParam, 0);
        if (m.Msg == WM_EMAIL_CUSTOMER_COUNT) {
            counts.push_back(m.LParam);
        } else if (m.Msg == WM_EMAIL_COUNT) {
            ++addresses;
            ASSERT_NE(m.As<RHarvestAddress>(), nullptr);
            emails[m.As<RHarvestAddress>()->Row].push_back(m.As<RHarvestAddress>()->Address);
        } else if (const auto* state = m.As<RHarvestRowState>()) {
            states.emplace_back(state->Row, state->State);
        }
    }
    EXPECT_EQ(seen.back().Msg, WM_EMAIL_FINISHED);
    EXPECT_THAT(counts, ElementsAre(1, 2, 3));
    // The failed row needs no crawler, so it may come while the first row is crawled; with
    // a pool of one the third row starts only after the first has ended.
    using enum THarvestRowState;
    const auto position = [&](int32_t row, THarvestRowState state) {
        return std::find(states.begin(), states.end(), std::pair{row, state}) - states.begin();
    };
    EXPECT_EQ(states.size(), 5u);
    EXPECT_LT(position(1, Extracting), position(1, Finished));
    EXPECT_LT(position(1, Finished), position(3, Extracting));
    EXPECT_LT(position(3, Extracting), position(3, Finished));
    EXPECT_LT(position(2, Failed), static_cast<ptrdiff_t>(states.size()));
    EXPECT_THAT(emails[1], ElementsAre(u"one@s0-corp.com", u"two@s0-corp.com"));
    EXPECT_THAT(emails[3], ElementsAre(u"three@s1-corp.com"));
    EXPECT_EQ(addresses, 3u);
    // One lookup of a site's name and one connection to it, however many pages it has.
    EXPECT_EQ(web_.ResolverCalls(SiteName(0)), 1);
    EXPECT_EQ(web_.Connections(SiteName(0)), 1u);
}

TEST_F(CoordinatorTest, NeverRunsMoreCrawlersThanThePool) {
    constexpr int kSites = 10;
    constexpr int kPool = 3;
    AddSites(kSites);
    std::vector<std::string> homePages;
    for (int i = 0; i < kSites; ++i) {
        // The first pages answer only once the whole pool is fetching at once.
        web_.AddPage(SiteName(i), "/",
                     TTestPage{.Body = "x@s-corp.com", .WaitForInFlight = i < kPool ? kPool : 0});
        homePages.push_back(web_.HomePage(SiteName(i)));
    }
    auto harvest = MakeHarvest(homePages, kPool);
    harvest->Start();
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
    harvest->WaitFor();

    EXPECT_EQ(web_.MaxInFlight(), kPool);
    int running = 0;
    int most = 0;
    for (const TSeenMessage& m : log_.Messages()) {
        if (const auto* state = m.As<RHarvestRowState>()) {
            running += state->State == THarvestRowState::Extracting ? 1 : -1;
            most = std::max(most, running);
            EXPECT_LE(running, kPool);
        }
    }
    EXPECT_EQ(most, kPool);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(RowCounts().size(), static_cast<size_t>(kSites));
    EXPECT_EQ(log_.Count(WM_EMAIL_COUNT), static_cast<size_t>(kSites));
    ExpectFinishedLast();
}

// A pool of none crawls one site at a time instead of waiting for a free slot for ever.
TEST_F(CoordinatorTest, APoolOfNoneStillCrawlsEverySite) {
    AddSites(2);
    web_.AddPage(SiteName(0), "/", "a@s0-corp.com");
    web_.AddPage(SiteName(1), "/", "b@s1-corp.com");
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0)), web_.HomePage(SiteName(1))}, 0);
    harvest->Start();
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
    harvest->WaitFor();
    using enum THarvestRowState;
    EXPECT_THAT(States(1), ElementsAre(Extracting, Finished));
    EXPECT_THAT(States(2), ElementsAre(Extracting, Finished));
    EXPECT_EQ(web_.MaxInFlight(), 1);
}

TEST_F(CoordinatorTest, StopsACrawlerPastItsBudgetWithoutWaitingForItsDownload) {
    AddSites(2);
    web_.AddPage(SiteName(0), "/", TTestPage{.Body = "never", .Held = true});
    web_.AddPage(SiteName(1), "/", "late@s1-corp.com");
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0)), web_.HomePage(SiteName(1))}, 1);
    harvest->TimeOut = 60;  // the download alone would hold the crawler for 65 s
    harvest->CrawlBudget = 1s;
    harvest->Start();

    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, 20s));
    harvest->WaitFor();
    EXPECT_THAT(States(1), ElementsAre(THarvestRowState::Extracting, THarvestRowState::Finished));
    EXPECT_THAT(States(2), ElementsAre(THarvestRowState::Extracting, THarvestRowState::Finished));
    EXPECT_THAT(log_.Addresses(2), ElementsAre(u"late@s1-corp.com"));
    ExpectFinishedLast();
}

TEST_F(CoordinatorTest, StopEndsTheHarvestWithoutWaitingForDownloads) {
    struct TCase {
        const char* Name;
        int32_t Pool;
        std::vector<intptr_t> Counts;  // rows counted before the stop
    };
    // With a pool of 2 the third row waits for a slot when the stop comes (the row walk);
    // with a pool of 5 all rows have started (the drain).
    const std::vector<TCase> cases = {{"row walk", 2, {1, 2}}, {"drain", 5, {1, 2, 3}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestWeb web;
        TMessageLog log;
        std::vector<std::string> homePages;
        for (int i = 0; i < 3; ++i) {
            web.AddName(SiteName(i), "127.0.1." + std::to_string(i + 1));
            web.AddPage(SiteName(i), "/", TTestPage{.Body = "never", .Held = true});
            homePages.push_back(web.HomePage(SiteName(i)));
        }
        auto harvest = MakeHarvest(homePages, c.Pool);
        harvest->TimeOut = 60;
        harvest->Target = log.Target();
        harvest->Resolver = web.Resolver();
        harvest->Start();
        ASSERT_TRUE(web.WaitForRequests(std::min<size_t>(3, static_cast<size_t>(c.Pool)), kBound));

        harvest->Stop();
        EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchIdle);
        ASSERT_TRUE(log.WaitFor(WM_EMAIL_FINISHED, 20s));
        harvest->WaitFor();

        std::vector<intptr_t> counts;
        for (const TSeenMessage& m : log.Messages()) {
            if (m.Msg == WM_EMAIL_CUSTOMER_COUNT) {
                counts.push_back(m.LParam);
            }
        }
        EXPECT_EQ(counts, c.Counts);
        // Every crawler that started has ended before the finish message, which is last.
        for (int32_t row = 1; row <= static_cast<int32_t>(c.Counts.size()); ++row) {
            EXPECT_THAT(log.States(row),
                        ElementsAre(THarvestRowState::Extracting, THarvestRowState::Finished));
        }
        EXPECT_EQ(log.Messages().back().Msg, WM_EMAIL_FINISHED);
        EXPECT_EQ(log.Count(WM_EMAIL_FINISHED), 1u);
    }
}

TEST_F(CoordinatorTest, PauseHoldsTheHarvestUntilResumed) {
    AddSites(2);
    web_.AddPage(SiteName(0), "/",
                 TTestPage{.Body = "a@s0-corp.com <a href=\"b.html\"></a>", .Held = true});
    web_.AddPage(SiteName(0), "/b.html", "b@s0-corp.com");
    web_.AddPage(SiteName(1), "/", "c@s1-corp.com <a href=\"c.html\"></a>");
    web_.AddPage(SiteName(1), "/c.html", "c");
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0)), web_.HomePage(SiteName(1))}, 1);
    harvest->Start();
    ASSERT_TRUE(web_.WaitForRequests(1, kBound));

    harvest->Pause();
    EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchPaused);
    web_.ReleaseHeld();
    // The page in flight arrives; nothing of it is reported, no link followed, no row started.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(web_.Requests().size(), 1u);
    EXPECT_EQ(log_.Count(WM_EMAIL_COUNT), 0u);
    EXPECT_EQ(harvest->CrawlerCount(), 1u);

    harvest->Resume();
    EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchRunning);
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
    harvest->WaitFor();
    EXPECT_THAT(web_.Targets(SiteName(0)), ElementsAre("/", "/b.html"));
    EXPECT_THAT(web_.Targets(SiteName(1)), ElementsAre("/", "/c.html"));
    EXPECT_EQ(log_.Count(WM_EMAIL_COUNT), 3u);
    EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchIdle);
    ExpectFinishedLast();
}

TEST_F(CoordinatorTest, AStopEndsAPausedHarvest) {
    AddSites(2);
    web_.AddPage(SiteName(0), "/",
                 TTestPage{.Body = "a@s0-corp.com <a href=\"b.html\"></a>", .Held = true});
    web_.AddPage(SiteName(0), "/b.html", "b");
    web_.AddPage(SiteName(1), "/", "c");
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0)), web_.HomePage(SiteName(1))}, 1);
    harvest->Pause();  // not running yet: no effect
    EXPECT_EQ(harvest->SearchStat(), ThreadSearchEmailMain::kSearchIdle);
    harvest->Start();
    ASSERT_TRUE(web_.WaitForRequests(1, kBound));
    harvest->Pause();
    web_.ReleaseHeld();
    harvest->Stop();
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
    harvest->WaitFor();
    ExpectFinishedLast();
    EXPECT_THAT(web_.Targets(SiteName(0)), ElementsAre("/"));
    EXPECT_TRUE(web_.Targets(SiteName(1)).empty());
}

TEST_F(CoordinatorTest, DestroyingARunningHarvestStopsItsCrawlers) {
    AddSites(1);
    web_.AddPage(SiteName(0), "/", TTestPage{.Body = "never", .Held = true});
    auto harvest = MakeHarvest({web_.HomePage(SiteName(0))}, 1);
    harvest->TimeOut = 60;
    harvest->Start();
    ASSERT_TRUE(web_.WaitForRequests(1, kBound));

    harvest.reset();

    EXPECT_THAT(States(1), ElementsAre(THarvestRowState::Extracting, THarvestRowState::Finished));
    ExpectFinishedLast();
}

}  // namespace
}  // namespace mercaro
