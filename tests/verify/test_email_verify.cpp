// The layered verification against a fake DNS server and fake mail servers on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ut_Resolve.h"
#include "results/ut_AddressVerdicts.h"
#include "store/ut_ProjectStore.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scratch_dir.h"
#include "verify/ut_AddressInput.h"
#include "verify/ut_EmailVerify.h"

namespace mercaro {
namespace {

using testing::TFakeDnsServer;
using testing::TFakeSmtpServer;
using testing::TScratchDir;
using TAnswer = TFakeDnsServer::TAnswer;
using TBehaviour = TFakeSmtpServer::TBehaviour;
using namespace std::chrono_literals;

TEST(DeliverableForm, Table) {
    struct RCase {
        std::string Address;
        bool Valid;
    };
    const std::string local64(64, 'a');
    const std::string label63(63, 'b');
    const RCase cases[] = {
        {"sales@example.test", true},
        {"first.last+tag@sub.example.test", true},
        {local64 + "@example.test", true},
        {local64 + "a@example.test", false},  // 65-octet local part
        {"x@" + label63 + ".test", true},
        {"x@" + label63 + "b.test", false},  // 64-octet label
        {"x@" + std::string(250, 'c') + ".test", false},
        {"a..b@example.test", false},
        {".a@example.test", false},
        {"a.@example.test", false},
        {"a@-bad.test", false},
        {"a@bad-.test", false},
        {"a@example..test", false},
        {"a@example.test.", false},
        {"a@localhost", false},  // a single label
        {"a@example.123", false},
        {"no-at-sign.test", false},
        {"a b@example.test", false},
        {"@example.test", false},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(IsDeliverableForm(c.Address), c.Valid) << c.Address;
    }
}

TEST(DisposableDomains, ListedDomainsAndTheirSubdomains) {
    TDisposableDomains domains;
    domains.Add("Throwaway.TEST");
    EXPECT_TRUE(domains.Contains("throwaway.test"));
    EXPECT_TRUE(domains.Contains("inbox.THROWAWAY.test"));
    EXPECT_FALSE(domains.Contains("notthrowaway.test"));
    EXPECT_FALSE(domains.Contains("test"));
}

TEST(DisposableDomains, TheShippedListSaysWhereItComesFrom) {
    const std::filesystem::path file =
        std::filesystem::path(MERCARO_SOURCE_DIR) / "data" / kDisposableDomainsFileName;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("# Source:"), std::string::npos);
    EXPECT_NE(text.find("Date:"), std::string::npos);
    TDisposableDomains domains;
    domains.AddFile(file);
    EXPECT_GT(domains.Size(), 40u);
    EXPECT_TRUE(domains.Contains("mailinator.com"));
    EXPECT_FALSE(domains.Contains("source:"));
}

TEST(AddressInput, ListsAndTables) {
    struct RCase {
        std::string Name;
        std::string Bytes;
        std::vector<std::string> Addresses;
    };
    const RCase cases[] = {
        {"plain list, case-blind distinct",
         "a@x.test\r\nB@X.test\n\nA@x.test\nb@x.test\n",
         {"a@x.test", "B@X.test"}},
        {"harvest rows, joined cell",
         "company\twebsite\temails\tstate\treason\n"
         "Oak\thttp://oak.test\tinfo@oak.test,sales@oak.test\tdone\t\n",
         {"info@oak.test", "sales@oak.test"}},
        {"per-address CSV with quotes",
         "company,website,email,page\n\"Oak, "
         "Ltd\",http://oak.test,info@oak.test,\"http://oak.test/a,b\"\n",
         {"info@oak.test"}},
        {"a quoted cell across lines",
         "email,page\n\"a@oak.test\nb@oak.test\",x\n",
         {"a@oak.test", "b@oak.test"}},
        {"no header: every cell with @", "Oak\tinfo@oak.test\nPine\tnone\n", {"info@oak.test"}},
        {"the screen's export header",
         "\xef\xbb\xbf标题\t网址\tEmail\nOak\thttp://oak.test\ta@oak.test\n",
         {"a@oak.test"}},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(ReadAddressInput(c.Bytes), c.Addresses) << c.Name;
    }
    // UTF-16 with its byte-order mark, as "导出到文件" writes it.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("Email\r\nx@oak.test\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(ReadAddressInput(utf16), std::vector<std::string>{"x@oak.test"});
}

// One world for every case: domains in the fake DNS, their mail hosts on 127.0.0.x.
class EmailVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(kResolveOverrideVariable);
        ReloadResolveOverride();
        smtp_ = std::make_unique<TFakeSmtpServer>(std::vector<TFakeSmtpServer::RHost>{
            {"127.0.0.11", TBehaviour::Mailboxes, {"sales@ok.test", "sales@cname.test"}, 0ms},
            {"127.0.0.12", TBehaviour::CatchAll, {}, 0ms},
            {"127.0.0.13", TBehaviour::Greylist, {}, 0ms},
            {"127.0.0.14", TBehaviour::Down, {}, 0ms},
            {"127.0.0.15",
             TBehaviour::Mailboxes,
             {"info@failover.test", "info@greeting554.test", "info@implicit.test"},
             0ms},
            {"127.0.0.16", TBehaviour::RefuseGreeting, {}, 0ms},
            {"127.0.0.18", TBehaviour::LateGreeting, {}, 3000ms},
        });
        Mail("ok.test", {{10, "mx1.ok.test"}});
        Host("mx1.ok.test", "127.0.0.11");
        Mail("catchall.test", {{10, "mx.catchall.test"}});
        Host("mx.catchall.test", "127.0.0.12");
        Mail("grey.test", {{10, "mx.grey.test"}});
        Host("mx.grey.test", "127.0.0.13");
        Mail("failover.test", {{20, "up.failover.test"}, {10, "down.failover.test"}});
        Host("down.failover.test", "127.0.0.14");
        Host("up.failover.test", "127.0.0.15");
        Mail("greeting554.test", {{10, "a.greeting554.test"}, {20, "b.greeting554.test"}});
        Host("a.greeting554.test", "127.0.0.16");
        Host("b.greeting554.test", "127.0.0.15");
        Mail("late.test", {{10, "slow.late.test"}});
        Host("slow.late.test", "127.0.0.18");
        Mail("nullmx.test", {{0, ""}});
        dns_.Set("nomail.test", {});
        Host("implicit.test", "127.0.0.15");
        dns_.Set("servfail.test", {.Answer = TAnswer::ServFail});
        dns_.Set("silent.test", {.Answer = TAnswer::Silent});
        dns_.Set("cname.test", {.Cname = "ok.test"});
        Mail("throwaway.test", {{5, "mx.throwaway.test"}});
        Host("mx.throwaway.test", "127.0.0.11");
    }

    void Mail(const std::string& Domain, std::vector<std::pair<uint16_t, std::string>> Hosts) {
        dns_.Set(Domain, {.Mx = std::move(Hosts)});
    }
    void Host(const std::string& Name, const std::string& Address) {
        dns_.Set(Name, {.A = {Address}});
    }

    [[nodiscard]] RVerifySettings Settings(bool Probe) const {
        RVerifySettings settings =
            ReadVerifySettings([](std::string_view) { return std::string(); });
        settings.Dns.Servers = {dns_.Address()};
        settings.Dns.TimeOut = 300ms;
        settings.Dns.Tries = 1;
        settings.Probe = Probe;
        settings.Smtp.Port = static_cast<uint16_t>(smtp_->Port());
        settings.Smtp.GreetingTimeOut = 1000ms;
        settings.Smtp.CommandTimeOut = 2000ms;
        settings.ProbesPerMinute = 6000;
        return settings;
    }

    [[nodiscard]] TEmailVerifier Verifier(bool Probe) const {
        TDisposableDomains disposable;
        disposable.Add("throwaway.test");
        return TEmailVerifier(Settings(Probe), std::move(disposable));
    }

    TFakeDnsServer dns_;
    std::unique_ptr<TFakeSmtpServer> smtp_;
};

struct RRow {
    std::string Address;
    std::string State;
    std::string Reason;
    std::string Mx;

    bool operator==(const RRow&) const = default;
};

std::vector<RRow> Rows(const std::vector<std::string>& Addresses,
                       const std::vector<RVerdict>& Verdicts) {
    std::vector<RRow> rows;
    for (size_t i = 0; i < Addresses.size(); ++i) {
        rows.push_back({Addresses[i], std::string(VerifyStateName(Verdicts[i].State)),
                        std::string(VerifyReasonName(Verdicts[i].Reason)), Verdicts[i].MailHost});
    }
    return rows;
}

TEST_F(EmailVerifyTest, EveryRuleWithoutAndWithTheProbe) {
    struct RCase {
        std::string Address;
        RRow Plain;   // without --smtp
        RRow Probed;  // with --smtp
    };
    const RCase cases[] = {
        {"sales@ok.test",
         {"", "unknown", "not-probed", "mx1.ok.test"},
         {"", "deliverable", "ok", "mx1.ok.test"}},
        {"nobody@ok.test",
         {"", "unknown", "not-probed", "mx1.ok.test"},
         {"", "undeliverable", "mailbox-refused", "mx1.ok.test"}},
        {"x@catchall.test",
         {"", "unknown", "not-probed", "mx.catchall.test"},
         {"", "risky", "catch-all", "mx.catchall.test"}},
        {"x@grey.test",
         {"", "unknown", "not-probed", "mx.grey.test"},
         {"", "unknown", "temporary", "mx.grey.test"}},
        // The preferred host is down: the next one answers.
        {"info@failover.test",
         {"", "unknown", "not-probed", "down.failover.test"},
         {"", "deliverable", "ok", "up.failover.test"}},
        // The first host refuses at its greeting with 554.
        {"info@greeting554.test",
         {"", "unknown", "not-probed", "a.greeting554.test"},
         {"", "deliverable", "ok", "b.greeting554.test"}},
        // The only host greets after the greeting time-out.
        {"x@late.test",
         {"", "unknown", "not-probed", "slow.late.test"},
         {"", "unknown", "smtp-unreachable", ""}},
        {"x@gone.test",
         {"", "undeliverable", "no-domain", ""},
         {"", "undeliverable", "no-domain", ""}},
        {"x@nullmx.test",
         {"", "undeliverable", "null-mx", ""},
         {"", "undeliverable", "null-mx", ""}},
        {"x@nomail.test",
         {"", "undeliverable", "no-mail-server", ""},
         {"", "undeliverable", "no-mail-server", ""}},
        // No MX, an address record: the domain is its own mail host.
        {"info@implicit.test",
         {"", "unknown", "not-probed", "implicit.test"},
         {"", "deliverable", "ok", "implicit.test"}},
        {"x@servfail.test", {"", "unknown", "dns-failure", ""}, {"", "unknown", "dns-failure", ""}},
        {"x@silent.test", {"", "unknown", "dns-failure", ""}, {"", "unknown", "dns-failure", ""}},
        {"sales@cname.test",
         {"", "unknown", "not-probed", "mx1.ok.test"},
         {"", "deliverable", "ok", "mx1.ok.test"}},
        {"x@throwaway.test",
         {"", "risky", "disposable", "mx.throwaway.test"},
         {"", "risky", "disposable", "mx.throwaway.test"}},
        {"a..b@ok.test", {"", "undeliverable", "syntax", ""}, {"", "undeliverable", "syntax", ""}},
    };
    std::vector<std::string> addresses;
    for (const RCase& c : cases) {
        addresses.push_back(c.Address);
    }
    for (const bool probe : {false, true}) {
        TEmailVerifier verifier = Verifier(probe);
        const std::vector<RRow> rows = Rows(addresses, verifier.Verify(addresses));
        for (size_t i = 0; i < rows.size(); ++i) {
            const RRow& want = probe ? cases[i].Probed : cases[i].Plain;
            EXPECT_EQ(rows[i].State, want.State) << cases[i].Address << (probe ? " --smtp" : "");
            EXPECT_EQ(rows[i].Reason, want.Reason) << cases[i].Address << (probe ? " --smtp" : "");
            EXPECT_EQ(rows[i].Mx, want.Mx) << cases[i].Address << (probe ? " --smtp" : "");
        }
    }
    EXPECT_EQ(smtp_->DataSeen(), 0);
    for (const auto& [address, count] : smtp_->RcptCounts()) {
        EXPECT_LE(count, 2) << address;
    }
    // The made-up mailbox is asked only after the address was accepted.
    EXPECT_EQ(smtp_->RcptCounts().at("nobody@ok.test"), 1);
    EXPECT_EQ(smtp_->RcptCounts().count("x@throwaway.test"), 0u);
}

TEST_F(EmailVerifyTest, ADomainIsLookedUpOnceWhateverItsCase) {
    TEmailVerifier verifier = Verifier(false);
    verifier.Verify({"sales@ok.test"});
    const int64_t queries = dns_.Queries();
    const std::vector<RVerdict> again = verifier.Verify({"other@OK.test", "third@ok.TEST"});
    EXPECT_EQ(dns_.Queries(), queries);
    EXPECT_EQ(again[0].MailHost, "mx1.ok.test");
    EXPECT_EQ(again[1].Reason, TVerifyReason::NotProbed);
}

// A second verification of a project sends no query for a name the first one looked up,
// failures included, and gives the same verdicts; an answer older than CacheHours is asked
// again.
TEST_F(EmailVerifyTest, AProjectKeepsTheAnswersForALaterVerification) {
    const TScratchDir dir("mercaro-verify-cache");
    const auto project = dir.File("cache.mercaro");
    const std::vector<std::string> addresses = {
        "sales@ok.test", "info@implicit.test", "x@gone.test",   "x@nullmx.test",
        "x@nomail.test", "x@servfail.test",    "nobody@ok.test"};
    const auto setup = [this] {
        TDisposableDomains disposable;
        return RVerifySetup{Settings(true), std::move(disposable)};
    };
    const RVerification first = VerifyRecalling(setup(), addresses, {}, {});
    ASSERT_FALSE(first.Learnt.empty());
    {
        store::TProjectWriter writer(project);
        KeepVerification(writer, addresses, first);
    }
    const std::vector<store::RStoredDnsAnswer> kept = store::TProjectReader(project).DnsAnswers();
    ASSERT_EQ(kept.size(), first.Learnt.size());

    const int64_t queries = dns_.Queries();
    const RVerification second = VerifyRecalling(setup(), addresses, kept, {});
    EXPECT_EQ(dns_.Queries(), queries);
    EXPECT_TRUE(second.Learnt.empty());
    EXPECT_EQ(Rows(addresses, second.Verdicts), Rows(addresses, first.Verdicts));

    std::vector<store::RStoredDnsAnswer> old = kept;
    for (store::RStoredDnsAnswer& answer : old) {
        answer.LookedUpAt -= int64_t{25} * 3600;
    }
    const RVerification third = VerifyRecalling(setup(), addresses, old, {});
    EXPECT_GT(dns_.Queries(), queries);
    EXPECT_EQ(Rows(addresses, third.Verdicts), Rows(addresses, first.Verdicts));
}

TEST_F(EmailVerifyTest, AMailHostSeesOneConnectionAtATime) {
    TEmailVerifier verifier = Verifier(true);
    std::vector<std::string> addresses;
    // Several domains on one mail host, probed by several threads.
    for (int i = 0; i < 6; ++i) {
        const std::string domain = "shared" + std::to_string(i) + ".test";
        Mail(domain, {{10, "mx1.ok.test"}});
        addresses.push_back("a@" + domain);
        addresses.push_back("b@" + domain);
    }
    const std::vector<RVerdict> verdicts = verifier.Verify(addresses);
    for (const RVerdict& verdict : verdicts) {
        EXPECT_EQ(verdict.Reason, TVerifyReason::MailboxRefused);
    }
    EXPECT_EQ(smtp_->Connections("127.0.0.11"), 12);
    EXPECT_EQ(smtp_->MostAtOnce("127.0.0.11"), 1);
}

TEST_F(EmailVerifyTest, ALongAnswerComesOverTcp) {
    std::vector<std::pair<uint16_t, std::string>> hosts;
    for (uint16_t i = 0; i < 40; ++i) {
        hosts.emplace_back(static_cast<uint16_t>(100 - i),
                           "mail-host-number-" + std::to_string(i) + ".big.test");
    }
    Mail("big.test", hosts);
    TEmailVerifier verifier = Verifier(false);
    const std::vector<RVerdict> verdicts = verifier.Verify({"x@big.test"});
    EXPECT_GT(dns_.TcpQueries(), 0);
    EXPECT_EQ(verdicts[0].Reason, TVerifyReason::NotProbed);
    EXPECT_EQ(verdicts[0].MailHost, "mail-host-number-39.big.test");
}

TEST_F(EmailVerifyTest, AnOverrideWithoutServersSendsNoQuery) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("mercaro-verify-resolve-" + std::to_string(::getpid()));
    std::ofstream(file) << "127.0.0.11 mx1.ok.test\n";
    ::setenv(kResolveOverrideVariable, file.c_str(), 1);
    ReloadResolveOverride();
    RVerifySettings settings = Settings(false);
    settings.Dns.Servers.clear();
    TEmailVerifier verifier(settings, {});
    const std::vector<RVerdict> verdicts = verifier.Verify({"sales@ok.test"});
    ::unsetenv(kResolveOverrideVariable);
    ReloadResolveOverride();
    std::filesystem::remove(file);
    EXPECT_EQ(verdicts[0].Reason, TVerifyReason::DnsFailure);
    EXPECT_EQ(dns_.Queries(), 0);
    EXPECT_EQ(verifier.DnsQueries(), 0);
}

TEST(DnsServers, ParsedAndChosen) {
    EXPECT_EQ(ParseDnsServers("127.0.0.1:5353, [::1]:53 10.0.0.1"),
              (std::vector<std::string>{"127.0.0.1:5353", "[::1]:53", "10.0.0.1"}));
    EXPECT_THROW(ParseDnsServers("dns.example.test"), EDnsError);
    EXPECT_THROW(ParseDnsServers("127.0.0.1:70000"), EDnsError);
    ::setenv(kDnsServersVariable, "127.0.0.2:53", 1);
    EXPECT_EQ(ChooseDnsServers({"127.0.0.3:53"}, "127.0.0.4"),
              std::vector<std::string>{"127.0.0.3:53"});
    EXPECT_EQ(ChooseDnsServers({}, "127.0.0.4"), std::vector<std::string>{"127.0.0.2:53"});
    ::unsetenv(kDnsServersVariable);
    EXPECT_EQ(ChooseDnsServers({}, "127.0.0.4"), std::vector<std::string>{"127.0.0.4"});
    EXPECT_TRUE(ChooseDnsServers({}, "").empty());
}

TEST(VerifySettings, DefaultsAndTheSettingsFile) {
    const RVerifySettings defaults =
        ReadVerifySettings([](std::string_view) { return std::string(); });
    EXPECT_EQ(defaults.Smtp.GreetingTimeOut, 5s);
    EXPECT_EQ(defaults.ProbesPerMinute, 30);
    EXPECT_FALSE(defaults.Smtp.Helo.empty());
    EXPECT_EQ(defaults.Smtp.MailFrom, "verify@" + defaults.Smtp.Helo);
    const RVerifySettings set = ReadVerifySettings([](std::string_view Key) -> std::string {
        if (Key == "GreetingTimeout") {
            return " 2 ";
        }
        if (Key == "ProbesPerMinute") {
            return "0";  // out of range: the default stays
        }
        if (Key == "Helo") {
            return "probe.example.test";
        }
        if (Key == "MailFrom") {
            return "not an address";
        }
        if (Key == "CacheHours") {
            return "2";
        }
        return {};
    });
    EXPECT_EQ(defaults.CacheLife, std::chrono::hours(24));
    EXPECT_EQ(set.CacheLife, std::chrono::hours(2));
    EXPECT_EQ(set.Smtp.GreetingTimeOut, 2s);
    EXPECT_EQ(set.ProbesPerMinute, 30);
    EXPECT_EQ(set.Smtp.Helo, "probe.example.test");
    EXPECT_EQ(set.Smtp.MailFrom, defaults.Smtp.MailFrom);
}

}  // namespace
}  // namespace mercaro
