// A harvest session driven from the receiving thread's own loop, as the screen drives it: Start,
// Pause, Continue and StopCrawl return at once, the crawl's messages come to HandleMessage on
// this thread, and the crawls that no longer run go to the reaper with their targets closed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "results/ut_HarvestSession.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using testing::TTestPage;
using testing::TTestWeb;

// Far beyond what a crawl of one loopback page takes, sanitizers included.
constexpr auto kBound = 30s;

// Handles Target's messages (its senders wait for this thread) until Web had Count requests;
// false past the bound.
bool RequestsArrive(TQueueMessageTarget& Target, TTestWeb& Web, size_t Count) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!Web.WaitForRequests(Count, 10ms)) {
        Target.ProcessPendingMessages();
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

class DrivenSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_.AddName("www.a.test", "127.0.0.1");
        web_.AddPage("www.a.test", "/", TTestPage{.Body = "info@a-corp.com", .Held = true});
        session_.Rows().AddRow(u"1", u"Acme", web_.HomePage16("www.a.test"));
        session_.Events.Finished = [this] {
            // Which crawl ended, and whether it was still the session's own.
            ends_.push_back(
                std::to_string(session_.DeliveringCrawl()) +
                (session_.CurrentCrawl() == session_.DeliveringCrawl() ? " itself" : " stopped"));
        };
    }

    void TearDown() override {
        // Let held pages go before the crawls are waited for.
        web_.ReleaseHeld();
    }

    uint64_t Start() {
        return session_.Start(
            RHarvestSettings{},
            [this](uint64_t Id) {
                auto target = std::make_shared<TQueueMessageTarget>(
                    [this, Id](TMessage& Msg) { session_.HandleMessage(Id, Msg); });
                targets_.push_back(target);
                return THarvestSession::RCrawlTarget{.Target = target,
                                                     .Close = [target] { target->Close(); }};
            },
            web_.Resolver());
    }

    bool RequestsArrive(uint64_t Id, size_t Count) {
        return mercaro::RequestsArrive(*targets_.at(Id - 1), web_, Count);
    }

    // Handles the messages of the target of crawl Id until Until holds; false past the bound.
    bool HandleUntil(uint64_t Id, const std::function<bool()>& Until) {
        return targets_.at(Id - 1)->ProcessMessagesFor(Until, kBound);
    }

    // Declared first: it goes last, after the session has waited for its crawls.
    TTestWeb web_;
    std::vector<std::shared_ptr<TQueueMessageTarget>> targets_;
    std::vector<std::string> ends_;
    THarvestSession session_;
};

TEST_F(DrivenSessionTest, PausesContinuesAndEndsByItselfWithoutBlockingTheReceiver) {
    EXPECT_FALSE(session_.Crawling());
    EXPECT_FALSE(session_.Pause());
    const uint64_t id = Start();
    EXPECT_EQ(id, 1U);
    EXPECT_EQ(session_.CurrentCrawl(), id);
    // Start returned while the page is held: the crawl runs on its own threads.
    EXPECT_TRUE(session_.Crawling());
    ASSERT_TRUE(RequestsArrive(id, 1));

    EXPECT_TRUE(session_.Pause());
    EXPECT_TRUE(session_.Paused());
    EXPECT_TRUE(session_.Crawling());
    EXPECT_FALSE(session_.Pause());
    EXPECT_TRUE(session_.Continue());
    EXPECT_FALSE(session_.Paused());
    EXPECT_FALSE(session_.Continue());

    web_.ReleaseHeld();
    ASSERT_TRUE(HandleUntil(id, [this] { return !ends_.empty(); }));
    EXPECT_THAT(ends_, ElementsAre("1 itself"));
    EXPECT_EQ(session_.DeliveringCrawl(), 0U);
    EXPECT_EQ(session_.Rows().Cell(TEmailGrid::kEMailsCol, 1), u"info@a-corp.com");
    EXPECT_EQ(session_.Rows().RowOutcome(1).End, TEmailGrid::TEnd::Done);

    // Ended by itself, it is retired like a stopped one; its target is closed.
    EXPECT_FALSE(session_.Crawling());
    session_.Retire();
    EXPECT_EQ(session_.CurrentCrawl(), 0U);
    EXPECT_TRUE(targets_[0]->IsClosed());
    session_.WaitRetired();
}

TEST_F(DrivenSessionTest, AStoppedCrawlStillReportsItsEndAndIsDisposedOfByItsId) {
    const uint64_t id = Start();
    ASSERT_TRUE(RequestsArrive(id, 1));
    session_.StopCrawl();
    EXPECT_FALSE(session_.Crawling());
    EXPECT_EQ(session_.CurrentCrawl(), 0U);
    EXPECT_FALSE(session_.Pause());
    ASSERT_TRUE(HandleUntil(id, [this] { return !ends_.empty(); }));
    EXPECT_THAT(ends_, ElementsAre("1 stopped"));
    EXPECT_FALSE(targets_[0]->IsClosed());
    session_.Dispose(id);
    EXPECT_TRUE(targets_[0]->IsClosed());
    session_.WaitRetired();
}

TEST_F(DrivenSessionTest, AStartStopsTheCrawlBeforeAndClosesItsTarget) {
    const uint64_t first = Start();
    ASSERT_TRUE(RequestsArrive(first, 1));
    const uint64_t second = Start();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(session_.CurrentCrawl(), second);
    // The first crawl's messages can no longer reach rows the second one crawls.
    EXPECT_TRUE(targets_[0]->IsClosed());
    ASSERT_TRUE(RequestsArrive(second, web_.Requests().size() + 1));
    web_.ReleaseHeld();
    ASSERT_TRUE(HandleUntil(second, [this] { return !ends_.empty(); }));
    EXPECT_THAT(ends_, ElementsAre("2 itself"));
}

// Going away, the session stops its crawl and waits for it: nothing is left sending.
TEST(DrivenSession, GoingAwayStopsAndWaitsForItsCrawl) {
    TTestWeb web;
    web.AddName("www.a.test", "127.0.0.1");
    web.AddPage("www.a.test", "/", TTestPage{.Body = "info@a-corp.com", .Held = true});
    std::shared_ptr<TQueueMessageTarget> target;
    {
        THarvestSession session;
        session.Rows().AddRow(u"1", u"Acme", web.HomePage16("www.a.test"));
        session.Start(
            RHarvestSettings{},
            [&](uint64_t /*Id*/) {
                target = std::make_shared<TQueueMessageTarget>([](TMessage&) {});
                return THarvestSession::RCrawlTarget{.Target = target,
                                                     .Close = [t = target] { t->Close(); }};
            },
            web.Resolver());
        ASSERT_TRUE(RequestsArrive(*target, web, 1));
    }
    EXPECT_TRUE(target->IsClosed());
    // Only this test holds the target now: the crawl that sent to it is gone.
    EXPECT_EQ(target.use_count(), 1);
}

}  // namespace
}  // namespace mercaro
