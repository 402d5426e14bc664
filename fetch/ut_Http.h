// The program's one HTTP client. Every transfer goes through here: result pages, the
// crawler's pages, plug-in files and catalogue calls. It holds the defaults they share
// (http and https only, bounded redirects, verified certificates, the proxy and the agent of
// the settings, the name-lookup override), bounds each exchange by a deadline that lives in
// the transfer itself, and says why an exchange failed.
//
// A THttpClient belongs to one thread at a time and keeps its connections, its name cache
// and its pinned addresses between requests, so a crawl of one site talks to it over one
// connection. A stop request from any thread ends a transfer in flight at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

// Why an exchange failed. The values are never renumbered: the request log and the
// harvest's states name them.
enum class THttpFailure {
    None = 0,
    NameNotFound,  // the host name has no address (or the override refused it)
    Refused,       // no connection could be made: refused, unreachable, reset on connect
    TimeOut,       // connect, read or overall deadline passed
    Tls,           // handshake or certificate check failed
    HttpStatus,    // an answer that is not 2xx (Status holds it)
    Redirect,      // too many redirects, or a redirect to a scheme other than http(s)
    TooLarge,      // the body is larger than the request allows
    Stopped,       // the caller asked to stop
    BadAddress,    // the address cannot be requested (no http/https, malformed)
    Network,       // anything else on the way: a reset mid-body, a broken answer
    Write,         // the receiver of the body refused it (a full disk)
};

// Short stable words for a failure kind: "name not found", "refused", "time-out", ...
std::string_view HttpFailureName(THttpFailure Failure);

struct RHttpRequest {
    std::string Url;                   // absolute http or https address
    std::string PostBody;              // with Post
    bool Post = false;                 // POST of PostBody (its type goes in Headers)
    std::vector<std::string> Headers;  // "Name: value" lines; "Name:" removes a default
    std::string UserAgent;             // used when the settings name none; empty: none
    std::chrono::milliseconds ConnectTimeOut{30000};  // 0: curl's own
    // No byte for this long once connected ends the exchange; 0: only the deadline counts.
    std::chrono::milliseconds ReadTimeOut{30000};
    // The whole exchange, lookups and redirects included; 0: no overall bound.
    std::chrono::milliseconds Deadline{35000};
    int MaxRedirects = 15;  // 0: a redirect answer is the answer
    // Bytes of body accepted; 0: any. Past it the exchange fails with TooLarge, unless
    // KeepTruncated, when the bytes up to the limit are the body.
    int64_t MaxBytes = 0;
    bool KeepTruncated = false;
    bool Cookies = false;  // keep cookies in the client and send them back
    // Receives the body instead of RHttpResult::Body; returning false fails with Write.
    std::function<bool(std::string_view)> OnData;
};

struct RHttpResult {
    THttpFailure Failure = THttpFailure::None;
    std::string Reason;  // a readable sentence when Failure is not None
    long Status = 0;     // of the last answer, 0 when none came
    std::string Body;
    // The header lines of the last answer as received, each ended by CR LF (its status line
    // first): a refusal says in them when to ask again (Retry-After).
    std::string Headers;
    std::string EffectiveUrl;  // after redirects
    int64_t Bytes = 0;         // body bytes received
    bool Truncated = false;    // the body stopped at MaxBytes (KeepTruncated)
    std::chrono::milliseconds Elapsed{0};

    [[nodiscard]] bool Ok() const { return Failure == THttpFailure::None; }
};

// Settings shared by every client of the process; read when a request starts.
struct RHttpSettings {
    std::string CaFile;     // a CA bundle trusted besides the system's store; empty: none
    std::string Proxy;      // "" uses the environment's proxy variables
    std::string UserAgent;  // the agent of every request; empty: each request's own
    // curl --resolve entries "HOST:PORT:ADDRESS"; the name-lookup override comes first.
    std::vector<std::string> ResolveList;
};

void SetHttpSettings(RHttpSettings Settings);
RHttpSettings HttpSettings();

// Where an IP address (text, IPv4 or IPv6) lies, as far as a redirect into it matters:
// 127/8, 0/8 and ::1 loop back; 10/8, 172.16/12, 192.168/16 and fc00::/7 are private;
// 169.254/16 and fe80::/10 are link-local; an IPv4-mapped IPv6 address lies where its IPv4
// address does. Anything else, text that is no address too, is Public.
enum class TAddressRange { Public, Loopback, Private, LinkLocal };
TAddressRange AddressRangeOf(std::string_view Address);

class THttpClient {
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Runs one exchange on the calling thread. Never throws for a network failure: the
    // result says what happened. Stop ends it promptly with Stopped.
    RHttpResult Perform(const RHttpRequest& Request, std::stop_token Stop = {});

    // Requests for Host (any port) connect to Address without a lookup; a crawl pins its
    // home host to the address it judged the links by. The name-lookup override and the
    // settings' resolve list win over a pin.
    void PinHost(std::string_view Host, std::string_view Address);

    // From now on a redirect that leads to a loopback, private or link-local address fails
    // with Redirect before any connection to it is made, unless SiteAddress (where the site
    // the client crawls was found) lies in that same range: a server on loopback may send
    // its visitors on within loopback. Without effect while a proxy is in use, as the proxy
    // makes the connections then.
    void RefusePrivateRedirects(std::string_view SiteAddress);

    // Connections opened by this client so far (for tests and the request log).
    [[nodiscard]] int64_t ConnectionsOpened() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// ---- the request log ---------------------------------------------------------------------

// Opens (appends to) the request log; an empty path closes it. The file is made 0600.
// Returns false with Error filled when it cannot be opened or is not a regular file itself
// (a link, a FIFO, a device).
bool OpenHttpLog(const std::string& Path, std::string* Error = nullptr);
void CloseHttpLog();
[[nodiscard]] bool HttpLogOpen();

// One line for a failure caught in a worker: where it happened and what was caught. Only
// texts of our own go in: never an address with its query, a password, key or cookie.
void LogWorkerFailure(std::string_view Where, std::string_view What);

// The same for the exception being handled: call it inside a catch block only.
void LogCurrentFailure(std::string_view Where) noexcept;

}  // namespace mercaro
