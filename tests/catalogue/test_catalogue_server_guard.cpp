// The reference server against the clients the security review played: overlapping ranges on
// the plug-in route, connections that trickle their requests in, and callers looping on wrong
// credentials. Clients speak raw HTTP from chosen loopback source addresses, so that the
// server's per-address limits can tell them apart.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/TrawlixService.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TScratchDir;
using testing::TTestCatalogueServer;

constexpr char kCatalogue[] = R"([
  {"CatalogCode": "01", "CatalogName": "General", "ParentCatalogCode": "", "NodeType": 0}
])";
constexpr char kEndpoint[] = "/TrawlixServiceShare/TrawlixService.asmx";

// One TCP connection from Source (an address in 127.0.0.0/8) to the server on 127.0.0.1.
class TRawConnection {
public:
    TRawConnection(const char* Source, int Port) : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, Source, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(Port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = sock_ >= 0 &&
                     ::bind(sock_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                     ::connect(sock_, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == 0;
    }
    ~TRawConnection() {
        if (sock_ >= 0) {
            ::close(sock_);
        }
    }
    TRawConnection(const TRawConnection&) = delete;
    TRawConnection& operator=(const TRawConnection&) = delete;

    [[nodiscard]] bool Connected() const { return connected_; }

    bool Send(std::string_view bytes) {
        return ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // True once the server has answered or closed, without waiting.
    [[nodiscard]] bool ServerSpoke() const {
        pollfd entry{sock_, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }

    // Everything the server sends until it closes, or nothing when Limit passes first.
    std::optional<std::string> ReadToClose(std::chrono::milliseconds Limit) {
        const auto end = std::chrono::steady_clock::now() + Limit;
        std::string answer;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd entry{sock_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t got = ::recv(sock_, buffer, sizeof(buffer), 0);
            if (got <= 0) {
                return answer;
            }
            answer.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    int sock_;
    bool connected_ = false;
};

struct TAnswer {
    int Status = 0;
    std::string Body;
};

std::optional<TAnswer> ParseAnswer(const std::optional<std::string>& raw) {
    if (!raw || !raw->starts_with("HTTP/1.1 ")) {
        return std::nullopt;
    }
    const size_t bodyStart = raw->find("\r\n\r\n");
    return TAnswer{std::stoi(raw->substr(9, 3)),
                   bodyStart == std::string::npos ? std::string() : raw->substr(bodyStart + 4)};
}

std::optional<TAnswer> RawRequest(const char* source, int port, const std::string& request) {
    TRawConnection connection(source, port);
    if (!connection.Connected() || !connection.Send(request)) {
        return std::nullopt;
    }
    return ParseAnswer(connection.ReadToClose(20s));
}

std::string GetRequest(std::string_view path) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

struct TSignIn {
    std::u16string HeaderUser = u"mercaro-client";
    std::u16string HeaderPassword = u"header-pw";
    std::u16string Account = u"buyer@example.test";
    std::u16string Password = u"account-pw";
};

std::optional<TAnswer> SignIn(const char* source, int port, const TSignIn& call) {
    AuthSoapHeader header;
    header.UserName = call.HeaderUser;
    header.UserPassword = call.HeaderPassword;
    header.VerNo = kAuthSoapHeaderVerNo;
    const TTrawlixServiceOptions options{.ServiceNamespace = "urn:mercaro:catalogue/",
                                         .AuthHeaderNamespace = "urn:mercaro:catalogue/security"};
    const std::string body = BuildGetTreeSearchEngineAllToListRequest(
        options, &header, call.Account, call.Password, u"1.0.0.0");
    return RawRequest(source, port,
                      std::string("POST ") + kEndpoint +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/soap+xml; charset=utf-8\r\n"
                          "Connection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body);
}

// ---- the plug-in route ---------------------------------------------------------------------

TEST(CatalogueServerGuard, SeveralRangesGetThePluginOnceAndOneRangeItsPart) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, "[]");
    std::string plugin(size_t{64} * 1024, '\0');
    for (size_t i = 0; i < plugin.size(); ++i) {
        plugin[i] = static_cast<char>('a' + i % 26);
    }
    dir.Write("plugins/sengine_al.dll01", plugin);

    std::string manyRanges = "bytes=0-";
    for (int i = 1; i < 200; ++i) {
        manyRanges += ",0-";
    }
    struct TCase {
        const char* Name;
        std::string Range;
        int Status;
        std::string Body;
    };
    const std::vector<TCase> cases = {
        {"no range", "", 200, plugin},
        {"one range", "bytes=10-19", 206, plugin.substr(10, 10)},
        {"200 whole-file ranges", manyRanges, 200, plugin},
        {"two overlapping ranges", "bytes=0-99,50-149", 200, plugin},
        {"two disjoint ranges", "bytes=0-9,100-109", 200, plugin},
        {"a range past the end", "bytes=70000-", 416, ""},
    };
    httplib::Client client("127.0.0.1", server.Server().Port());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        httplib::Headers headers;
        if (!c.Range.empty()) {
            headers.emplace("Range", c.Range);
        }
        const httplib::Result result =
            client.Get("/TrawlixServiceShare/SearchEngine/sengine_al.dll01", headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.Status);
        EXPECT_EQ(result->body.size(), c.Body.size());
        EXPECT_TRUE(result->body == c.Body);
    }
}

// ---- slow clients --------------------------------------------------------------------------

// Sends a request head one header line at a time, Pause apart, until Lines lines have gone or
// the server has answered or closed. Returns the lines sent by then.
int TrickleHead(TRawConnection& connection, int Lines, std::chrono::milliseconds Pause,
                const std::atomic<bool>& Quit) {
    if (!connection.Send(std::string("GET ") + kEndpoint + "?wsdl HTTP/1.1\r\n")) {
        return 0;
    }
    for (int line = 1; line <= Lines; ++line) {
        std::this_thread::sleep_for(Pause);
        if (Quit || connection.ServerSpoke() ||
            !connection.Send("X-Slow-" + std::to_string(line) + ": still coming\r\n")) {
            return line - 1;
        }
    }
    return Lines;
}

TEST(CatalogueServerGuard, TricklingConnectionsFromOneAddressLeaveRoomForOthers) {
    const TScratchDir dir;
    TTestCatalogueServer server(dir, kCatalogue);
    const int port = server.Server().Port();
    // More trickling connections than httplib's default pool has workers, each taking longer
    // than the client below waits for its answer.
    constexpr int kSlow = 12;
    constexpr int kLines = 20;
    std::atomic<bool> quit = false;
    std::atomic<int> trickling = kSlow;
    std::vector<std::unique_ptr<TRawConnection>> slow;
    std::vector<std::jthread> drips;
    drips.reserve(kSlow);
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<TRawConnection>("127.0.0.1", port));
        ASSERT_TRUE(slow.back()->Connected());
    }
    for (auto& connection : slow) {
        drips.emplace_back([&, raw = connection.get()] {
            TrickleHead(*raw, kLines, 500ms, quit);
            --trickling;
        });
    }
    std::this_thread::sleep_for(300ms);  // let the server take the trickling connections first

    const std::optional<TAnswer> answer =
        RawRequest("127.0.0.2", port, GetRequest(std::string(kEndpoint) + "?wsdl"));
    const int stillTrickling = trickling;
    quit = true;
    ASSERT_TRUE(answer) << "no answer while " << kSlow << " connections trickle";
    EXPECT_EQ(answer->Status, 200);
    EXPECT_NE(answer->Body.find("TrawlixServiceSoap12"), std::string::npos);
    // The answer came while the trickling went on, not after it gave up.
    EXPECT_GT(stillTrickling, 0);
}

TEST(CatalogueServerGuard, ARequestHeadMustArriveWithinTheDeadline) {
    const TScratchDir dir;
    TTestCatalogueServer server(
        dir, kCatalogue, [](TCatalogueServerConfig& config) { config.RequestDeadlineSeconds = 1; });
    const int port = server.Server().Port();
    // Every line comes well within httplib's per-read time-out (10 s); all of them together
    // take 8 s, far past the deadline.
    constexpr int kLines = 40;
    TRawConnection connection("127.0.0.1", port);
    ASSERT_TRUE(connection.Connected());
    const std::atomic<bool> quit = false;
    const int sent = TrickleHead(connection, kLines, 200ms, quit);
    EXPECT_LT(sent, kLines) << "the server waited for the whole trickle";

    // A request that arrives at once is still served.
    const std::optional<TAnswer> answer =
        RawRequest("127.0.0.1", port, GetRequest(std::string(kEndpoint) + "?wsdl"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Status, 200);
}

// ---- sign-in -------------------------------------------------------------------------------

TEST(CatalogueServerGuard, WrongHeaderNameAndWrongHeaderSecretTakeTheSamePath) {
    const TScratchDir dir;
    TTestCatalogueServer server(
        dir, kCatalogue, [](TCatalogueServerConfig& config) { config.MaxFailedSignIns = 1000; });
    const int port = server.Server().Port();
    const TSignIn wrongName{.HeaderUser = u"mercaro-clienT"};
    const TSignIn wrongSecret{.HeaderPassword = u"header-pW"};
    // Before any caller has shown the right pair, and after one has.
    for (const bool signedInBefore : {false, true}) {
        SCOPED_TRACE(signedInBefore ? "after a sign-in" : "before any sign-in");
        if (signedInBefore) {
            const std::optional<TAnswer> valid = SignIn("127.0.0.1", port, {});
            ASSERT_TRUE(valid);
            ASSERT_EQ(valid->Status, 200) << valid->Body;
        }
        std::vector<size_t> hashChecks;
        for (const TSignIn& call : {wrongName, wrongSecret}) {
            const TSignInCounts before = server.Server().SignInCounts();
            const std::optional<TAnswer> answer = SignIn("127.0.0.1", port, call);
            const TSignInCounts after = server.Server().SignInCounts();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->Status, 400);
            EXPECT_NE(answer->Body.find("header credentials are not valid"), std::string::npos);
            EXPECT_EQ(after.HeaderRejections, before.HeaderRejections + 1);
            hashChecks.push_back(after.PasswordHashChecks - before.PasswordHashChecks);
        }
        EXPECT_EQ(hashChecks[0], hashChecks[1]) << "wrong name vs wrong secret";
        // Once the right pair is known, a wrong one costs no password hash at all.
        if (signedInBefore) {
            EXPECT_EQ(hashChecks[1], 0u);
        }
    }
}

TEST(CatalogueServerGuard, FailedSignInsAreRefusedPerAddressAndPerAccount) {
    const TScratchDir dir;
    TTestCatalogueServer server(
        dir, kCatalogue, [](TCatalogueServerConfig& config) { config.MaxFailedSignIns = 3; });
    AddAccount(server.AccountsFile(), "second@example.test", "second-pw",
               TPasswordStrength::Minimal);
    const int port = server.Server().Port();
    const TSignIn wrongPassword{.Password = u"guess"};
    for (int i = 0; i < 3; ++i) {
        const std::optional<TAnswer> answer = SignIn("127.0.0.1", port, wrongPassword);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status, 400);
        EXPECT_NE(answer->Body.find("account or password is not valid"), std::string::npos);
    }

    struct TCase {
        const char* Name;
        const char* Source;
        TSignIn Call;
        int Status;
    };
    const std::vector<TCase> cases = {
        {"the failing address, right credentials", "127.0.0.1", {}, 429},
        {"the failing address, another account",
         "127.0.0.1",
         {.Account = u"second@example.test", .Password = u"second-pw"},
         429},
        {"another address, the failing account", "127.0.0.2", {}, 429},
        {"another address, another account",
         "127.0.0.2",
         {.Account = u"second@example.test", .Password = u"second-pw"},
         200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSignInCounts before = server.Server().SignInCounts();
        const std::optional<TAnswer> answer = SignIn(c.Source, port, c.Call);
        const TSignInCounts after = server.Server().SignInCounts();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status, c.Status) << answer->Body;
        if (c.Status == 429) {
            EXPECT_NE(answer->Body.find("Too many failed sign-ins"), std::string::npos);
            EXPECT_EQ(after.PasswordHashChecks, before.PasswordHashChecks);
            EXPECT_EQ(after.Refusals, before.Refusals + 1);
        } else {
            EXPECT_NE(answer->Body.find("General"), std::string::npos) << answer->Body;
        }
    }
}

}  // namespace
}  // namespace mercaro
