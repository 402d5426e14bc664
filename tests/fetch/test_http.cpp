// The one HTTP client against loopback servers that fail in every way a web server can:
// each failure must come back with its kind and a reason a person can read.
#include "fetch/ut_Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ut_Resolve.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_certificate.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr size_t kBigSize = size_t{2} * 1024 * 1024;

// A port on 127.0.0.1 that is bound but never listens: connecting is refused at once.
class TRefusingPort {
public:
    TRefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        port_ = ntohs(addr.sin_port);
    }
    ~TRefusingPort() { ::close(fd_); }
    TRefusingPort(const TRefusingPort&) = delete;
    TRefusingPort& operator=(const TRefusingPort&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

using testing::TRunningServer;

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<testing::TLoopbackServer>();
        httplib::Server& s = server_->Server();
        s.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            Remember(req);
            res.set_content("fine", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        s.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/pub/file.txt");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kBigSize, 'a'), "text/plain");
        });
        s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= kBigSize) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 const std::string piece(size_t{64} * 1024, 'b');
                                                 return sink.write(piece.data(), piece.size());
                                             });
        });
        // Headers at once, then one byte a second (40 at the most).
        s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= 40) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 if (offset > 0) {
                                                     std::this_thread::sleep_for(1s);
                                                 }
                                                 return sink.is_writable() && sink.write("x", 1);
                                             });
        });
        // Nothing at all for three seconds.
        s.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(3s);
            res.set_content("late", "text/plain");
        });
        server_->Start();
    }
    static void TearDownTestSuite() { server_.reset(); }

    static void Remember(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        ports_.insert(req.remote_port);
        lastHeaders_ = req.headers;
    }
    static std::set<int> Ports() {
        std::lock_guard lock(mutex_);
        return ports_;
    }
    static void Forget() {
        std::lock_guard lock(mutex_);
        ports_.clear();
        lastHeaders_.clear();
    }
    static std::string LastHeader(const std::string& Name) {
        std::lock_guard lock(mutex_);
        const auto found = lastHeaders_.find(Name);
        return found == lastHeaders_.end() ? "<none>" : found->second;
    }

    static std::string Url(const std::string& Path) { return server_->BaseUrl() + Path; }
    static RHttpRequest Get(const std::string& Url) {
        RHttpRequest request;
        request.Url = Url;
        request.ConnectTimeOut = 2s;
        request.ReadTimeOut = 2s;
        request.Deadline = 10s;
        return request;
    }

    static inline std::unique_ptr<testing::TLoopbackServer> server_;
    static inline std::mutex mutex_;
    static inline std::set<int> ports_;
    static inline httplib::Headers lastHeaders_;
};

// ---- failure kinds -----------------------------------------------------------------------

TEST_F(HttpClientTest, EachFailureComesWithItsKindAndReason) {
    const TRefusingPort refusing;
    struct TCase {
        const char* Name;
        RHttpRequest Request;
        THttpFailure Failure;
        long Status;
        std::string ReasonHas;
    };
    RHttpRequest capped = Get(Url("/big"));
    capped.MaxBytes = int64_t{1024} * 1024;
    RHttpRequest cappedChunked = Get(Url("/big-chunked"));
    cappedChunked.MaxBytes = int64_t{1024} * 1024;
    RHttpRequest stalled = Get(Url("/stall"));
    stalled.ReadTimeOut = 500ms;
    RHttpRequest trickled = Get(Url("/trickle"));
    trickled.Deadline = 1500ms;
    const TCase cases[] = {
        {"refused", Get("http://127.0.0.1:" + std::to_string(refusing.Port()) + "/"),
         THttpFailure::Refused, 0, "127.0.0.1"},
        {"404", Get(Url("/missing")), THttpFailure::HttpStatus, 404, "404"},
        {"500", Get(Url("/broken")), THttpFailure::HttpStatus, 500, "500"},
        {"redirect loop", Get(Url("/loop/0")), THttpFailure::Redirect, 302, "redirect"},
        {"redirect to file", Get(Url("/to-file")), THttpFailure::Redirect, 302, "not http"},
        {"redirect to ftp", Get(Url("/to-ftp")), THttpFailure::Redirect, 302, "not http"},
        {"too large with a length", capped, THttpFailure::TooLarge, 200, "1048576 bytes"},
        {"too large without a length", cappedChunked, THttpFailure::TooLarge, 200, "1048576 bytes"},
        {"stalled", stalled, THttpFailure::TimeOut, 0, "no data for 500 ms"},
        {"trickling past the deadline", trickled, THttpFailure::TimeOut, 200, "time limit"},
        {"not a web address", Get("gopher://127.0.0.1/"), THttpFailure::BadAddress, 0, ""},
    };
    THttpClient client;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const RHttpResult result = client.Perform(c.Request);
        EXPECT_EQ(result.Failure, c.Failure) << result.Reason;
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_FALSE(result.Reason.empty());
        EXPECT_NE(result.Reason.find(c.ReasonHas), std::string::npos) << result.Reason;
    }
    // The client is still good for the next request after every kind of failure.
    const RHttpResult after = client.Perform(Get(Url("/ok")));
    EXPECT_TRUE(after.Ok()) << after.Reason;
    EXPECT_EQ(after.Body, "fine");
}

TEST_F(HttpClientTest, ABodyCutAtTheLimitIsKeptWhenAsked) {
    for (const char* path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        RHttpRequest request = Get(Url(path));
        request.MaxBytes = 100'000;
        request.KeepTruncated = true;
        const RHttpResult result = THttpClient().Perform(request);
        EXPECT_TRUE(result.Ok()) << result.Reason;
        EXPECT_TRUE(result.Truncated);
        EXPECT_EQ(result.Body.size(), 100'000U);
        EXPECT_EQ(result.Bytes, 100'000);
    }
}

TEST_F(HttpClientTest, AStopEndsATransferMidBodyAtOnce) {
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    RHttpRequest request = Get(Url("/trickle"));
    request.Deadline = 30s;
    const auto start = TClock::now();
    const RHttpResult result = THttpClient().Perform(request, stop.get_token());
    stopper.join();
    EXPECT_EQ(result.Failure, THttpFailure::Stopped);
    EXPECT_LT(TClock::now() - start, 3s) << "a stop must not wait for the deadline";
    EXPECT_EQ(THttpClient().Perform(Get(Url("/ok")), stop.get_token()).Failure,
              THttpFailure::Stopped)
        << "a request after the stop is not sent";
}

TEST(HttpClientTls, AnUntrustedCertificateIsATlsFailureWithItsReason) {
    const testing::TTestCertificate certificate;
    httplib::SSLServer server(certificate.Cert.get(), certificate.Key.get());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    const TRunningServer running(server, "127.0.0.1");
    RHttpRequest request;
    request.Url = "https://127.0.0.1:" + std::to_string(running.Port()) + "/";
    const RHttpResult result = THttpClient().Perform(request);
    EXPECT_EQ(result.Failure, THttpFailure::Tls);
    EXPECT_NE(result.Reason.find("certificate"), std::string::npos) << result.Reason;
    EXPECT_EQ(result.Body, "");

    // The CA file of the settings makes the same server trusted.
    const testing::TScratchDir dir;
    certificate.WritePem(dir.Path() / "ca.pem");
    RHttpSettings settings = HttpSettings();
    settings.CaFile = (dir.Path() / "ca.pem").string();
    SetHttpSettings(settings);
    const RHttpResult trusted = THttpClient().Perform(request);
    settings.CaFile.clear();
    SetHttpSettings(settings);
    EXPECT_TRUE(trusted.Ok()) << trusted.Reason;
    EXPECT_EQ(trusted.Body, "secret");
}

TEST(HttpClientNames, ANameTheOverrideLacksIsNotFoundWithoutALookup) {
    const testing::TScratchDir dir;
    const auto hosts = dir.Path() / "hosts";
    std::ofstream(hosts) << "127.0.0.1 listed.test\n";
    ::setenv(kResolveOverrideVariable, hosts.c_str(), 1);
    ReloadResolveOverride();
    const uint64_t refusedBefore = ResolveOverrideRefusals();
    RHttpRequest request;
    request.Url = "http://absent.test/";
    const RHttpResult result = THttpClient().Perform(request);
    ::unsetenv(kResolveOverrideVariable);
    ReloadResolveOverride();
    EXPECT_EQ(result.Failure, THttpFailure::NameNotFound);
    EXPECT_NE(result.Reason.find("absent.test"), std::string::npos) << result.Reason;
    EXPECT_GT(ResolveOverrideRefusals(), refusedBefore);
}

// ---- what goes out -----------------------------------------------------------------------

TEST_F(HttpClientTest, HeadersAndTheAgentAreThoseOfTheRequestAndTheSettings) {
    RHttpRequest request = Get(Url("/ok"));
    request.Headers = {"X-Subscription-Token: k1", "Accept:"};
    request.UserAgent = "RequestAgent/1";
    ASSERT_TRUE(THttpClient().Perform(request).Ok());
    EXPECT_EQ(LastHeader("X-Subscription-Token"), "k1");
    EXPECT_EQ(LastHeader("Accept"), "<none>") << "an empty header removes curl's default";
    EXPECT_EQ(LastHeader("User-Agent"), "RequestAgent/1");

    RHttpSettings settings = HttpSettings();
    settings.UserAgent = "Mercaro-test/2 (+http://127.0.0.1/contact)";
    SetHttpSettings(settings);
    const bool ok = THttpClient().Perform(request).Ok();
    settings.UserAgent.clear();
    SetHttpSettings(settings);
    ASSERT_TRUE(ok);
    EXPECT_EQ(LastHeader("User-Agent"), "Mercaro-test/2 (+http://127.0.0.1/contact)")
        << "the setting speaks for every request";
    ASSERT_TRUE(THttpClient().Perform(Get(Url("/ok"))).Ok());
    EXPECT_EQ(LastHeader("User-Agent"), "<none>") << "no agent of the request's own, none set";
}

// A one-shot HTTP proxy: answers the first request and records its request line.
class TOneShotProxy {
public:
    TOneShotProxy() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            ::listen(fd_, 4) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TOneShotProxy() {
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }
    TOneShotProxy(const TOneShotProxy&) = delete;
    TOneShotProxy& operator=(const TOneShotProxy&) = delete;
    [[nodiscard]] int Port() const { return port_; }
    std::string RequestLine() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return line_;
    }

private:
    void Serve() {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 5000) != 1) {
            return;  // nobody came: end by ourselves
        }
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        std::string request;
        char buffer[4096];
        pollfd readable{client, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && ::poll(&readable, 1, 5000) == 1) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        line_ = request.substr(0, request.find("\r\n"));
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
        (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }

    int fd_;
    int port_ = 0;
    std::string line_;
    std::thread thread_;
};

TEST(HttpClientProxy, TheProxySettingCarriesRequestsAndTheOverrideBypassesIt) {
    const TRefusingPort nowhere;
    const std::string url = "http://127.0.0.1:" + std::to_string(nowhere.Port()) + "/via";
    TOneShotProxy proxy;
    RHttpSettings settings = HttpSettings();
    settings.Proxy = "http://127.0.0.1:" + std::to_string(proxy.Port());
    SetHttpSettings(settings);
    RHttpRequest request;
    request.Url = url;
    const RHttpResult viaProxy = THttpClient().Perform(request);

    // With the name-lookup override in force nothing may leave through a proxy, which
    // would look names up itself.
    const testing::TScratchDir dir;
    std::ofstream(dir.Path() / "hosts") << "127.0.0.1 listed.test\n";
    ::setenv(kResolveOverrideVariable, (dir.Path() / "hosts").c_str(), 1);
    ReloadResolveOverride();
    const RHttpResult direct = THttpClient().Perform(request);
    ::unsetenv(kResolveOverrideVariable);
    ReloadResolveOverride();
    settings.Proxy.clear();
    SetHttpSettings(settings);

    EXPECT_TRUE(viaProxy.Ok()) << viaProxy.Reason;
    EXPECT_EQ(viaProxy.Body, "proxied");
    EXPECT_EQ(proxy.RequestLine(), "GET " + url + " HTTP/1.1");
    EXPECT_EQ(direct.Failure, THttpFailure::Refused) << direct.Reason;
}

// ---- connections -------------------------------------------------------------------------

TEST_F(HttpClientTest, OneClientKeepsOneConnectionForItsRequests) {
    Forget();
    THttpClient client;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(client.Perform(Get(Url("/ok"))).Ok());
    }
    EXPECT_EQ(Ports().size(), 1U) << "the server saw a new connection per request";
    EXPECT_EQ(client.ConnectionsOpened(), 1);

    // A failure answer keeps the connection too; only a transfer cut short closes it.
    ASSERT_EQ(client.Perform(Get(Url("/missing"))).Failure, THttpFailure::HttpStatus);
    ASSERT_TRUE(client.Perform(Get(Url("/ok"))).Ok());
    EXPECT_EQ(client.ConnectionsOpened(), 1);

    Forget();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(THttpClient().Perform(Get(Url("/ok"))).Ok());
    }
    EXPECT_EQ(Ports().size(), 3U) << "separate clients share nothing";
}

TEST_F(HttpClientTest, APinnedHostConnectsToItsAddressWithoutALookup) {
    // "localhost" resolves by itself; the pin sends it to 127.0.0.1, where the server is.
    // With an override file that lacks the name, any lookup would fail the request.
    const testing::TScratchDir dir;
    std::ofstream(dir.Path() / "hosts") << "127.0.0.9 listed.test\n";
    ::setenv(kResolveOverrideVariable, (dir.Path() / "hosts").c_str(), 1);
    ReloadResolveOverride();
    THttpClient client;
    client.PinHost("LocalHost", "127.0.0.1");
    const RHttpResult result =
        client.Perform(Get("http://localhost:" + std::to_string(server_->Port()) + "/ok"));
    ::unsetenv(kResolveOverrideVariable);
    ReloadResolveOverride();
    EXPECT_TRUE(result.Ok()) << result.Reason;
    EXPECT_EQ(result.Body, "fine");
}

// ---- redirects into private ranges -------------------------------------------------------

TEST(AddressRange, OfEveryKindOfAddress) {
    const std::vector<std::pair<const char*, TAddressRange>> cases = {
        {"127.0.0.1", TAddressRange::Loopback},
        {"127.255.0.9", TAddressRange::Loopback},
        {"0.0.0.0", TAddressRange::Loopback},
        {"::1", TAddressRange::Loopback},
        {"[::1]", TAddressRange::Loopback},
        {"::", TAddressRange::Loopback},
        {"10.1.2.3", TAddressRange::Private},
        {"172.16.0.1", TAddressRange::Private},
        {"172.31.255.255", TAddressRange::Private},
        {"192.168.1.1", TAddressRange::Private},
        {"fc00::1", TAddressRange::Private},
        {"fdab:1::2", TAddressRange::Private},
        {"169.254.169.254", TAddressRange::LinkLocal},
        {"fe80::1", TAddressRange::LinkLocal},
        {"febf::1", TAddressRange::LinkLocal},
        {"::ffff:10.0.0.1", TAddressRange::Private},
        {"::ffff:127.0.0.1", TAddressRange::Loopback},
        {"::ffff:203.0.113.5", TAddressRange::Public},
        {"172.15.0.1", TAddressRange::Public},
        {"172.32.0.1", TAddressRange::Public},
        {"192.169.0.1", TAddressRange::Public},
        {"169.253.0.1", TAddressRange::Public},
        {"203.0.113.5", TAddressRange::Public},
        {"2001:db8::1", TAddressRange::Public},
        {"fec0::1", TAddressRange::Public},
        {"", TAddressRange::Public},
        {"localhost", TAddressRange::Public},
        {"10.1.2", TAddressRange::Public},
    };
    for (const auto& [address, range] : cases) {
        EXPECT_EQ(AddressRangeOf(address), range) << address;
    }
}

// A site redirects to a service on another loopback address: followed when the site is on
// loopback itself, or when nothing is refused; refused before any connection when the site
// is on the public web.
TEST(HttpClientRedirects, IntoAPrivateRangeOnlyWhenTheSiteIsThere) {
    httplib::Server inside;
    std::atomic<int> reached{0};
    inside.Get("/inside", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("inside", "text/plain");
    });
    const TRunningServer insideRun(inside, "127.0.0.2");
    const std::string target = "http://127.0.0.2:" + std::to_string(insideRun.Port()) + "/inside";
    testing::TLoopbackServer site;
    site.Server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target);
    });
    site.Start();

    struct TCase {
        const char* Name;
        std::optional<std::string> SiteAddress;
        bool Followed;
    };
    for (const TCase& c : {TCase{"nothing refused", std::nullopt, true},
                           TCase{"site on loopback", "127.0.0.1", true},
                           TCase{"site on the web", "203.0.113.5", false},
                           TCase{"site in a private range", "192.168.1.20", false}}) {
        SCOPED_TRACE(c.Name);
        reached = 0;
        THttpClient client;
        if (c.SiteAddress) {
            client.RefusePrivateRedirects(*c.SiteAddress);
        }
        RHttpRequest request;
        request.Url = site.BaseUrl() + "/away";
        request.Deadline = 10s;
        const RHttpResult result = client.Perform(request);
        if (c.Followed) {
            EXPECT_TRUE(result.Ok()) << result.Reason;
            EXPECT_EQ(result.Body, "inside");
            EXPECT_EQ(reached.load(), 1);
        } else {
            EXPECT_EQ(result.Failure, THttpFailure::Redirect);
            EXPECT_NE(result.Reason.find("127.0.0.2, a loopback address"), std::string::npos)
                << result.Reason;
            EXPECT_EQ(reached.load(), 0) << "no request reaches the refused address";
        }
    }
}

// ---- the request log ---------------------------------------------------------------------

// The log goes to the file named and nowhere else: a link in its place is not followed (to
// append to or create a file elsewhere), and a FIFO or folder is refused without waiting.
TEST(HttpLog, OnlyARegularFileIsALog) {
    for (const testing::TStandIn kind : testing::kStandIns) {
        SCOPED_TRACE(testing::StandInName(kind));
        const testing::TScratchDir dir;
        const auto file = dir.Path() / "requests.log";
        const auto aside = dir.Path() / "elsewhere";
        testing::MakeStandIn(kind, file, aside);
        const bool asideWasThere = std::filesystem::exists(aside);
        std::string error;
        EXPECT_FALSE(OpenHttpLog(file.string(), &error));
        EXPECT_NE(error.find(file.string()), std::string::npos) << error;
        EXPECT_FALSE(HttpLogOpen());
        LogWorkerFailure("harvest crawl", "not written");
        CloseHttpLog();
        EXPECT_EQ(std::filesystem::exists(aside), asideWasThere);
        if (asideWasThere) {
            EXPECT_EQ(testing::ReadFileBytes(aside), "aside");
        }
    }
}

TEST_F(HttpClientTest, TheLogHasALinePerRequestAndNoSecret) {
    const testing::TScratchDir dir;
    const auto file = dir.Path() / "requests.log";
    std::string error;
    ASSERT_TRUE(OpenHttpLog(file.string(), &error)) << error;
    const TRefusingPort refusing;
    RHttpRequest secret = Get(Url("/ok?api_key=query-secret"));
    secret.Headers = {"X-Subscription-Token: header-secret", "Cookie: sid=cookie-secret"};
    EXPECT_TRUE(THttpClient().Perform(secret).Ok());
    EXPECT_FALSE(
        THttpClient().Perform(Get("http://127.0.0.1:" + std::to_string(refusing.Port()))).Ok());
    EXPECT_EQ(THttpClient().Perform(Get(Url("/missing"))).Status, 404);
    LogWorkerFailure("harvest crawl", "out of memory");
    try {
        throw std::runtime_error("a broken page");
    } catch (...) {
        LogCurrentFailure("search page");
    }
    CloseHttpLog();
    LogWorkerFailure("after closing", "not written");

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_NE(lines[0].find("\tGET\t127.0.0.1\t200\t4\t"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\tGET\t127.0.0.1\trefused\t0\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\tHTTP status 404\t"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\tfailure\tharvest crawl\tout of memory"), std::string::npos);
    EXPECT_NE(lines[4].find("\tfailure\tsearch page\ta broken page"), std::string::npos);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[i].ends_with(" ms")) << lines[i];
    }
    struct stat mode {};
    ASSERT_EQ(::stat(file.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0600U);
}

}  // namespace
}  // namespace mercaro
