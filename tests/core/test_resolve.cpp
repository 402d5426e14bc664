// The host-name override of MERCARO_RESOLVE. Every name used here is made up and written in
// the override file of its test; a name missing from the file is refused before a lookup
// starts, so no query leaves the machine even when the code under test is wrong in the
// direction these tests look for.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"
#include "fetch/ut_HttpFile.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] ::testing::Environment* const kCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// ---- parsing -----------------------------------------------------------------------------

struct TParseCase {
    const char* Name;
    const char* Text;
    TResolveOverride::TEntries Expected;
};

TEST(ResolveOverrideParse, HostsFileLines) {
    const TParseCase cases[] = {
        {"one name", "127.0.2.1 www.acme.test\n", {{"www.acme.test", "127.0.2.1"}}},
        {"names fold to lower case, aliases, tabs and a comment",
         "127.0.2.2\tWWW.Bolt-Works.Test  bolt_works # the works\n",
         {{"www.bolt-works.test", "127.0.2.2"}, {"bolt_works", "127.0.2.2"}}},
        {"comment lines and blank lines", "# demo web\n\n   \n#127.0.2.3 www.x.test\n", {}},
        {"CR LF line ends and no final line end",
         "127.0.2.4 a.test\r\n127.0.2.5 b.test",
         {{"a.test", "127.0.2.4"}, {"b.test", "127.0.2.5"}}},
        {"the first line that names a host wins",
         "127.0.2.6 dup.test\n127.0.2.7 DUP.test other.test\n",
         {{"dup.test", "127.0.2.6"}, {"other.test", "127.0.2.7"}}},
        {"IPv6 addresses do not count", "::1 v6.test\nfe80::1%lo v6b.test\n", {}},
        {"addresses that are not four decimal parts",
         "999.1.1.1 a.test\n127.1 b.test\nhost c.test\n",
         {}},
        {"an address without names", "127.0.2.8\n", {}},
        {"names that could not be host names are skipped, the rest of the line stays",
         "127.0.2.9 good.test www.x.test:80 *.wild.test .lead.test trail.test. a..b.test "
         "also.test\n",
         {{"good.test", "127.0.2.9"}, {"also.test", "127.0.2.9"}}},
        {"a name that reads as an address",
         "127.0.2.10 10.0.0.1 ok.test\n",
         {{"ok.test", "127.0.2.10"}}},
        {"a comment glued to a name",
         "127.0.2.11 glued.test#note\n",
         {{"glued.test", "127.0.2.11"}}},
    };
    for (const TParseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TResolveOverride::Parse(c.Text).Entries(), c.Expected);
    }
}

TEST(ResolveOverrideParse, FindFoldsCaseOnlyAndConnectEntriesKeepThePort) {
    const TResolveOverride file = TResolveOverride::Parse("127.0.2.1 www.acme.test\n");
    ASSERT_NE(file.Find("WWW.Acme.TEST"), nullptr);
    EXPECT_EQ(*file.Find("WWW.Acme.TEST"), "127.0.2.1");
    // Not written in the file, so not in it: a trailing dot, a suffix, a port.
    for (const char* other : {"www.acme.test.", "acme.test", "www.acme.test:80", ""}) {
        EXPECT_EQ(file.Find(other), nullptr) << other;
    }
    EXPECT_EQ(file.ConnectToEntries(), std::vector<std::string>{"www.acme.test::127.0.2.1:"});
}

// ---- a scratch folder and the environment ------------------------------------------------

using testing::TScratchDir;

// Sets MERCARO_RESOLVE (and makes the program read it) for one test; restores the unset
// state afterwards.
class ResolveOverrideTest : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv(kResolveOverrideVariable);
        ::unsetenv("http_proxy");
        ReloadResolveOverride();
    }

    void UseOverrideFile(const std::string& text) {
        const fs::path file = dir_.Path() / "hosts";
        std::ofstream(file, std::ios::binary) << text;
        UseOverridePath(file);
    }
    void UseOverridePath(const fs::path& file) {
        ASSERT_EQ(::setenv(kResolveOverrideVariable, file.c_str(), 1), 0);
        ReloadResolveOverride();
    }

    TScratchDir dir_;
};

TEST_F(ResolveOverrideTest, RoutesUnderAnOverride) {
    UseOverrideFile("127.0.2.1 www.acme.test\n");
    struct TCase {
        const char* Host;
        THostRoute Route;
        const char* Address;
    } const cases[] = {
        {"www.acme.test", THostRoute::Mapped, "127.0.2.1"},
        {"WWW.ACME.TEST", THostRoute::Mapped, "127.0.2.1"},
        {"www.unknown-maker.test", THostRoute::Refused, ""},
        {"www.acme.test.", THostRoute::Refused, ""},
        {"127.0.0.1", THostRoute::System, ""},
        {"[::1]", THostRoute::System, ""},
        {"::1", THostRoute::System, ""},
        {"LocalHost", THostRoute::System, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        const uint64_t before = ResolveOverrideRefusals();
        const RHostRoute route = RouteHostLookup(c.Host);
        EXPECT_EQ(route.Route, c.Route);
        EXPECT_EQ(route.Address, c.Address);
        EXPECT_EQ(ResolveOverrideRefusals() - before, c.Route == THostRoute::Refused ? 1U : 0U);
    }
}

TEST_F(ResolveOverrideTest, AnEmptyVariableMeansNoOverride) {
    ASSERT_EQ(::setenv(kResolveOverrideVariable, "", 1), 0);
    ReloadResolveOverride();
    EXPECT_EQ(ActiveResolveOverride(), nullptr);
    EXPECT_EQ(RouteHostLookup("www.acme.test").Route, THostRoute::System);
}

TEST_F(ResolveOverrideTest, AnUnreadableFileRefusesEveryName) {
    UseOverridePath(dir_.Path() / "no-such-file");
    ASSERT_NE(ActiveResolveOverride(), nullptr);
    EXPECT_TRUE(ActiveResolveOverride()->Entries().empty());
    EXPECT_EQ(RouteHostLookup("www.acme.test").Route, THostRoute::Refused);
    EXPECT_EQ(GetHostIp(u"www.acme.test"), u"");
    EXPECT_EQ(GetHostIp(u"127.0.0.1"), u"127.0.0.1");
}

TEST_F(ResolveOverrideTest, GetHostIpAnswersFromTheFile) {
    UseOverrideFile("127.0.2.7 www.acme-lamps.test acme-lamps.test\n127.0.3.1 www.bolt.test\n");
    EXPECT_EQ(GetHostIp(u"www.acme-lamps.test"), u"127.0.2.7");
    EXPECT_EQ(GetHostIp(u"ACME-Lamps.test"), u"127.0.2.7");
    EXPECT_EQ(GetHostIp(u"www.bolt.test"), u"127.0.3.1");
    EXPECT_EQ(GetHostIp(u"127.4.5.6"), u"127.4.5.6");

    const uint64_t before = ResolveOverrideRefusals();
    EXPECT_EQ(GetHostIp(u"www.not-in-the-file.test"), u"");
    EXPECT_EQ(ResolveOverrideRefusals() - before, 1U);
}

TEST_F(ResolveOverrideTest, ReloadReadsTheChangedFile) {
    UseOverrideFile("127.0.2.1 www.acme.test\n");
    EXPECT_EQ(GetHostIp(u"www.acme.test"), u"127.0.2.1");
    UseOverrideFile("127.0.2.2 www.acme.test\n");
    EXPECT_EQ(GetHostIp(u"www.acme.test"), u"127.0.2.2");
}

// ---- curl handles ------------------------------------------------------------------------

// A server on another loopback address than the shared test server's 127.0.0.1, so that a
// connection that reaches it proves which address a name was given.
class TServerAt {
public:
    explicit TServerAt(const std::string& address) : address_(address) {}
    ~TServerAt() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    TServerAt(const TServerAt&) = delete;
    TServerAt& operator=(const TServerAt&) = delete;

    httplib::Server& Server() { return server_; }
    void Start() {
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port(address_);
        if (port_ <= 0) {
            throw std::runtime_error("cannot bind " + address_);
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        testing::WaitUntilRunning(server_, thread_);
    }
    [[nodiscard]] int Port() const { return port_; }

private:
    std::string address_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct TFetched {
    CURLcode Code = CURLE_OK;
    long Status = 0;
    std::string Body;
    std::vector<std::string> Refused;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One GET through a handle of our own, following redirects as the page downloader does.
TFetched Fetch(const std::string& url) {
    struct TDeleter {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    const std::unique_ptr<CURL, TDeleter> curl(curl_easy_init());
    TFetched fetched;
    const TCurlResolveGuard guard = ApplyResolveOverride(curl.get());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &fetched.Body);
    fetched.Code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &fetched.Status);
    fetched.Refused = guard.RefusedHosts();
    return fetched;
}

class ResolveOverrideCurlTest : public ResolveOverrideTest {
protected:
    void SetUp() override {
        first_.Server().Get("/page", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("first site, asked for " + req.get_header_value("Host"), "text/plain");
        });
        first_.Server().Get("/to-second", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://www.second-maker.test:" + std::to_string(second_.Port()) +
                             "/landing");
        });
        first_.Server().Get("/to-unknown", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://www.not-in-the-file.test/landing");
        });
        second_.Server().Get("/landing", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("second site, asked for " + req.get_header_value("Host"), "text/plain");
        });
        first_.Start();
        second_.Start();
        UseOverrideFile("127.0.0.1 www.first-maker.test\n127.0.0.2 www.second-maker.test\n");
    }

    std::string FirstUrl(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(first_.Port()) + path;
    }

    testing::TLoopbackServer first_;  // 127.0.0.1
    TServerAt second_{"127.0.0.2"};
};

TEST_F(ResolveOverrideCurlTest, DownloadToFileReachesAMadeUpName) {
    const fs::path target = dir_.Path() / "page.txt";
    ASSERT_TRUE(DownloadToFile(Utf8ToText(FirstUrl("www.first-maker.test", "/page")),
                               Utf8ToText(target.string())));
    std::ifstream in(target, std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(body, "first site, asked for www.first-maker.test:" + std::to_string(first_.Port()));
}

TEST_F(ResolveOverrideCurlTest, NamesConnectToTheirOwnAddressInAnyCase) {
    const TFetched fetched = Fetch(FirstUrl("WWW.First-Maker.TEST", "/page"));
    ASSERT_EQ(fetched.Code, CURLE_OK) << curl_easy_strerror(fetched.Code);
    EXPECT_EQ(fetched.Body.substr(0, 10), "first site");
    EXPECT_TRUE(fetched.Refused.empty());

    // The second name is given 127.0.0.2, where nothing listens on the first server's port.
    const TFetched wrongHost = Fetch(FirstUrl("www.second-maker.test", "/page"));
    EXPECT_EQ(wrongHost.Code, CURLE_COULDNT_CONNECT);
}

TEST_F(ResolveOverrideCurlTest, ARedirectToAnotherNameAndPortFollowsTheOverride) {
    const TFetched fetched = Fetch(FirstUrl("www.first-maker.test", "/to-second"));
    ASSERT_EQ(fetched.Code, CURLE_OK) << curl_easy_strerror(fetched.Code);
    EXPECT_EQ(fetched.Status, 200);
    EXPECT_EQ(fetched.Body,
              "second site, asked for www.second-maker.test:" + std::to_string(second_.Port()));
    EXPECT_TRUE(fetched.Refused.empty());
}

TEST_F(ResolveOverrideCurlTest, UnknownNamesFailBeforeAnyLookup) {
    const uint64_t before = ResolveOverrideRefusals();
    const TFetched direct = Fetch("http://www.not-in-the-file.test/");
    EXPECT_EQ(direct.Code, CURLE_COULDNT_RESOLVE_HOST);
    EXPECT_EQ(direct.Refused, std::vector<std::string>{"www.not-in-the-file.test"});

    // The first hop is in the file, the redirect's target is not.
    const TFetched redirected = Fetch(FirstUrl("www.first-maker.test", "/to-unknown"));
    EXPECT_EQ(redirected.Code, CURLE_COULDNT_RESOLVE_HOST);
    EXPECT_EQ(redirected.Refused, std::vector<std::string>{"www.not-in-the-file.test"});

    const fs::path target = dir_.Path() / "never.txt";
    EXPECT_FALSE(DownloadToFile(u"http://www.not-in-the-file.test/x", Utf8ToText(target.string())));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(ResolveOverrideRefusals() - before, 3U);
}

TEST_F(ResolveOverrideCurlTest, LiteralsAndLocalhostStillConnect) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const TFetched fetched = Fetch(FirstUrl(host, "/page"));
        EXPECT_EQ(fetched.Code, CURLE_OK) << curl_easy_strerror(fetched.Code);
        EXPECT_TRUE(fetched.Refused.empty());
    }
}

TEST_F(ResolveOverrideCurlTest, AProxyFromTheEnvironmentIsNotUsed) {
    // A proxy would look the name up itself, outside the override; this one would also fail.
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ASSERT_EQ(::setenv("http_proxy", "http://127.0.0.1:9", 1), 0);
    const TFetched fetched = Fetch(FirstUrl("www.first-maker.test", "/page"));
    EXPECT_EQ(fetched.Code, CURLE_OK) << curl_easy_strerror(fetched.Code);
}

}  // namespace
}  // namespace mercaro
