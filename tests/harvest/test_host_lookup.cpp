// The harvest's lookups through c-ares against the fake DNS server on loopback: each host
// once, answers as the system's lookup gives them, and lookups that overlap, also ahead of
// the coordinator's crawl slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HostLookup.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/support/fake_dns_server.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TFakeDnsServer;

// Runs host lookups against a fake DNS server and judges them by the queries that reach it.
// Resolve returns an IPv4 address as text, or an empty string on failure; Prefetch starts a lookup
// early, and a later Resolve of that host takes its answer from the same cache. An override file,
// when set, replaces the server altogether, and as it applies to the whole process the fixture
// clears it before each test. The last test gives both calls to a coordinator as its resolver.
constexpr int kTypeA = 1;

// How often the fake was asked for Name's A record.
int AskedFor(const TFakeDnsServer& Dns, const std::string& Name) {
    int count = 0;
    for (const auto& [name, type] : Dns.Asked()) {
        // The name is compared letter by letter, so a query sent in other letter case would not be
        // counted.
        count += name == Name && type == kTypeA ? 1 : 0;
    }
    return count;
}

RDnsConfig ConfigFor(const TFakeDnsServer& Dns) {
    RDnsConfig config;
    config.Servers = {Dns.Address()};
    // Must stay above the 200 ms that the slowest fake here takes to answer, or its lookups would
    // time out.
    config.TimeOut = 500ms;
    // A second try would reach the fake as another query and upset the counts of one.
    config.Tries = 1;
    return config;
}

class HostLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(kResolveOverrideVariable);
        ReloadResolveOverride();
    }
};

TEST_F(HostLookupTest, EachHostIsAskedOnceAndItsFailureToo) {
    TFakeDnsServer dns;
    dns.Set("www.a.test", {.A = {"127.0.3.1", "127.0.3.2"}});
    dns.Set("v6only.test", {.Aaaa = {"::1"}});
    // Made after the fake and so destroyed before it, which keeps the server there for as long as
    // the lookup exists.
    THostLookup lookup(ConfigFor(dns));
    struct RCase {
        std::u16string Host;
        std::u16string Address;
    };
    // The order matters: each repeated host comes after its first lookup, so the repeat can be
    // answered from the cache, for a failure as for an address.
    const RCase cases[] = {
        {u"www.a.test", u"127.0.3.1"},                         // the first address
        {u"WWW.A.test", u"127.0.3.1"},                         // any letter case, from the cache
        {u"gone.test", u""},                                   // NXDOMAIN
        {u"gone.test", u""},           {u"v6only.test", u""},  // IPv4 only, as the crawl connects
        {u"127.0.0.9", u"127.0.0.9"},  {u"", u""},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(lookup.Resolve(c.Host), c.Address) << TextToUtf8(c.Host);
    }
    EXPECT_EQ(AskedFor(dns, "www.a.test"), 1);
    EXPECT_EQ(AskedFor(dns, "gone.test"), 1);
    // Text that is already an IPv4 address is returned as it stands, without a query.
    EXPECT_EQ(AskedFor(dns, "127.0.0.9"), 0);
}

TEST_F(HostLookupTest, PrefetchedHostsAreLookedUpTogether) {
    TFakeDnsServer dns(200ms);
    std::vector<std::u16string> hosts;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "site" + std::to_string(i) + ".test";
        dns.Set(name, {.A = {"127.0.4." + std::to_string(i + 1)}});
        hosts.push_back(Utf8ToText(name));
    }
    THostLookup lookup(ConfigFor(dns));
    // All are started before the first Resolve. Resolving inside this loop would wait for each
    // answer before asking for the next.
    for (const std::u16string& host : hosts) {
        lookup.Prefetch(host);
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(lookup.Resolve(hosts[i]), u"127.0.4." + IntToText(static_cast<int32_t>(i + 1)));
    }
    // Answered after 200 ms each: one at a time, no two would have waited together.
    EXPECT_GE(dns.MostPending(), 20u);
    // 40 prefetches and 40 resolves make 40 lookups: Resolve joins the one under way or takes its
    // result.
    EXPECT_EQ(lookup.LookupsStarted(), hosts.size());
}

TEST_F(HostLookupTest, TheOverrideFileAnswersWithoutAQuery) {
    TFakeDnsServer dns;
    dns.Set("mapped.test", {.A = {"127.0.5.5"}});
    // The process id keeps test runs at the same time from sharing the file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("mercaro-lookup-resolve-" + std::to_string(::getpid()));
    // The stream is a temporary that closes at the end of this statement, so the line is written
    // out before the reload.
    std::ofstream(file) << "127.0.5.1 mapped.test\n";
    ::setenv(kResolveOverrideVariable, file.c_str(), 1);
    ReloadResolveOverride();
    std::u16string mapped;
    std::u16string unlisted;
    {
        THostLookup lookup(ConfigFor(dns));
        mapped = lookup.Resolve(u"mapped.test");
        unlisted = lookup.Resolve(u"unlisted.test");
    }
    ::unsetenv(kResolveOverrideVariable);
    ReloadResolveOverride();
    std::filesystem::remove(file);
    EXPECT_EQ(mapped, u"127.0.5.1");
    EXPECT_EQ(unlisted, u"");
    // A name the file does not list fails without being passed on to the server.
    EXPECT_EQ(dns.Queries(), 0);
}

// The coordinator asks for the hosts of the rows ahead while its one slot is busy, and its
// crawlers' lookups of the same hosts come from the same cache.
TEST_F(HostLookupTest, TheCoordinatorLooksUpAheadOfItsSlots) {
    testing::TTestWeb web;
    TFakeDnsServer dns(100ms);
    constexpr int kSites = 12;
    auto harvest = std::make_unique<ThreadSearchEmailMain>();
    harvest->TimeOut = 10;
    // With one slot for twelve sites, lookups can overlap only if the coordinator starts them
    // ahead of the crawls.
    harvest->MaxThreadCount = 1;
    harvest->SearchLevelCount = 1;
    harvest->SearchMaxPageCount = 60;
    harvest->CustomerList = std::make_unique<TCustomerList>();
    for (int i = 0; i < kSites; ++i) {
        const std::string name = "www.s" + std::to_string(i) + ".test";
        const std::string ip = "127.0.1." + std::to_string(i + 1);
        web.AddName(name, ip);
        // The fake DNS gives the address at which the test web serves this name, as the crawler
        // connects to whatever the lookup returns.
        dns.Set(name, {.A = {ip}});
        web.AddPage(name, "/", "a" + std::to_string(i) + "@s-corp.com <a href=\"/b.html\"></a>");
        web.AddPage(name, "/b.html", "b" + std::to_string(i) + "@s-corp.com");
        RCustomerRecord record;
        record.Row = i + 1;
        record.CustomerCode = IntToText(i + 1);
        record.HomePage = Utf8ToText(web.HomePage(name));
        harvest->CustomerList->push_back(record);
    }
    auto lookup = std::make_shared<THostLookup>(ConfigFor(dns));
    // Both callbacks share one lookup and keep it alive, so the crawlers find what was started
    // ahead.
    harvest->Resolver =
        THostResolver([lookup](std::u16string_view Host) { return lookup->Resolve(Host); },
                      [lookup](std::u16string_view Host) { lookup->Prefetch(Host); });
    testing::TMessageLog log;
    harvest->Target = log.Target();
    harvest->Start();
    ASSERT_TRUE(log.WaitFor(WM_EMAIL_FINISHED, 30s));
    // The finished message does not prove that the thread has ended, and the log is destroyed
    // before the harvest, so the thread is waited for here.
    harvest->WaitFor();

    for (int i = 0; i < kSites; ++i) {
        EXPECT_THAT(log.States(i + 1), ::testing::ElementsAre(THarvestRowState::Extracting,
                                                              THarvestRowState::Finished))
            << i;
        EXPECT_THAT(log.Addresses(i + 1),
                    ::testing::ElementsAre(Utf8ToText("a" + std::to_string(i) + "@s-corp.com"),
                                           Utf8ToText("b" + std::to_string(i) + "@s-corp.com")));
        // One query, although both the coordinator and the crawler needed the host.
        EXPECT_EQ(AskedFor(dns, "www.s" + std::to_string(i) + ".test"), 1) << i;
    }
    // Six of the twelve must have been waiting together, which leaves room for timing.
    EXPECT_GE(dns.MostPending(), static_cast<size_t>(kSites / 2));
}

}  // namespace
}  // namespace mercaro
