#include "fetch/ut_DownLoadHTML.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_certificate.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::u16string T(const std::string& utf8) {
    return Utf8ToText(utf8);
}

RDownloadHtmlPara Para(const std::string& url, int32_t timeOut = 2) {
    RDownloadHtmlPara para = DefaultDownloadHtmlPara();
    para.DownloadUrl = T(url);
    para.TimeOut = timeOut;
    return para;
}

double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// ---- fault servers -----------------------------------------------------------------------

class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A TCP socket on 127.0.0.1 with a free port; listening or only bound.
struct TLoopbackSocket {
    TFd Fd{::socket(AF_INET, SOCK_STREAM, 0)};
    int Port = 0;

    explicit TLoopbackSocket(bool listening) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(Fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("bind");
        }
        socklen_t len = sizeof addr;
        ::getsockname(Fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
        Port = ntohs(addr.sin_port);
        if (listening && ::listen(Fd.Get(), 8) != 0) {
            throw std::runtime_error("listen");
        }
    }
    [[nodiscard]] std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(Port) + path;
    }
};

// Accepts one connection, reads the request and resets the connection without an answer.
class TResetServer {
public:
    TResetServer() : socket_(true) {
        thread_ = std::thread([this] {
            pollfd wait{socket_.Fd.Get(), POLLIN, 0};
            if (::poll(&wait, 1, 10000) != 1) {
                return;  // nobody came: end by ourselves
            }
            const TFd client(::accept(socket_.Fd.Get(), nullptr, nullptr));
            pollfd readable{client.Get(), POLLIN, 0};
            char buffer[4096];
            if (::poll(&readable, 1, 5000) == 1) {
                (void)::recv(client.Get(), buffer, sizeof buffer, 0);
            }
            const linger hard{1, 0};  // close with RST
            ::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        });
    }
    ~TResetServer() { thread_.join(); }
    [[nodiscard]] std::string Url() const { return socket_.Url(); }

private:
    TLoopbackSocket socket_;
    std::thread thread_;
};

using testing::TRunningServer;

// What the HTTP routes saw, for the tests to examine.
struct TSeen {
    std::mutex Mutex;
    std::map<std::string, std::string> Headers;  // of the last recorded request
    std::string Method;
    std::string Body;
    std::string Target;
    std::multimap<std::string, std::string> Params;
    int LoopHits = 0;
    int SecureHits = 0;

    void Record(const httplib::Request& req) {
        std::lock_guard lock(Mutex);
        Headers.clear();
        for (const auto& [name, value] : req.headers) {
            Headers[name] = value;
        }
        Method = req.method;
        Body = req.body;
        Target = req.target;
        Params.clear();
        for (const auto& [name, value] : req.params) {
            Params.emplace(name, value);
        }
    }
    std::string Header(const std::string& name) {
        std::lock_guard lock(Mutex);
        const auto it = Headers.find(name);
        return it == Headers.end() ? "<none>" : it->second;
    }
};

constexpr size_t kBigSize = size_t{10} * 1024 * 1024;

void AddRoutes(httplib::Server& server, TSeen& seen, int& port) {
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("root", "text/html");
    });
    server.Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>\nline two\r\nline three\rlast", "text/html");
    });
    server.Get("/one-line", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("just one line", "text/html");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/html");
    });
    server.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("\xEF\xBB\xBF<p>abc</p>", "text/html");
    });
    server.Get("/gb2312", [](const httplib::Request&, httplib::Response& res) {
        // "中文 sales@127.0.0.1" in GB2312; the header claims UTF-8 and must be ignored.
        res.set_content("\xD6\xD0\xCE\xC4 sales@127.0.0.1", "text/html; charset=utf-8");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("broken", "text/html");
    });
    server.Get(R"(/loop/(\d+))", [&seen](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(seen.Mutex);
            ++seen.LoopHits;
        }
        res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    // /chain/N answers after N redirects.
    server.Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content("end of chain", "text/html");
        } else {
            res.set_redirect("/chain/" + std::to_string(left - 1));
        }
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kBigSize, 'a'), "text/html");
    });
    // One byte a second until the client goes (or a bounded count).
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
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
    server.Get("/headers", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.Record(req);
        res.set_content("ok", "text/html");
    });
    server.Get(R"(/enc/.*)", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.Record(req);
        res.set_content("ok", "text/html");
    });
    server.Post("/form", [&seen](const httplib::Request& req, httplib::Response& res) {
        seen.Record(req);
        res.set_content("posted", "text/html");
    });
    const auto giveCookie = [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=42; Path=/");
        res.set_content("cookie page", "text/html");
    };
    server.Get("/cookie", giveCookie);
    server.Post("/cookie", giveCookie);
    const auto needCookie = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookie=" + req.get_header_value("Cookie"), "text/html");
    };
    server.Get("/need-cookie", needCookie);
    server.Post("/need-cookie", needCookie);
    server.Get("/a/start.html", [&port](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(port) + "/dir/sub/page.html?x=/y/");
    });
    server.Get("/dir/sub/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("final", "text/html");
    });
}

class DownloadHtmlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<testing::TLoopbackServer>();
        seen_ = std::make_unique<TSeen>();
        AddRoutes(server_->Server(), *seen_, port_);
        server_->Start();
        port_ = server_->Port();
    }
    static void TearDownTestSuite() {
        server_.reset();
        seen_.reset();
    }
    static std::string Url(const std::string& path) { return server_->BaseUrl() + path; }
    static TSeen& Seen() { return *seen_; }

    static inline std::unique_ptr<testing::TLoopbackServer> server_;
    static inline std::unique_ptr<TSeen> seen_;
    static inline int port_ = 0;
};

// ---- pages -------------------------------------------------------------------------------

struct TPageCase {
    const char* Name;
    std::string Path;
    std::u16string Expected;
};

TEST_F(DownloadHtmlTest, PagesArriveDecodedWithCrLfLines) {
    const TPageCase cases[] = {
        {"mixed line ends", "/page", u"<html>\r\nline two\r\nline three\r\nlast\r\n"},
        {"one line gains CR LF", "/one-line", u"just one line\r\n"},
        {"empty body", "/empty", u""},
        {"byte-order mark skipped", "/bom", u"<p>abc</p>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const RDownloadHtmlResult result = DownloadHtml(Para(Url(c.Path)));
        EXPECT_EQ(result.ErrorCode, kDownloadOk);
        EXPECT_EQ(result.HtmlCode, c.Expected);
        EXPECT_EQ(result.ErrorMsg, u"");
    }
}

TEST_F(DownloadHtmlTest, CharsetComesFromTheParametersOnly) {
    RDownloadHtmlPara para = Para(Url("/gb2312"));
    para.HtmlEncodeTpye = u"gb2312";
    RDownloadHtmlResult result = DownloadHtml(para);
    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, u"中文 sales@127.0.0.1\r\n");

    // Read as the default UTF-8: the address survives, the Chinese does not.
    result = DownloadHtml(Para(Url("/gb2312")));
    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_NE(result.HtmlCode.find(u" sales@127.0.0.1\r\n"), std::u16string::npos);
    EXPECT_EQ(result.HtmlCode.find(u'中'), std::u16string::npos);
    EXPECT_NE(result.HtmlCode.find(u'\uFFFD'), std::u16string::npos);
}

TEST_F(DownloadHtmlTest, AddressWithoutSchemeIsFetchedOverHttp) {
    const RDownloadHtmlResult result =
        DownloadHtml(Para("127.0.0.1:" + std::to_string(port_) + "/one-line"));
    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, u"just one line\r\n");
}

TEST_F(DownloadHtmlTest, MaxSizeKeepsWhatArrivedUpToTheLimit) {
    struct TCase {
        int64_t MaxSize;
        size_t Expected;  // characters before the final CR LF
    } const cases[] = {
        {0, kBigSize}, {int64_t{1024} * 1024, size_t{1024} * 1024}, {kBigSize + 1, kBigSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MaxSize);
        const RDownloadHtmlResult result = DownloadHtml(Para(Url("/big"), 10), {}, c.MaxSize);
        ASSERT_EQ(result.ErrorCode, kDownloadOk);
        ASSERT_EQ(result.HtmlCode.size(), c.Expected + 2);
        EXPECT_EQ(result.HtmlCode.find_first_not_of(u'a'), c.Expected);
    }
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(DownloadHtmlTest, HttpErrorsAndRedirectLoopsFail) {
    struct TCase {
        const char* Path;
        int32_t Status;
        std::u16string StatusPage;  // kept for the plug-in's word on it
    };
    for (const TCase& c : {TCase{"/missing", 404, u"not here\r\n"},
                           TCase{"/broken", 500, u"broken\r\n"}, TCase{"/nowhere", 404, u""}}) {
        SCOPED_TRACE(c.Path);
        RDownloadHtmlResult result = DownloadHtml(Para(Url(c.Path)));
        EXPECT_EQ(result.ErrorCode, kDownloadFailed);
        EXPECT_EQ(result.HtmlCode, u"") << "an error page is no page";
        EXPECT_EQ(result.HttpStatus, c.Status);
        EXPECT_EQ(result.StatusPage, c.StatusPage);
    }
    {
        std::lock_guard lock(Seen().Mutex);
        Seen().LoopHits = 0;
    }
    EXPECT_EQ(DownloadHtml(Para(Url("/loop/0"))).ErrorCode, kDownloadFailed);
    std::lock_guard lock(Seen().Mutex);
    EXPECT_EQ(Seen().LoopHits, 16) << "the first request and 15 redirects";
}

TEST_F(DownloadHtmlTest, FifteenRedirectsAreFollowedButNotSixteen) {
    RDownloadHtmlResult result = DownloadHtml(Para(Url("/chain/15")));
    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, u"end of chain\r\n");
    EXPECT_EQ(result.UrlPath, u"/chain/");
    EXPECT_EQ(DownloadHtml(Para(Url("/chain/16"))).ErrorCode, kDownloadFailed);
}

TEST(DownloadHtmlFaults, RefusedAndResetConnectionsFail) {
    {
        const TLoopbackSocket bound(false);  // bound, not listening: refused
        const auto start = TClock::now();
        EXPECT_EQ(DownloadHtml(Para(bound.Url())).ErrorCode, kDownloadFailed);
        EXPECT_LT(SecondsSince(start), 7.0);
    }
    {
        const TResetServer server;
        const auto start = TClock::now();
        EXPECT_EQ(DownloadHtml(Para(server.Url())).ErrorCode, kDownloadFailed);
        EXPECT_LT(SecondsSince(start), 7.0);
    }
}

TEST(DownloadHtmlFaults, SilentServerEndsWithTheReadTimeOut) {
    const TLoopbackSocket silent(true);  // the kernel accepts; nobody ever answers
    const auto start = TClock::now();
    TDownLoadHTML download;
    download.DownloadHtmlPara = Para(silent.Url(), 1);
    EXPECT_EQ(download.DownLoadHTML(), kDownloadFailed);
    EXPECT_EQ(download.DownloadHtmlResult.ErrorCode, kDownloadFailed);
    EXPECT_LT(SecondsSince(start), 1 + 5 + 2.0);
    EXPECT_EQ(download.EndDownLoadTime(), TDownLoadHTML::TDateTime{});
    EXPECT_NE(download.StartDownLoadTime(), TDownLoadHTML::TDateTime{});
}

TEST_F(DownloadHtmlTest, TricklingServerIsCutOffAtTheOverallLimit) {
    constexpr int32_t kTimeOut = 2;  // a byte every second keeps the read time-out quiet
    const auto start = TClock::now();
    TDownLoadHTML download;
    download.DownloadHtmlPara = Para(Url("/trickle"), kTimeOut);
    EXPECT_EQ(download.DownLoadHTML(), kDownloadTimeOut);
    const double elapsed = SecondsSince(start);
    EXPECT_LT(elapsed, kTimeOut + 5 + 2.0);
    EXPECT_GT(elapsed, kTimeOut) << "gave up before the client's own time-out";
    EXPECT_EQ(download.DownloadHtmlResult.HtmlCode, u"");
    EXPECT_EQ(download.EndDownLoadTime(), TDownLoadHTML::TDateTime{});
}

TEST_F(DownloadHtmlTest, StopEndsTheDownloadPromptly) {
    std::stop_source stop;
    const auto start = TClock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const RDownloadHtmlResult result = DownloadHtml(Para(Url("/trickle"), 30), stop.get_token());
    const double elapsed = SecondsSince(start);
    stopper.join();
    EXPECT_EQ(result.ErrorCode, kDownloadFailed);
    EXPECT_LT(elapsed, 3.0) << "a stop must not wait for the time-out of 35 s";

    // Already stopped: nothing is fetched.
    EXPECT_EQ(DownloadHtml(Para(Url("/page")), stop.get_token()).ErrorCode, kDownloadFailed);
}

TEST_F(DownloadHtmlTest, AnObjectServesOneDownload) {
    TDownLoadHTML download;
    EXPECT_EQ(download.DownloadHtmlPara, DefaultDownloadHtmlPara());
    EXPECT_EQ(download.DownloadHtmlPara.TimeOut, 30);
    EXPECT_EQ(download.DownloadHtmlPara.HtmlEncodeTpye, u"utf-8");
    EXPECT_EQ(download.DownloadHtmlPara.UrlEncodeTpye, u"");
    download.DownloadHtmlPara.DownloadUrl = T(Url("/one-line"));
    ASSERT_EQ(download.DownLoadHTML(), kDownloadOk);
    const auto end = download.EndDownLoadTime();
    EXPECT_NE(end, TDownLoadHTML::TDateTime{});
    EXPECT_LE(download.StartDownLoadTime(), end);

    download.DownloadHtmlPara.DownloadUrl = T(Url("/missing"));
    EXPECT_EQ(download.DownLoadHTML(), kDownloadOk);
    EXPECT_EQ(download.DownloadHtmlResult.HtmlCode, u"just one line\r\n");
    EXPECT_EQ(download.EndDownLoadTime(), end);
}

// ---- the request -------------------------------------------------------------------------

TEST_F(DownloadHtmlTest, GetSendsTheBrowserHeaders) {
    ASSERT_EQ(DownloadHtml(Para(Url("/headers"))).ErrorCode, kDownloadOk);
    EXPECT_EQ(Seen().Header("User-Agent"),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 2.0.50727; .NET CLR "
              "3.0.4506.2152; .NET CLR 3.5.30729)");
    EXPECT_EQ(Seen().Header("Accept"),
              "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
              "application/vnd.ms-powerpoint, application/msword, */*");
    EXPECT_EQ(Seen().Header("Content-Type"), "text/xml");
    EXPECT_EQ(Seen().Header("Connection"), "Keep-Alive");
    EXPECT_EQ(Seen().Header("Accept-Charset"), "utf-8");
}

TEST_F(DownloadHtmlTest, GetPercentEncodesTheAddress) {
    for (const char16_t* encoding : {u"UTF-8", u"utf-8", u""}) {
        SCOPED_TRACE(TextToUtf8(encoding));
        RDownloadHtmlPara para = Para(Url("/enc/中文 x?q=中&r=a b"));
        para.UrlEncodeTpye = encoding;
        ASSERT_EQ(DownloadHtml(para).ErrorCode, kDownloadOk);
        std::lock_guard lock(Seen().Mutex);
        EXPECT_EQ(Seen().Target, "/enc/%E4%B8%AD%E6%96%87%20x?q=%E4%B8%AD&r=a%20b");
    }
}

// A plug-in that encoded its keyword itself: its escapes go out single, whatever the
// address encoding says; only what cannot stand on a request line is escaped.
TEST_F(DownloadHtmlTest, AnEncodedAddressGoesOutAsItStands) {
    for (const char16_t* encoding : {u"utf-8", u""}) {
        SCOPED_TRACE(TextToUtf8(encoding));
        RDownloadHtmlPara para = Para(Url("/enc/x?q=a%26b%2B%25&r=中 文"));
        para.UrlEncodeTpye = encoding;
        para.UrlEncoded = true;
        ASSERT_EQ(DownloadHtml(para).ErrorCode, kDownloadOk);
        std::lock_guard lock(Seen().Mutex);
        EXPECT_EQ(Seen().Target, "/enc/x?q=a%26b%2B%25&r=%E4%B8%AD%20%E6%96%87");
    }
}

TEST_F(DownloadHtmlTest, PostSendsTheQueryAsAFormWithoutBrowserHeaders) {
    RDownloadHtmlPara para = Para(Url("/form?a=1&b=two%20words&&c=&"));
    para.SubmitType = 1;
    const RDownloadHtmlResult result = DownloadHtml(para);
    ASSERT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, u"posted\r\n");
    EXPECT_EQ(Seen().Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Seen().Header("User-Agent"), "<none>");
    EXPECT_EQ(Seen().Header("Accept-Charset"), "<none>");
    std::lock_guard lock(Seen().Mutex);
    EXPECT_EQ(Seen().Method, "POST");
    EXPECT_EQ(Seen().Target, "/form") << "the fields go in the body, not the address";
    EXPECT_EQ(Seen().Body, "a=1&b=two%20words&&c=") << "a trailing empty piece is no field";
    const std::multimap<std::string, std::string> expected = {
        {"a", "1"}, {"b", "two words"}, {"c", ""}};
    EXPECT_EQ(Seen().Params, expected);
}

TEST_F(DownloadHtmlTest, CookieAddressIsFetchedFirstAndItsCookieSent) {
    for (const int32_t submitType : {0, 1}) {
        SCOPED_TRACE(submitType);
        RDownloadHtmlPara para = Para(Url("/need-cookie"));
        para.SubmitType = submitType;
        EXPECT_EQ(DownloadHtml(para).HtmlCode, u"cookie=\r\n");

        para.GetCookieUrl = T(Url("/cookie"));
        const RDownloadHtmlResult result = DownloadHtml(para);
        EXPECT_EQ(result.ErrorCode, kDownloadOk);
        EXPECT_EQ(result.HtmlCode, u"cookie=sid=42\r\n") << "the cookie page's body is dropped";

        para.GetCookieUrl = T(Url("/missing"));
        EXPECT_EQ(DownloadHtml(para).ErrorCode, kDownloadFailed);
    }
}

TEST_F(DownloadHtmlTest, HostAndPathDescribeTheFinalAddress) {
    const std::u16string port = T(std::to_string(port_));
    struct TCase {
        std::string Url;
        std::u16string Host;
        std::u16string Path;
        std::u16string Origin;
    } const cases[] = {
        {server_->BaseUrl(), u"127.0.0.1", u"/", u"http://127.0.0.1:" + port},
        {Url("/one-line"), u"127.0.0.1", u"/", u"http://127.0.0.1:" + port},
        {Url("/a/start.html"), u"localhost", u"/dir/sub/", u"http://localhost:" + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        const RDownloadHtmlResult result = DownloadHtml(Para(c.Url));
        EXPECT_EQ(result.ErrorCode, kDownloadOk);
        EXPECT_EQ(result.UrlHost, c.Host);
        EXPECT_EQ(result.UrlPath, c.Path);
        EXPECT_EQ(result.UrlOrigin, c.Origin);
    }
}

// ---- name overrides ----------------------------------------------------------------------

TEST(DownloadHtmlResolve, OverrideListSendsANameToTheGivenAddress) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("host " + req.get_header_value("Host"), "text/plain");
    });
    const TRunningServer running(server, "127.0.0.2");
    const int port = running.Port();
    const std::string url = "http://localhost:" + std::to_string(port) + "/";

    SetDownloadResolveList({"localhost:" + std::to_string(port) + ":127.0.0.2"});
    EXPECT_EQ(GetDownloadResolveList().size(), 1u);
    const RDownloadHtmlResult result = DownloadHtml(Para(url));
    SetDownloadResolveList({});

    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, T("host localhost:" + std::to_string(port) + "\r\n"));
    EXPECT_EQ(result.UrlHost, u"localhost");
    // Without the override the name leads to 127.0.0.1 or ::1, where this port is not served.
    EXPECT_EQ(DownloadHtml(Para(url)).ErrorCode, kDownloadFailed);
}

// ---- secure addresses --------------------------------------------------------------------

using testing::TTestCertificate;

TEST(DownloadHtmlSecure, HttpsVerifiesTheCertificate) {
    const TTestCertificate certificate;
    httplib::SSLServer server(certificate.Cert.get(), certificate.Key.get());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> hits{0};
    server.Get("/secure", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("secret", "text/html");
    });
    const TRunningServer running(server, "127.0.0.1");
    const int port = running.Port();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/secure";

    // The system's store does not know this certificate.
    EXPECT_EQ(DownloadHtml(Para(url)).ErrorCode, kDownloadFailed);
    EXPECT_EQ(hits.load(), 0);

    const std::filesystem::path caFile = std::filesystem::temp_directory_path() /
                                         ("mercaro-ca-" + std::to_string(::getpid()) + ".pem");
    certificate.WritePem(caFile);
    SetDownloadCaFile(caFile.string());
    const RDownloadHtmlResult result = DownloadHtml(Para(url));
    SetDownloadCaFile({});
    std::filesystem::remove(caFile);

    EXPECT_EQ(result.ErrorCode, kDownloadOk);
    EXPECT_EQ(result.HtmlCode, u"secret\r\n");
    EXPECT_EQ(result.UrlOrigin, T("https://127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(hits.load(), 1);
}

}  // namespace
}  // namespace mercaro
