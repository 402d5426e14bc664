// The team mode as a team runs it: a stream server and a database server from the
// distribution, the demo web, and separate mercaro processes for enqueue, the workers, the
// export and the single-machine harvest the team's result is held against.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "team/ut_TeamQueue.h"
#include "team/ut_TeamStore.h"
#include "tests/support/scratch_dir.h"
#include "tests/team/team_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mercaro::testing::LoggedStart;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::TChildProcess;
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
        const mercaro::testing::RChildRun run =
            mercaro::testing::RunChild({.Argv = std::move(Args),
                                        .Env = Env(),
                                        .Stdout = out,
                                        .Stderr = dir_.File(Log + ".log")});
        Output = run.Out;
        return run.Code;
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
    std::unique_ptr<TChildProcess> Worker(const std::string& Name,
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
        return std::make_unique<TChildProcess>(LoggedStart(argv, Env(), dir_.File(Name + ".log")));
    }

    static void ExpectEnds(TChildProcess& Worker, int Code) {
        EXPECT_EQ(Worker.Wait(120s), Code) << Worker.Out();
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
    std::vector<std::unique_ptr<TChildProcess>> workers;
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
    // Killed once it holds sites, in the middle of their crawl (each takes seconds).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Pending() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_GT(Pending(), 0) << doomed->Out();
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
    ASSERT_TRUE(first->WaitForOutput(": stored ", 60s) || second->WaitForOutput(": stored ", 1s));
    redis_->Stop();
    std::this_thread::sleep_for(1500ms);
    redis_->Start();
    ExpectEnds(*first, 0);
    ExpectEnds(*second, 0);
    EXPECT_THAT(first->Out() + second->Out(), HasSubstr("not reachable"));
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
}

// With the database server gone a worker keeps its sites pending, says so and tries again
// with growing pauses; once the server is back it stores them and acknowledges them.
TEST_F(TeamRunTest, AWorkerHoldsItsSitesWhileTheStoreIsAway) {
    MakeWeb(3);
    const std::string expected = LocalHarvest();
    auto worker = Worker("w1", {"--exit-when-idle", "2"});
    ASSERT_TRUE(worker->WaitForOutput("waiting for sites", 60s)) << worker->Out();
    postgres_->Stop();
    Enqueue();
    ASSERT_TRUE(worker->WaitForOutput("trying again in 500 ms", 60s)) << worker->Out();
    // The worker took one site or more (the first read may wake on the first site queued).
    EXPECT_GT(Pending(), 0);
    EXPECT_THAT(worker->Out(), HasSubstr("trying again in 250 ms"));
    EXPECT_THAT(worker->Out(), ::testing::Not(HasSubstr(": stored ")));
    postgres_->Start();
    ExpectEnds(*worker, 0);
    EXPECT_EQ(Export(), expected);
    EXPECT_EQ(Pending(), 0);
}

}  // namespace

namespace {

using mercaro::store::RStoredAddress;
using mercaro::store::RStoredSite;

// The store alone, against a database server of its own.
class TeamStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = mercaro::testing::MissingServerPrograms();
        if (!missing.empty()) {
            GTEST_SKIP() << "the store tests need the server programs: " << missing;
        }
        postgres_ = std::make_unique<TPostgresServer>(dir_.Path());
        postgres_->Start();
    }

    // Runs statements with libpq directly, as another program would have left the database.
    void Sql(const std::string& Statements) const {
        PGconn* connection = PQconnectdb(postgres_->Uri().c_str());
        PGresult* result = PQexec(connection, Statements.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
        PQclear(result);
        PQfinish(connection);
    }

    static RStoredAddress Address(const char16_t* Text, const char16_t* Page) {
        return {.Address = Text, .Page = Page};
    }

    TScratchDir dir_{"mercaro-team-store"};
    std::unique_ptr<TPostgresServer> postgres_;
};

// A site written again (a second worker, a lost acknowledgement) replaces its state, keeps the
// addresses it had in their order and adds only the new ones after them; sites come back in
// queue order, whatever order they were stored in.
TEST_F(TeamStoreTest, ASiteWrittenAgainAddsNothingTwice) {
    mercaro::team::TTeamStore store(postgres_->Uri());
    RStoredSite beta{.Site = u"http://beta.test",
                     .Website = u"beta.test",
                     .Company = u"Beta",
                     .State = u"no address",
                     .Reason = u"",
                     .Position = 2,
                     .Addresses = {}};
    RStoredSite acme{.Site = u"http://acme.test",
                     .Website = u"ACME.test/",
                     .Company = u"Acme 株式会社",
                     .State = u"time-out",
                     .Reason = u"page took too long",
                     .Position = 1,
                     .Addresses = {Address(u"info@acme.test", u"http://acme.test/"),
                                   Address(u"sales@acme.test", u"http://acme.test/c")}};
    store.CommitSite("h", beta);
    store.CommitSite("h", acme);
    acme.State = u"done";
    acme.Reason = u"";
    acme.Addresses = {Address(u"sales@acme.test", u"http://acme.test/other"),
                      Address(u"hr@acme.test", u"http://acme.test/jobs"),
                      Address(u"info@acme.test", u"http://acme.test/")};
    store.CommitSite("h", acme);
    store.CommitSite("other", beta);

    const mercaro::store::RStoredHarvest harvest = store.ReadHarvest("h");
    EXPECT_EQ(harvest.Name, u"h");
    EXPECT_FALSE(harvest.Finished);
    ASSERT_EQ(harvest.Sites.size(), 2U);
    const RStoredSite& first = harvest.Sites[0];
    EXPECT_EQ(first.Site, u"http://acme.test");
    EXPECT_EQ(first.Website, u"ACME.test/");
    EXPECT_EQ(first.Company, u"Acme 株式会社");
    EXPECT_EQ(first.State, u"done");
    EXPECT_EQ(first.Reason, u"");
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> pages;
    for (const RStoredAddress& address : first.Addresses) {
        addresses.push_back(address.Address);
        pages.push_back(address.Page);
    }
    EXPECT_EQ(addresses, (std::vector<std::u16string>{u"info@acme.test", u"sales@acme.test",
                                                      u"hr@acme.test"}));
    // The first page an address was found on stays.
    EXPECT_EQ(pages[1], u"http://acme.test/c");
    EXPECT_EQ(harvest.Sites[1].State, u"no address");
    EXPECT_TRUE(harvest.Sites[1].Addresses.empty());

    store.MarkFinished("h");
    EXPECT_TRUE(store.ReadHarvest("h").Finished);
    EXPECT_FALSE(store.ReadHarvest("other").Finished);
    // Another site: the harvest goes on.
    store.CommitSite("h", RStoredSite{.Site = u"http://gamma.test",
                                      .Website = u"gamma.test",
                                      .Company = u"",
                                      .State = u"done",
                                      .Reason = u"",
                                      .Position = 3,
                                      .Addresses = {}});
    EXPECT_FALSE(store.ReadHarvest("h").Finished);
    EXPECT_THROW(store.ReadHarvest("missing"), mercaro::team::ETeamError);
}

// A store of version 1 gets the labels of every address it holds; one of a version this program
// does not know is refused rather than written into.
TEST_F(TeamStoreTest, OlderSchemaIsMigratedNewerRefused) {
    Sql("CREATE TABLE schema_version(version INTEGER NOT NULL);"
        "INSERT INTO schema_version VALUES (1);"
        "CREATE TABLE harvest(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
        " name TEXT UNIQUE, started_at TEXT NOT NULL, finished_at TEXT);"
        "CREATE TABLE harvest_site(harvest_id BIGINT NOT NULL REFERENCES harvest(id),"
        " site TEXT NOT NULL, website TEXT NOT NULL, company TEXT NOT NULL DEFAULT '',"
        " position INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'pending',"
        " reason TEXT NOT NULL DEFAULT '', finished_at TEXT, PRIMARY KEY(harvest_id, site));"
        "CREATE TABLE address(harvest_id BIGINT NOT NULL, site TEXT NOT NULL,"
        " address TEXT NOT NULL, page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,"
        " PRIMARY KEY(harvest_id, site, address));"
        "INSERT INTO harvest(id, name, started_at) VALUES (1, 'old', '2026-01-01T00:00:00Z');"
        "INSERT INTO harvest_site(harvest_id, site, website, position, state)"
        " VALUES (1, 'http://www.acme.test', 'www.acme.test', 1, 'done');"
        "INSERT INTO address VALUES (1, 'http://www.acme.test', 'sales@acme.test', '', 1),"
        " (1, 'http://www.acme.test', 'anna@freemail.test', '', 2),"
        " (1, 'http://www.acme.test', 'info@elsewhere.test', '', 3);");
    {
        mercaro::team::TTeamStore store(postgres_->Uri(),
                                        mercaro::TFreemailList::Parse("freemail.test\n"));
        const mercaro::store::RStoredHarvest harvest = store.ReadHarvest("old");
        ASSERT_EQ(harvest.Sites.size(), 1U);
        const std::vector<RStoredAddress>& addresses = harvest.Sites[0].Addresses;
        ASSERT_EQ(addresses.size(), 3U);
        struct TLabels {
            bool Role, Freemail, SameDomain;
        };
        const TLabels expected[] = {
            {true, false, true}, {false, true, false}, {true, false, false}};
        for (size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(mercaro::TextToUtf8(addresses[i].Address));
            EXPECT_EQ(addresses[i].Role, expected[i].Role);
            EXPECT_EQ(addresses[i].Freemail, expected[i].Freemail);
            EXPECT_EQ(addresses[i].SameDomain, expected[i].SameDomain);
        }
    }
    // Opened again, it is version 2 and nothing changes.
    EXPECT_NO_THROW(mercaro::team::TTeamStore{postgres_->Uri()});
    Sql("UPDATE schema_version SET version = 3");
    try {
        mercaro::team::TTeamStore store(postgres_->Uri());
        ADD_FAILURE() << "a store of version 3 was taken";
    } catch (const mercaro::team::ETeamError& e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version '3'"));
    }
}

}  // namespace

namespace {

struct TRefusalCase {
    std::vector<std::string> Args;
    const char* Message;
};

// The commands refuse a password on their command line, and addresses they cannot use, before
// they reach for any server (the ports named are closed).
TEST(TeamCommandLine, RefusesPasswordsAndBadAddresses) {
    const TScratchDir dir("mercaro-team-cli");
    const std::string sites = dir.Write("sites.txt", "127.0.0.1:9\n").string();
    const std::string store = "postgresql://team@127.0.0.1:9/harvests";
    const TRefusalCase cases[] = {
        {{"enqueue", "--queue", "redis://:secret@127.0.0.1:9/a", sites}, "REDISCLI_AUTH"},
        {{"enqueue", "--queue", "127.0.0.1:9/a", sites}, "not a redis://"},
        {{"enqueue", sites}, "--queue redis://HOST:PORT/NAME is required"},
        {{"worker", "--queue", "redis://user:secret@127.0.0.1:9/a", "--store", store},
         "--redis-password-file"},
        {{"worker", "--queue", "redis://127.0.0.1:9/a", "--store",
          "postgresql://team:secret@127.0.0.1:9/harvests"},
         "PGPASSWORD"},
        {{"worker", "--queue", "redis://127.0.0.1:9/a", "--store",
          "postgresql://team@127.0.0.1:9/harvests?password=secret"},
         "must not carry a password"},
        {{"worker", "--queue", "redis://127.0.0.1:9/a"}, "--store postgresql://... is required"},
        {{"worker", "--queue", "redis://127.0.0.1:9/a", "--store", store, "--claim-idle", "10"},
         "--claim-idle"},
        {{"export", "--store", "postgresql://team:secret@127.0.0.1:9/h", "--queue-name", "a"},
         "must not carry a password"},
        {{"export", "--store", store}, "--queue-name NAME are required"},
    };
    for (const TRefusalCase& c : cases) {
        std::vector<std::string> argv = {MERCARO_PATH};
        argv.insert(argv.end(), c.Args.begin(), c.Args.end());
        std::string shown;
        for (const std::string& arg : c.Args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        const fs::path log = dir.File(std::to_string(&c - cases) + ".log");
        TChildProcess child(LoggedStart(argv, {"PATH=/usr/bin:/bin", "LC_ALL=C"}, log));
        EXPECT_EQ(child.Wait(30s), 2);
        EXPECT_THAT(ReadFileBytes(log), HasSubstr(c.Message));
    }
}

}  // namespace
