// A whole search request through TSearchRun: the jobs over the engines and keyword sets in
// order, what each job's end is called, a failed preparation or plug-in, and stops in either
// phase, against a fake engine on loopback with the test plug-ins. The test's thread is the
// owner: a queue target hands every message to the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchRun.h"
#include "tests/search/fake_engine.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TFakeEngine;

// Long enough for any run here; reaching it means the run never ended.
constexpr auto kRunDeadline = 15s;

RSearchEngineInfo Engine(std::u16string Code, std::u16string Name) {
    RSearchEngineInfo engine;
    engine.SearchEngineCode = std::move(Code);
    engine.SearchEngineName = std::move(Name);
    engine.SearchEngineFileName = engine.SearchEngineCode + u".dll";
    engine.TimeOut = 10;
    engine.SearchStartRecord = 0;
    engine.SearchEndRecord = 80;  // two pages
    engine.ThreadCount = 20;
    return engine;
}

std::u16string StatusName(TSearchRunStatus Status) {
    switch (Status) {
        case TSearchRunStatus::StartingSearch:
            return u"starting";
        case TSearchRunStatus::UpdatingSearchEngine:
            return u"updating";
        case TSearchRunStatus::Searching:
            return u"searching";
        case TSearchRunStatus::UpdateSearchEngineFailed:
            return u"update failed";
    }
    return u"?";
}

RKeywordInfo Keyword(std::u16string Text) {
    RKeywordTexts texts;
    texts.Keyword = std::move(Text);
    return ApplyKeywordTexts({}, texts);
}

class SearchRun : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.Start();
        // The hook keeps the library loaded, so the driver that loads it finds the setting.
        hook_ = TPluginLibrary::Load(TEST_PLUGIN_LIMIT5_PATH);
        ASSERT_NE(hook_, nullptr);
        const auto set = hook_->Export<void (*)(const char*)>("TestPluginSetEndpoint");
        ASSERT_NE(set, nullptr);
        set(engine_.BaseUrl().c_str());
        target_ = std::make_shared<TQueueMessageTarget>([this](TMessage& msg) {
            ASSERT_NE(run_, nullptr);
            EXPECT_TRUE(run_->HandleMessage(msg)) << "message " << msg.Msg;
        });
    }

    void TearDown() override {
        engine_.ReleaseRequests();
        target_->Close();
        run_.reset();
    }

    // Makes the run; Prepare defaults to the test plug-in for every engine.
    void MakeRun(TPreparePlugin prepare = {}) {
        if (!prepare) {
            prepare = [this](const RSearchEngineInfo& engine,
                             const std::function<void(TSearchRunStatus)>& status, std::stop_token) {
                status(TSearchRunStatus::UpdatingSearchEngine);
                const std::lock_guard lock(mutex_);
                prepared_.push_back(engine.SearchEngineCode);
                return RPluginPreparation{.PluginFile = Utf8ToText(TEST_PLUGIN_LIMIT5_PATH),
                                          .FailureReason = {}};
            };
        }
        RSearchRunEvents events;
        events.Status = [this](TSearchRunStatus status) { log_.emplace_back(StatusName(status)); };
        events.JobStarting = [this](const RSearchJobState& job) {
            log_.push_back(u"job " + job.SearchEngineInfo.SearchEngineCode + u" " +
                           job.KeywordInfo.Keyword);
        };
        events.PageTotal = [this](std::intptr_t pages) { pageTotals_.push_back(pages); };
        events.PageStarted = [this](std::intptr_t) { ++pagesStarted_; };
        events.Hit = [this](std::unique_ptr<RSearchRecord> hit) { hits_.push_back(*hit); };
        events.JobEnded = [this](const RSearchJobState& job) {
            ended_.push_back(job);
            if (job.End == TSearchJobEnd::Failed) {
                failed_.push_back(job);
            }
        };
        events.RunFinished = [this] {
            ++finished_;
            if (onFinished_) {
                onFinished_();
            }
        };
        events.Later = [this](std::function<void()> work) {
            ++laterCalls_;
            later_.push_back(std::move(work));
        };
        run_ = std::make_unique<TSearchRun>(target_, std::move(prepare), std::move(events));
    }

    // Handles messages until the run has finished, then runs the deferred work.
    bool RunUntilEnded() {
        const bool ended =
            target_->ProcessMessagesFor([this] { return finished_ > 0; }, kRunDeadline);
        RunLater();
        return ended;
    }
    void RunLater() {
        std::vector<std::function<void()>> work;
        work.swap(later_);
        for (auto& w : work) {
            w();
        }
    }

    TFakeEngine engine_;
    std::unique_ptr<TPluginLibrary> hook_;
    std::shared_ptr<TQueueMessageTarget> target_;
    std::unique_ptr<TSearchRun> run_;
    std::mutex mutex_;
    std::vector<std::u16string> prepared_;
    std::vector<std::u16string> log_;
    std::vector<std::intptr_t> pageTotals_;
    std::vector<RSearchRecord> hits_;
    std::vector<RSearchJobState> ended_;
    std::vector<RSearchJobState> failed_;
    std::vector<std::function<void()>> later_;
    std::function<void()> onFinished_;
    int finished_ = 0;
    int laterCalls_ = 0;
    int pagesStarted_ = 0;
};

TEST_F(SearchRun, RunsEveryKeywordOverEveryEngineInOrderAndSaysHowEachEnded) {
    engine_.SetHitsPerPage(3);
    MakeRun();
    // A blank keyword gives no pages, so its jobs end without hits.
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")},
                            {Keyword(u"led"), Keyword(u"   ")}));
    EXPECT_TRUE(run_->IsSearching());
    EXPECT_FALSE(run_->Start({Engine(u"E3", u"Three")}, {Keyword(u"x")})) << "one at a time";
    ASSERT_TRUE(RunUntilEnded());

    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(failed_.empty());
    EXPECT_FALSE(run_->IsBusy());
    EXPECT_EQ(prepared_, (std::vector<std::u16string>{u"E1", u"E2", u"E1", u"E2"}));
    const std::vector<std::u16string> oneJob{u"starting", u"updating", u"searching"};
    ASSERT_GE(log_.size(), 4u);
    EXPECT_EQ(log_[0], u"job E1 led");
    EXPECT_EQ(std::vector<std::u16string>(log_.begin() + 1, log_.begin() + 4), oneJob);
    EXPECT_EQ(log_.size(), 16u) << "four lines for each of four jobs";
    EXPECT_EQ(pageTotals_, (std::vector<std::intptr_t>{2, 2, 0, 0}));

    struct TExpected {
        const char16_t* Code;
        const char16_t* Keyword;
        TSearchJobEnd End;
        size_t Hits;
    };
    const TExpected expected[] = {{u"E1", u"led", TSearchJobEnd::Found, 6},
                                  {u"E2", u"led", TSearchJobEnd::Found, 6},
                                  {u"E1", u"   ", TSearchJobEnd::NoHits, 0},
                                  {u"E2", u"   ", TSearchJobEnd::NoHits, 0}};
    ASSERT_EQ(ended_.size(), 4u);
    ASSERT_EQ(run_->Jobs().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (const RSearchJobState& job : {ended_[i], run_->Jobs()[i]}) {
            EXPECT_EQ(job.SearchEngineInfo.SearchEngineCode, expected[i].Code);
            EXPECT_EQ(job.KeywordInfo.Keyword, TrimText(expected[i].Keyword));
            EXPECT_EQ(job.End, expected[i].End);
            EXPECT_EQ(job.Hits, expected[i].Hits);
            EXPECT_TRUE(job.Reason.empty());
        }
    }
    ASSERT_EQ(hits_.size(), 12u);
    EXPECT_EQ(hits_.front().SearchEngineCode, u"One") << "rows carry the engine's name";
    EXPECT_EQ(hits_.back().SearchEngineCode, u"Two");
    EXPECT_EQ(laterCalls_, 4) << "each finished driver goes after its handler";
}

// An engine that cannot run ends its own job with its reason; the run goes on with the next
// and finishes as every run does.
TEST_F(SearchRun, AJobThatCannotStartEndsWithItsReasonAndTheRunGoesOn) {
    struct TCase {
        const char* Name;
        RPluginPreparation Result;
        bool Throws;
        std::u16string Reason;
    };
    const TCase cases[] = {
        {"preparation failed",
         {.PluginFile = {}, .FailureReason = u"no file on the server"},
         false,
         u"no file on the server"},
        {"preparation threw", {}, true, u"catalogue unreachable"},
        {"no library",
         {.PluginFile = u"/nonexistent/mercaro-no-plugin.so", .FailureReason = {}},
         false,
         u"the search engine's plug-in cannot be loaded"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        failed_.clear();
        ended_.clear();
        finished_ = 0;
        log_.clear();
        MakeRun([&c](const RSearchEngineInfo& engine, const std::function<void(TSearchRunStatus)>&,
                     std::stop_token) {
            if (engine.SearchEngineCode != u"E1") {
                return RPluginPreparation{.PluginFile = Utf8ToText(TEST_PLUGIN_LIMIT5_PATH),
                                          .FailureReason = {}};
            }
            if (c.Throws) {
                throw std::runtime_error("catalogue unreachable");
            }
            return c.Result;
        });
        const size_t queries = engine_.Queries().size();
        ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")}, {Keyword(u"led")}));
        ASSERT_TRUE(RunUntilEnded());
        ASSERT_EQ(failed_.size(), 1u);
        EXPECT_EQ(failed_[0].SearchEngineInfo.SearchEngineCode, u"E1");
        EXPECT_EQ(failed_[0].Reason, c.Reason);
        ASSERT_EQ(ended_.size(), 2u);
        EXPECT_EQ(ended_[0].End, TSearchJobEnd::Failed);
        EXPECT_EQ(ended_[1].SearchEngineInfo.SearchEngineCode, u"E2");
        EXPECT_EQ(ended_[1].End, TSearchJobEnd::Found) << "the next engine still searched";
        EXPECT_EQ(finished_, 1) << "the run finishes as every run does";
        EXPECT_EQ(run_->PendingJobCount(), 0u);
        EXPECT_FALSE(run_->IsBusy());
        EXPECT_EQ(engine_.Queries().size(), queries + 2) << "only E2 asked for pages";
        // A preparation that failed says so before the next job starts.
        const bool prepared = c.Result.PluginFile.empty();
        EXPECT_EQ(std::count(log_.begin(), log_.end(), u"update failed"), prepared ? 1 : 0);
        run_.reset();
    }
}

TEST_F(SearchRun, ANewRunMayStartFromTheFinishOfARunWhoseLastJobFailed) {
    MakeRun([this](const RSearchEngineInfo& engine, const std::function<void(TSearchRunStatus)>&,
                   std::stop_token) {
        const std::lock_guard lock(mutex_);
        prepared_.push_back(engine.SearchEngineCode);
        return engine.SearchEngineCode == u"BAD"
                   ? RPluginPreparation{.PluginFile = {}, .FailureReason = u"no file"}
                   : RPluginPreparation{.PluginFile = Utf8ToText(TEST_PLUGIN_LIMIT5_PATH),
                                        .FailureReason = {}};
    });
    // The failure, and with it the run's finish, is reported inside the handler of the
    // preparation's end, while that thread still waits in its send: the next run's
    // preparation must not wait for it there.
    onFinished_ = [this] {
        onFinished_ = nullptr;
        EXPECT_TRUE(run_->Start({Engine(u"E1", u"One")}, {Keyword(u"led")}));
    };
    ASSERT_TRUE(run_->Start({Engine(u"BAD", u"Bad")}, {Keyword(u"led")}));
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return finished_ > 1; }, kRunDeadline));
    RunLater();
    EXPECT_EQ(prepared_, (std::vector<std::u16string>{u"BAD", u"E1"}));
    ASSERT_EQ(failed_.size(), 1u);
    ASSERT_EQ(run_->Jobs().size(), 1u);
    EXPECT_EQ(run_->Jobs()[0].End, TSearchJobEnd::Found);
}

// A preparation that checked an open file hands that file over: it is what the job loads,
// not whatever its path names by then (here nothing at all).
TEST_F(SearchRun, TheJobLoadsTheCheckedFileNotItsPath) {
    std::string error;
    const std::shared_ptr<const TPluginFile> checked =
        TPluginFile::Open(TEST_PLUGIN_LIMIT5_PATH, &error);
    ASSERT_NE(checked, nullptr) << error;
    MakeRun([&](const RSearchEngineInfo&, const std::function<void(TSearchRunStatus)>&,
                std::stop_token) {
        return RPluginPreparation{.PluginFile = Utf8ToText(TEST_PLUGIN_LIMIT5_PATH ".gone"),
                                  .FailureReason = {},
                                  .Checked = checked};
    });
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One")}, {Keyword(u"led")}));
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return finished_ > 0; }, kRunDeadline));
    RunLater();
    EXPECT_TRUE(failed_.empty());
    ASSERT_EQ(run_->Jobs().size(), 1u);
    EXPECT_EQ(run_->Jobs()[0].End, TSearchJobEnd::Found);
}

TEST_F(SearchRun, AStopWhileThePluginIsPreparedEndsThePreparationAtOnce) {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false;
    bool sawStop = false;
    MakeRun([&](const RSearchEngineInfo&, const std::function<void(TSearchRunStatus)>&,
                std::stop_token stop) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // A download that would take far longer than the test waits, unless stopped.
        changed.wait_for(lock, stop, 60s, [] { return false; });
        sawStop = stop.stop_requested();
        return RPluginPreparation{.PluginFile = {}, .FailureReason = u"stopped"};
    });
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")}, {Keyword(u"led")}));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kRunDeadline, [&] { return entered; }));
    }
    EXPECT_TRUE(run_->IsSearching());
    ASSERT_TRUE(run_->Stop());
    EXPECT_FALSE(run_->IsSearching());
    EXPECT_TRUE(run_->IsBusy()) << "until the preparation has said it ended";
    EXPECT_EQ(run_->PendingJobCount(), 0u);
    EXPECT_FALSE(run_->Stop()) << "nothing left to stop";

    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(failed_.empty()) << "a stopped preparation is no failure";
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_EQ(ended_[0].End, TSearchJobEnd::Stopped);
}

TEST_F(SearchRun, AStopWhileSearchingEndsTheJobAsStoppedWithTheHitsSoFar) {
    engine_.HoldRequests();
    MakeRun();
    ASSERT_FALSE(run_->Stop()) << "nothing runs yet";
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")}, {Keyword(u"led")}));
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return pagesStarted_ == 2; }, kRunDeadline));
    ASSERT_TRUE(engine_.WaitForRequests(2, kRunDeadline));
    ASSERT_TRUE(run_->Stop());
    EXPECT_FALSE(run_->IsSearching());
    EXPECT_FALSE(run_->Start({Engine(u"E3", u"Three")}, {Keyword(u"x")}))
        << "the stopped job still winds down";
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(finished_, 1);
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_EQ(ended_[0].End, TSearchJobEnd::Stopped);
    EXPECT_EQ(ended_[0].Hits, 0u);
    EXPECT_EQ(prepared_, std::vector<std::u16string>{u"E1"}) << "the queued engine never ran";

    // The next run starts afresh.
    engine_.ReleaseRequests();
    finished_ = 0;
    ended_.clear();
    ASSERT_TRUE(run_->Start({Engine(u"E2", u"Two")}, {Keyword(u"led")}));
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_EQ(run_->Jobs().size(), 1u);
    EXPECT_EQ(run_->Jobs()[0].End, TSearchJobEnd::Found);
}

// A pause holds the run where it is: a job started while paused asks for no page, and a job
// that ends while paused leaves the next one waiting; the end of the pause goes on from there,
// and a stop ends a held run as its last job would.
TEST_F(SearchRun, APauseHoldsTheNextPageAndTheNextJobUntilItEnds) {
    // Long enough for a page or a job that should not start to have started.
    constexpr auto kQuietSpell = 300ms;
    const auto searching = [this] {
        return std::ranges::count(log_, std::u16string(u"searching")) > 0;
    };
    MakeRun();
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")}, {Keyword(u"led")}));
    run_->SetPaused(true);
    EXPECT_TRUE(run_->Paused());
    ASSERT_TRUE(target_->ProcessMessagesFor(searching, kRunDeadline));
    EXPECT_FALSE(target_->ProcessMessagesFor([this] { return pagesStarted_ > 0; }, kQuietSpell))
        << "a job started while paused asks for no page";
    EXPECT_TRUE(engine_.Queries().empty());
    EXPECT_TRUE(run_->IsSearching());

    run_->SetPaused(false);
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return pagesStarted_ == 2; }, kRunDeadline));
    // Every page of the first job is out: it ends, and the second waits.
    run_->SetPaused(true);
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return ended_.size() == 1; }, kRunDeadline));
    RunLater();
    EXPECT_FALSE(target_->ProcessMessagesFor([this] { return ended_.size() > 1; }, kQuietSpell));
    EXPECT_EQ(prepared_, std::vector<std::u16string>{u"E1"});
    EXPECT_EQ(finished_, 0);
    EXPECT_TRUE(run_->IsSearching()) << "held, not over";
    EXPECT_FALSE(run_->Start({Engine(u"E3", u"Three")}, {Keyword(u"x")}));

    run_->SetPaused(false);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(finished_, 1);
    ASSERT_EQ(ended_.size(), 2u);
    EXPECT_EQ(ended_[0].End, TSearchJobEnd::Found);
    EXPECT_EQ(ended_[1].End, TSearchJobEnd::Found);
    EXPECT_FALSE(run_->Paused());

    // Held between jobs, a stop ends the run at once; the next run is not paused.
    finished_ = 0;
    ended_.clear();
    pagesStarted_ = 0;
    ASSERT_TRUE(run_->Start({Engine(u"E1", u"One"), Engine(u"E2", u"Two")}, {Keyword(u"led")}));
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return pagesStarted_ == 2; }, kRunDeadline));
    run_->SetPaused(true);
    ASSERT_TRUE(target_->ProcessMessagesFor([this] { return ended_.size() == 1; }, kRunDeadline));
    EXPECT_TRUE(run_->Stop());
    EXPECT_EQ(finished_, 1);
    EXPECT_FALSE(run_->IsBusy());
    EXPECT_FALSE(run_->Paused());
    RunLater();
    EXPECT_EQ(prepared_, (std::vector<std::u16string>{u"E1", u"E2", u"E1"}));
}

TEST(PageMaxSize, AcceptsOnlyAPositiveWholeNumberOfBytes) {
    struct TCase {
        std::u16string Text;
        std::optional<int64_t> Bytes;
    };
    const TCase cases[] = {
        {u"8388608", 8388608},  {u"1", 1},
        {u" 65536 ", 65536},    {u"17179869184", 17179869184LL},
        {u"", std::nullopt},    {u"0", std::nullopt},
        {u"-5", std::nullopt},  {u"8MB", std::nullopt},
        {u"1e6", std::nullopt}, {u"99999999999999999999", std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParsePageMaxSize(c.Text), c.Bytes) << TextToUtf8(c.Text);
    }
}

}  // namespace
}  // namespace mercaro
