// The team mode as a team runs it: a stream server and a database server from the
// distribution, the demo web, and separate mercaro processes for enqueue, the workers, the
// export and the single-machine harvest the team's result is held against.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "team/ut_TeamQueue.h"
#include "team/ut_TeamStore.h"
#include "tests/support/scratch_dir.h"
#include "tests/team/team_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::TChild;
using mercaro::testing::TDemoWeb;
using mercaro::testing::TPostgresServer;
using mercaro::testing::TRedisServer;
using mercaro::testing::TScratchDir;
using ::testing::HasSubstr;

constexpr char kQueueName[] = "spring";

class TeamRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = mercaro::testing::MissingServerPrograms();
        if (!missing.empty()) {
            GTEST_SKIP() << "the team tests need the server programs: " << missing;
        }
        redis_ = std::make_unique<TRedisServer>(dir_.Path() / "redis");
        redis_->Start();
        postgres_ = std::make_unique<TPostgresServer>(dir_.Path());
        postgres_->Start();
    }

    // Sites of the demo web, written as harvest's and enqueue's input.
    void MakeWeb(int Sites) {
        web_ = std::make_unique<TDemoWeb>(dir_.Path(), Sites);
        sites_ = dir_.Write("sites.txt", web_->SiteList()).string();
    }

    std::vector<std::string> Env() const {
        return {"PATH=/usr/bin:/bin", "LC_ALL=C", "MERCARO_RESOLVE=" + web_->HostsFile().string()};
    }

    // mercaro with these arguments, run to its end; its exit code, its output in Output.
    int Mercaro(std::vector<std::string> Args, std::string& Output, const std::string& Log) {
        Args.insert(Args.begin(), MERCARO_PATH);
        const fs::path out = dir_.File(Log + ".out");
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + out.string()};
        argv.insert(argv.end(), Args.begin(), Args.end());
        TChild child(argv, Env(), dir_.File(Log + ".log"));
        const std::optional<int> code = child.Wait(120s);
        Output = ReadFileBytes(out);
        return code.value_or(-1000);
    }

    // What one `mercaro harvest` of the same sites writes.
    std::string LocalHarvest() {
        std::string out;
        EXPECT_EQ(Mercaro({"harvest", "--threads", "8", sites_}, out, "harvest"), 0)
            << ReadFileBytes(dir_.File("harvest.log"));
        return out;
    }

    void Enqueue() {
        std::string out;
        ASSERT_EQ(Mercaro({"enqueue", "--queue", redis_->Url(kQueueName), sites_}, out, "enqueue"),
                  0)
            << ReadFileBytes(dir_.File("enqueue.log"));
    }

    // A worker of the queue and the store; Options ("--name", "value" pairs) replace the
    // defaults of the same name or come on top.
    std::unique_ptr<TChild> Worker(const std::string& Name,
                                   const std::vector<std::string>& Options = {}) {
        std::vector<std::pair<std::string, std::string>> options = {
            {"--queue", redis_->Url(kQueueName)},
            {"--store", postgres_->Uri()},
            {"--consumer", Name},
            {"--exit-when-idle", "3"},
            {"--threads", "4"}};
        for (size_t i = 0; i + 1 < Options.size(); i += 2) {
            const auto same = std::find_if(options.begin(), options.end(), [&](const auto& Option) {
                return Option.first == Options[i];
            });
            if (same != options.end()) {
                same->second = Options[i + 1];
            } else {
                options.emplace_back(Options[i], Options[i + 1]);
            }
        }
        std::vector<std::string> argv = {MERCARO_PATH, "worker"};
        for (const auto& [option, value] : options) {
            argv.push_back(option);
            argv.push_back(value);
        }
        return std::make_unique<TChild>(argv, Env(), dir_.File(Name + ".log"));
    }

    static void ExpectEnds(TChild& Worker, int Code) {
        EXPECT_EQ(Worker.Wait(120s), Code) << Worker.Log();
    }

    std::string Export() {
        std::string out;
        EXPECT_EQ(Mercaro({"export", "--store", postgres_->Uri(), "--queue-name", kQueueName}, out,
                          "export"),
                  0)
            << ReadFileBytes(dir_.File("export.log"));
        return out;
    }

    int64_t Pending() {
        mercaro::team::RQueueSettings settings;
        settings.Address = mercaro::team::ParseQueueUrl(redis_->Url(kQueueName));
        settings.GiveUpAfter = 10s;
        mercaro::team::TSiteQueue queue(std::move(settings));
        return queue.PendingCount();
    }

    bool StoredFinished() {
        mercaro::team::TTeamStore store(postgres_->Uri());
        return store.ReadHarvest(kQueueName).Finished;
    }

    TScratchDir dir_{"mercaro-team"};
    std::unique_ptr<TRedisServer> redis_;
    std::unique_ptr<TPostgresServer> postgres_;
    std::unique_ptr<TDemoWeb> web_;
    std::string sites_;
};

// Three workers share the sites; the store then holds what one machine finds, site for site
// and address for address, in the input's order, and the harvest is marked finished.
TEST_F(TeamRunTest, ThreeWorkersFindWhatOneHarvestFinds) {
    MakeWeb(12);
    const std::string expected = LocalHarvest();
    ASSERT_THAT(expected, HasSubstr("@"));
    Enqueue();
    std::vector<std::unique_ptr<TChild>> workers;
    for (const char* name : {"w1", "w2", "w3"}) {
        workers.push_back(Worker(name));
    }
    for (auto& worker : workers) {
        ExpectEnds(*worker, 0);
    }
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
    EXPECT_TRUE(StoredFinished());
    // Enqueued again, the sites are crawled again and stored once.
    Enqueue();
    auto again = Worker("w4");
    ExpectEnds(*again, 0);
    EXPECT_EQ(Export(), expected);
}

// A worker killed in the middle of its sites leaves them pending; the others take them over
// once they have been idle for the claim time, and nothing is lost or stored twice.
TEST_F(TeamRunTest, SitesOfAKilledWorkerAreFinishedByTheOthers) {
    MakeWeb(9);
    const std::string expected = LocalHarvest();
    Enqueue();
    // Slowed down, so that it is still in the middle of its sites when it is killed.
    auto doomed = Worker("doomed", {"--claim-idle", "1000", "--host-delay", "400"});
    ASSERT_TRUE(doomed->WaitForLog(": stored ", 60s) || Pending() > 0) << doomed->Log();
    ASSERT_GT(Pending(), 0);
    doomed->Signal(SIGKILL);
    ExpectEnds(*doomed, -SIGKILL);
    auto first = Worker("w1", {"--claim-idle", "1000"});
    auto second = Worker("w2", {"--claim-idle", "1000"});
    ExpectEnds(*first, 0);
    ExpectEnds(*second, 0);
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
}

// The stream server restarts in the middle of the run, from its append-only file: the workers
// see it go, connect again and finish every site.
TEST_F(TeamRunTest, WorkersGoOnAfterTheQueueServerRestarts) {
    MakeWeb(8);
    const std::string expected = LocalHarvest();
    Enqueue();
    auto first = Worker("w1", {"--threads", "2", "--host-delay", "200"});
    auto second = Worker("w2", {"--threads", "2", "--host-delay", "200"});
    ASSERT_TRUE(first->WaitForLog(": stored ", 60s) || second->WaitForLog(": stored ", 1s));
    redis_->Stop();
    std::this_thread::sleep_for(1500ms);
    redis_->Start();
    ExpectEnds(*first, 0);
    ExpectEnds(*second, 0);
    EXPECT_THAT(first->Log() + second->Log(), HasSubstr("not reachable"));
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
}

// With the database server gone a worker keeps its sites pending, says so and tries again
// with growing pauses; once the server is back it stores them and acknowledges them.
TEST_F(TeamRunTest, AWorkerHoldsItsSitesWhileTheStoreIsAway) {
    MakeWeb(3);
    const std::string expected = LocalHarvest();
    auto worker = Worker("w1", {"--exit-when-idle", "2"});
    ASSERT_TRUE(worker->WaitForLog("waiting for sites", 60s)) << worker->Log();
    postgres_->Stop();
    Enqueue();
    ASSERT_TRUE(worker->WaitForLog("trying again in 500 ms", 60s)) << worker->Log();
    // The worker took one site or more (the first read may wake on the first site queued).
    EXPECT_GT(Pending(), 0);
    EXPECT_THAT(worker->Log(), HasSubstr("trying again in 250 ms"));
    EXPECT_THAT(worker->Log(), ::testing::Not(HasSubstr(": stored ")));
    postgres_->Start();
    ExpectEnds(*worker, 0);
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
}

}  // namespace
