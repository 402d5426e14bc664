// The team mode as a team runs it: a stream server and a database server from the
// distribution, the demo web, and separate mercaro processes for enqueue, the workers, the
// export and the single-machine harvest the team's result is held against.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <libpq-fe.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "team/ut_TeamQueue.h"
#include "team/ut_TeamStore.h"
#include "tests/support/fake_dns_server.h"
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
using ::testing::Not;

constexpr char kQueueName[] = "spring";

// Text that compresses badly, as a hostile key would be: the store's server compresses long
// values before they reach an index.
std::string RandomText(size_t Size) {
    std::mt19937 random(static_cast<unsigned>(Size));
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text(Size, 'a');
    for (char& c : text) {
        c = static_cast<char>(letter(random));
    }
    return text;
}

// Adds a stream entry as another program could have written it, past the checks of enqueue.
void AddRawEntry(int Port, const std::vector<std::string>& Fields) {
    redisContext* context = redisConnect("127.0.0.1", Port);
    ASSERT_TRUE(context != nullptr && context->err == 0);
    std::vector<std::string> args = {"XADD", kQueueName, "*"};
    args.insert(args.end(), Fields.begin(), Fields.end());
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const std::string& arg : args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    auto* reply = static_cast<redisReply*>(
        redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    EXPECT_TRUE(reply != nullptr && reply->type == REDIS_REPLY_STRING);
    freeReplyObject(reply);
    redisFree(context);
}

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
        // No browser outside the render tests' loopback namespace.
        return {"PATH=/usr/bin:/bin", "LC_ALL=C", "MERCARO_RENDER=never",
                "MERCARO_RESOLVE=" + web_->HostsFile().string()};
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
    // defaults of the same name or come on top, Flags come after them.
    std::unique_ptr<TChildProcess> Worker(const std::string& Name,
                                          const std::vector<std::string>& Options = {},
                                          const std::vector<std::string>& Flags = {}) {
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
        argv.insert(argv.end(), Flags.begin(), Flags.end());
        return std::make_unique<TChildProcess>(LoggedStart(argv, Env(), dir_.File(Name + ".log")));
    }

    static void ExpectEnds(TChildProcess& Worker, int Code) {
        EXPECT_EQ(Worker.Wait(120s), Code) << Worker.Out();
    }

    std::string Export(const std::vector<std::string>& Options = {}) {
        std::vector<std::string> args = {"export", "--store", postgres_->Uri(), "--queue-name",
                                         kQueueName};
        args.insert(args.end(), Options.begin(), Options.end());
        std::string out;
        EXPECT_EQ(Mercaro(std::move(args), out, "export"), 0)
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

// Workers that verify store a verdict per address; the store's export then writes the state
// and reason columns as one `harvest --verify` of the same sites does, and filters by them.
TEST_F(TeamRunTest, VerifyingWorkersStoreTheVerdictsOneHarvestGives) {
    MakeWeb(6);
    std::string plain;
    ASSERT_EQ(Mercaro({"harvest", "--emails-only", sites_}, plain, "plain"), 0);
    ASSERT_THAT(plain, HasSubstr("@"));
    // The first address's domain takes mail; every other domain is unknown to the DNS.
    const std::string first = plain.substr(0, plain.find_first_of("\r\n"));
    const std::string domain = first.substr(first.find('@') + 1);
    mercaro::testing::TFakeDnsServer dns;
    dns.Set(domain, {.Mx = {{10, "mx." + domain}}});
    const std::vector<std::string> verify = {"--verify", "--dns-server", dns.Address()};

    std::vector<std::string> harvest = {"harvest", "--per-address", "--threads", "4"};
    harvest.insert(harvest.end(), verify.begin(), verify.end());
    harvest.push_back(sites_);
    std::string expected;
    ASSERT_EQ(Mercaro(harvest, expected, "harvest"), 0) << ReadFileBytes(dir_.File("harvest.log"));
    ASSERT_THAT(expected, HasSubstr("email_state"));
    ASSERT_THAT(expected, HasSubstr("\tunknown\tnot-probed"));
    ASSERT_THAT(expected, HasSubstr("\tundeliverable\tno-domain"));

    Enqueue();
    auto worker = Worker("v1", {"--dns-server", dns.Address()}, {"--verify"});
    ExpectEnds(*worker, 0);
    EXPECT_THAT(ReadFileBytes(dir_.File("v1.log")), HasSubstr("verified"));
    EXPECT_EQ(Export({"--per-address"}), expected);

    // Only the addresses at the domain that takes mail are not undeliverable.
    const std::string kept = Export({"--hide-undeliverable", "--per-address"});
    EXPECT_THAT(kept, HasSubstr("@" + domain));
    EXPECT_THAT(kept, Not(HasSubstr("no-domain")));
    std::string sites = Export({"--hide-undeliverable"});
    EXPECT_THAT(sites, HasSubstr(domain));
    EXPECT_EQ(Export({"--deliverable-only"}),
              "company\twebsite\temails\tstate\treason\tphones\tfaxes\twhatsapp\tlinkedin\t"
              "facebook\tinstagram\tx\tyoutube\n")
        << "nothing was probed: no address is deliverable";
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

// Entries no worker can crawl (a site key far too long for any store, a NUL that would cut the
// stored text) are stored failed with their reason and acknowledged: they neither stop the
// worker that meets them nor come back to the next one.
TEST_F(TeamRunTest, PoisonEntriesAreFailedAndAcknowledged) {
    MakeWeb(2);
    Enqueue();
    const std::string longKey = "http://" + RandomText(20000) + ".test";
    AddRawEntry(redis_->Port(),
                {"site", longKey, "website", longKey, "company", "Long", "position", "3"});
    AddRawEntry(redis_->Port(), {"site", std::string("http://nul.test\0/x", 18), "website",
                                 "nul.test", "company", "Nul", "position", "4"});
    auto worker = Worker("w1");
    ExpectEnds(*worker, 0);
    EXPECT_EQ(Pending(), 0);
    mercaro::team::TTeamStore store(postgres_->Uri());
    const mercaro::store::RStoredHarvest harvest = store.ReadHarvest(kQueueName);
    ASSERT_EQ(harvest.Sites.size(), 4U);
    EXPECT_EQ(harvest.Sites[0].State, u"done");
    EXPECT_EQ(harvest.Sites[1].State, u"done");
    EXPECT_EQ(harvest.Sites[2].State, u"failed");
    EXPECT_THAT(mercaro::TextToUtf8(harvest.Sites[2].Reason), HasSubstr("longer than"));
    EXPECT_LE(mercaro::TextToUtf8(harvest.Sites[2].Site).size(), mercaro::team::kMaxSiteKeyBytes);
    EXPECT_EQ(harvest.Sites[3].State, u"failed");
    EXPECT_THAT(mercaro::TextToUtf8(harvest.Sites[3].Reason), HasSubstr("NUL"));
    EXPECT_THAT(worker->Out(), HasSubstr("longer than"));
}

// enqueue refuses what no worker could take, with a sentence, before it queues anything.
TEST_F(TeamRunTest, EnqueueRefusesSitesNoWorkerCouldTake) {
    mercaro::team::RQueueSettings settings;
    settings.Address = mercaro::team::ParseQueueUrl(redis_->Url(kQueueName));
    settings.GiveUpAfter = 10s;
    mercaro::team::TSiteQueue queue(std::move(settings));
    const std::u16string longKey =
        u"http://" + mercaro::Utf8ToText(RandomText(mercaro::team::kMaxSiteKeyBytes));
    const auto site = [](const std::u16string& Key, std::u16string Company = {}) {
        return mercaro::team::RQueueSite{.Id = {},
                                         .Site = Key,
                                         .Website = Key,
                                         .Company = std::move(Company),
                                         .Position = 0,
                                         .Refusal = {}};
    };
    const struct {
        mercaro::team::RQueueSite Bad;
        const char* Message;
    } cases[] = {
        {site(longKey), "longer than"},
        {site(u"http://a.test", std::u16string(u"A\0B", 3)), "NUL"},
        {site(std::u16string(u"http://a.test\0", 14)), "NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            queue.Add({site(u"http://good.test"), c.Bad});
            ADD_FAILURE() << "queued";
        } catch (const mercaro::team::ETeamError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
            EXPECT_THAT(e.what(), HasSubstr("site 2"));
        }
        EXPECT_EQ(queue.Length(), 0);
    }
    // The longest key allowed is queued.
    const std::u16string longest = longKey.substr(0, mercaro::team::kMaxSiteKeyBytes);
    EXPECT_EQ(queue.Add({site(longest)}), 1U);
}

}  // namespace

namespace {

using mercaro::TFindKind;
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

    // A done site of harvest position Position.
    static RStoredSite DoneSite(const std::u16string& Key, int32_t Position,
                                std::vector<RStoredAddress> Addresses = {},
                                std::u16string Company = {}) {
        return {.Site = Key,
                .Website = Key,
                .Company = std::move(Company),
                .State = u"done",
                .Reason = u"",
                .Position = Position,
                .Addresses = std::move(Addresses),
                .Finds = {}};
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
                     .Addresses = {},
                     .Finds = {}};
    RStoredSite acme{.Site = u"http://acme.test",
                     .Website = u"ACME.test/",
                     .Company = u"Acme 株式会社",
                     .State = u"time-out",
                     .Reason = u"page took too long",
                     .Position = 1,
                     .Addresses = {Address(u"info@acme.test", u"http://acme.test/"),
                                   Address(u"sales@acme.test", u"http://acme.test/c")},
                     .Finds = {}};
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
                                      .Addresses = {},
                                      .Finds = {}});
    EXPECT_FALSE(store.ReadHarvest("h").Finished);
    EXPECT_THROW(store.ReadHarvest("missing"), mercaro::team::ETeamError);
}

// Data the store's server refuses for good (SQLSTATE classes 22 and 54) or would cut (a NUL)
// is no reason to stop: the site is stored failed with the server's reason, so that the worker
// acknowledges it and goes on. A long key is no such data: the store indexes its hash.
TEST_F(TeamStoreTest, DataTheServerRefusesFailsTheSite) {
    mercaro::team::TTeamStore store(postgres_->Uri());
    const std::u16string longKey = u"http://" + mercaro::Utf8ToText(RandomText(20000));
    const std::u16string longAddress = mercaro::Utf8ToText(RandomText(20000)) + u"@long.test";
    const struct {
        RStoredSite Site;
        const char16_t* State;
        const char* Reason;
        size_t Addresses;
    } cases[] = {
        {DoneSite(longKey, 1, {Address(u"info@long.test", u"")}), u"done", "", 1},
        {DoneSite(u"http://address.test", 2, {Address(longAddress.c_str(), u"")}), u"failed",
         "index row", 0},
        {DoneSite(u"http://nul.test", 3, {Address(u"info@nul.test", u"")},
                  std::u16string(u"N\0L", 3)),
         u"failed", "NUL", 0},
        // The bytes hashed are the key's own, backslashes and all.
        {DoneSite(u"http://例え.test/a\\b\\\\x00", 4, {Address(u"info@例え.test", u"")}), u"done",
         "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        EXPECT_NO_THROW(store.CommitSite("h", c.Site));
    }
    const mercaro::store::RStoredHarvest harvest = store.ReadHarvest("h");
    ASSERT_EQ(harvest.Sites.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Reason);
        const RStoredSite& stored = harvest.Sites[i];
        EXPECT_EQ(stored.State, cases[i].State);
        EXPECT_THAT(mercaro::TextToUtf8(stored.Reason), HasSubstr(cases[i].Reason));
        EXPECT_EQ(stored.Addresses.size(), cases[i].Addresses);
    }
    EXPECT_EQ(harvest.Sites[0].Site, longKey);
    EXPECT_EQ(harvest.Sites[3].Site, cases[3].Site.Site);
    // Written again, each key is the same site.
    store.CommitSite("h", cases[0].Site);
    store.CommitSite("h", cases[3].Site);
    EXPECT_EQ(store.ReadHarvest("h").Sites.size(), std::size(cases));
}

// The tables an older store shared with this one, and a harvest of one site in them.
constexpr char kOldStoreStart[] =
    "CREATE TABLE schema_version(version INTEGER NOT NULL);"
    "CREATE TABLE harvest(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
    " name TEXT UNIQUE, started_at TEXT NOT NULL, finished_at TEXT);"
    "CREATE TABLE harvest_site(harvest_id BIGINT NOT NULL REFERENCES harvest(id),"
    " site TEXT NOT NULL, website TEXT NOT NULL, company TEXT NOT NULL DEFAULT '',"
    " position INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'pending',"
    " reason TEXT NOT NULL DEFAULT '', finished_at TEXT, PRIMARY KEY(harvest_id, site));";
constexpr char kOldStoreHarvest[] =
    "INSERT INTO harvest(id, name, started_at) VALUES (1, 'old', '2026-01-01T00:00:00Z');"
    "INSERT INTO harvest_site(harvest_id, site, website, position, state)"
    " VALUES (1, 'http://www.acme.test', 'www.acme.test', 1, 'done');";

// A store of version 2 indexed the keys themselves; opened, it indexes their hashes and keeps
// its rows, so that it takes keys of any length.
TEST_F(TeamStoreTest, Version2StoreIsMigratedToHashedKeys) {
    Sql(std::string(kOldStoreStart) +
        "INSERT INTO schema_version VALUES (2);"
        "CREATE TABLE address(harvest_id BIGINT NOT NULL, site TEXT NOT NULL,"
        " address TEXT NOT NULL, page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,"
        " role INTEGER NOT NULL DEFAULT 0, freemail INTEGER NOT NULL DEFAULT 0,"
        " same_domain INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(harvest_id, site, address),"
        " FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));"
        "CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY);" +
        kOldStoreHarvest +
        "INSERT INTO address VALUES (1, 'http://www.acme.test', 'sales@acme.test', '', 1, 1, 0, "
        "1);");
    mercaro::team::TTeamStore store(postgres_->Uri());
    store.CommitSite("old",
                     DoneSite(u"http://www.acme.test", 1,
                              {Address(u"sales@acme.test", u""), Address(u"info@acme.test", u"")}));
    const std::u16string longKey = u"http://" + mercaro::Utf8ToText(RandomText(20000));
    store.CommitSite("old", DoneSite(longKey, 2));
    const mercaro::store::RStoredHarvest harvest = store.ReadHarvest("old");
    ASSERT_EQ(harvest.Sites.size(), 2U);
    ASSERT_EQ(harvest.Sites[0].Addresses.size(), 2U);
    EXPECT_EQ(harvest.Sites[0].Addresses[0].Address, u"sales@acme.test");
    EXPECT_TRUE(harvest.Sites[0].Addresses[0].Role);
    EXPECT_EQ(harvest.Sites[1].Site, longKey);
    EXPECT_EQ(harvest.Sites[1].State, u"done");
}

// A store of version 3 takes the verdicts' table; a verdict given again for an address, in any
// letter case, replaces the first, and each harvest keeps its own.
TEST_F(TeamStoreTest, Version3StoreKeepsOneVerdictPerAddressAndHarvest) {
    {
        mercaro::team::TTeamStore store(postgres_->Uri());
        store.CommitSite("h", DoneSite(u"http://a.test", 1, {Address(u"info@a.test", u"")}));
    }
    Sql("DROP TABLE address_verdict; DROP TABLE site_find; UPDATE schema_version SET version = 3;");
    mercaro::team::TTeamStore store(postgres_->Uri());
    EXPECT_TRUE(store.ReadVerdicts("h").empty());
    const mercaro::store::RStoredVerdict first[] = {
        {u"Info@A.test", u"unknown", u"not-probed", u"mx.a.test"},
        {u"x@b.test", u"undeliverable", u"null-mx", u""}};
    store.SetVerdicts("h", first);
    const mercaro::store::RStoredVerdict again[] = {
        {u"info@a.test", u"deliverable", u"ok", u"mx.a.test"}};
    store.SetVerdicts("h", again);
    store.SetVerdicts("other", first);
    const std::vector<mercaro::store::RStoredVerdict> expected = {
        {u"info@a.test", u"deliverable", u"ok", u"mx.a.test"},
        {u"x@b.test", u"undeliverable", u"null-mx", u""}};
    EXPECT_EQ(store.ReadVerdicts("h"), expected);
    EXPECT_EQ(store.ReadVerdicts("other").size(), 2U);
    EXPECT_EQ(store.ReadVerdicts("other")[0].State, u"unknown");
    EXPECT_TRUE(store.ReadVerdicts("missing").empty());
    EXPECT_EQ(store.ReadHarvest("h").Sites.size(), 1U) << "the harvest's sites stay";
}

// A store of version 1 gets the labels of every address it holds; one of a version this program
// does not know is refused rather than written into.
TEST_F(TeamStoreTest, OlderSchemaIsMigratedNewerRefused) {
    Sql(std::string(kOldStoreStart) +
        "INSERT INTO schema_version VALUES (1);"
        "CREATE TABLE address(harvest_id BIGINT NOT NULL, site TEXT NOT NULL,"
        " address TEXT NOT NULL, page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,"
        " PRIMARY KEY(harvest_id, site, address));" +
        kOldStoreHarvest +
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
    // Opened again, it is of the current version and nothing changes.
    EXPECT_NO_THROW(mercaro::team::TTeamStore{postgres_->Uri()});
    Sql("UPDATE schema_version SET version = 1000");
    try {
        mercaro::team::TTeamStore store(postgres_->Uri());
        ADD_FAILURE() << "a store of version 1000 was taken";
    } catch (const mercaro::team::ETeamError& e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version '1000'"));
    }
}

// A store of version 3 lacked the other kinds' finds: opened, it takes them, keeps its rows,
// and gives them back per site in the order found, a second sighting once.
TEST_F(TeamStoreTest, Version3StoreIsMigratedAndKeepsTheFindsOfEveryKind) {
    {
        mercaro::team::TTeamStore store(postgres_->Uri());
        store.CommitSite("old",
                         DoneSite(u"http://www.acme.test", 1, {Address(u"sales@acme.test", u"")}));
    }
    Sql("DROP TABLE site_find; DROP TABLE address_verdict; UPDATE schema_version SET version = 3;");
    mercaro::team::TTeamStore store(postgres_->Uri());
    RStoredSite acme = DoneSite(u"http://www.acme.test", 1);
    acme.Finds = {
        {.Kind = TFindKind::Phone, .Value = u"+81312345678", .Page = u"http://www.acme.test/c"},
        {.Kind = TFindKind::YouTube, .Value = u"https://www.youtube.com/@acme", .Page = u""},
    };
    store.CommitSite("old", acme);
    acme.Finds = {
        {.Kind = TFindKind::Phone, .Value = u"+81312345678", .Page = u"http://www.acme.test/x"},
        {.Kind = TFindKind::Fax, .Value = u"+81312345679", .Page = u"http://www.acme.test/c"},
    };
    store.CommitSite("old", acme);
    const mercaro::store::RStoredHarvest harvest = store.ReadHarvest("old");
    ASSERT_EQ(harvest.Sites.size(), 1U);
    ASSERT_EQ(harvest.Sites[0].Addresses.size(), 1U);
    EXPECT_EQ(harvest.Sites[0].Addresses[0].Address, u"sales@acme.test");
    const std::vector<mercaro::store::RStoredFind> expected = {
        {.Kind = TFindKind::Phone, .Value = u"+81312345678", .Page = u"http://www.acme.test/c"},
        {.Kind = TFindKind::YouTube, .Value = u"https://www.youtube.com/@acme", .Page = u""},
        {.Kind = TFindKind::Fax, .Value = u"+81312345679", .Page = u"http://www.acme.test/c"},
    };
    EXPECT_EQ(harvest.Sites[0].Finds, expected);

    // `export --store` writes them as a project's export does.
    const mercaro::testing::RChildRun run = mercaro::testing::RunChild(
        {.Argv = {MERCARO_PATH, "export", "--store", postgres_->Uri(), "--queue-name", "old",
                  "--per-contact", "--format", "jsonl"},
         .Env = {"PATH=/usr/bin:/bin", "LC_ALL=C"},
         .Stdout = dir_.File("export.out"),
         .Stderr = dir_.File("export.log")});
    EXPECT_EQ(run.Code, 0) << ReadFileBytes(dir_.File("export.log"));
    EXPECT_THAT(run.Out, HasSubstr(R"("kind":"fax","value":"+81312345679")"));
    EXPECT_THAT(run.Out, HasSubstr(R"("kind":"youtube","value":"https://www.youtube.com/@acme")"));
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
