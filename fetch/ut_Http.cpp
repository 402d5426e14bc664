#include "fetch/ut_Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/ut_FileDescriptor.h"
#include "core/ut_Resolve.h"

namespace mercaro {

namespace {

using TSteadyClock = std::chrono::steady_clock;

// The header bytes of one answer kept for the caller (RHttpResult::Headers).
constexpr size_t kMaxHeaderBytes = size_t{64} * 1024;

// ---- settings ----------------------------------------------------------------------------

struct TSettingsBox {
    std::mutex Mutex;
    RHttpSettings Settings;
};

TSettingsBox& SettingsBox() {
    static TSettingsBox box;
    return box;
}

// ---- the request log ---------------------------------------------------------------------

struct TLog {
    std::mutex Mutex;
    std::FILE* File = nullptr;
    std::atomic<bool> Open{false};
};

TLog& Log() {
    static TLog log;
    return log;
}

std::string LogTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Tabs and line ends would break the one-line-per-event form.
std::string LogField(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        out.push_back((c == '\t' || c == '\r' || c == '\n') ? ' ' : c);
    }
    return out;
}

void WriteLogLine(const std::string& Line) {
    TLog& log = Log();
    if (!log.Open.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(log.Mutex);
    if (log.File != nullptr) {
        std::fputs(Line.c_str(), log.File);
        std::fflush(log.File);
    }
}

// The host of an address, without user, port, path or query: all the log keeps of it.
std::string LoggedHost(std::string_view Url) {
    const size_t scheme = Url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? Url : Url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        return std::string(rest.substr(0, rest.find(']') + 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

void LogRequest(const RHttpRequest& Request, const RHttpResult& Result) {
    if (!Log().Open.load(std::memory_order_acquire)) {
        return;
    }
    const std::string outcome =
        Result.Ok()
            ? std::to_string(Result.Status)
            : std::string(HttpFailureName(Result.Failure)) +
                  (Result.Status != 0 ? " " + std::to_string(Result.Status) : std::string());
    WriteLogLine(LogTime() + "\t" + (Request.Post ? "POST" : "GET") + "\t" +
                 LogField(LoggedHost(Request.Url)) + "\t" + outcome + "\t" +
                 std::to_string(Result.Bytes) + "\t" + std::to_string(Result.Elapsed.count()) +
                 " ms\n");
}

// ---- curl handles ------------------------------------------------------------------------

struct TCurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct TCurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiDeleter>;
using TCurlSlist = std::unique_ptr<curl_slist, TCurlSlistDeleter>;

class EHttpSetup : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void Append(TCurlSlist& List, const std::string& Item) {
    curl_slist* grown = curl_slist_append(List.get(), Item.c_str());
    if (grown == nullptr) {
        throw EHttpSetup("out of memory");
    }
    (void)List.release();
    List.reset(grown);
}

template <class T>
void SetOpt(CURL* h, CURLoption Option, T Value) {
    if (curl_easy_setopt(h, Option, Value) != CURLE_OK) {
        throw EHttpSetup("the HTTP client refused an option");
    }
}

long Millis(std::chrono::milliseconds Value) {
    return static_cast<long>(std::clamp<long long>(Value.count(), 0, 24LL * 3600 * 1000));
}

// Where an address's host starts and ends, for the pins.
struct THostPort {
    std::string Host;
    std::string Port;
};

std::string LowerAscii(std::string Text) {
    for (char& c : Text) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return Text;
}

THostPort HostPortOf(std::string_view Url) {
    const size_t scheme = Url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    const bool secure = LowerAscii(std::string(Url.substr(0, scheme))) == "https";
    std::string_view rest = Url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    THostPort out;
    const size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        out.Host = rest.substr(0, colon);
        out.Port = rest.substr(colon + 1);
    } else {
        out.Host = rest;
    }
    if (out.Port.empty()) {
        out.Port = secure ? "443" : "80";
    }
    out.Host = LowerAscii(std::move(out.Host));
    return out;
}

bool IsTlsFailure(CURLcode Code) {
    switch (Code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_CLIENTCERT:
            return true;
        default:
            return false;
    }
}

std::string_view RangeName(TAddressRange Range) {
    switch (Range) {
        case TAddressRange::Loopback:
            return "loopback";
        case TAddressRange::Private:
            return "private";
        case TAddressRange::LinkLocal:
            return "link-local";
        case TAddressRange::Public:
            break;
    }
    return "public";
}

TAddressRange RangeOfIpv4(const uint8_t* Bytes) {
    if (Bytes[0] == 127 || Bytes[0] == 0) {
        return TAddressRange::Loopback;  // 0.0.0.0 reaches this machine too
    }
    if (Bytes[0] == 10 || (Bytes[0] == 172 && (Bytes[1] & 0xF0) == 16) ||
        (Bytes[0] == 192 && Bytes[1] == 168)) {
        return TAddressRange::Private;
    }
    if (Bytes[0] == 169 && Bytes[1] == 254) {
        return TAddressRange::LinkLocal;
    }
    return TAddressRange::Public;
}

TAddressRange RangeOfIpv6(const uint8_t* Bytes) {
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMapped, kMapped + 12, Bytes)) {
        return RangeOfIpv4(Bytes + 12);
    }
    if (std::all_of(Bytes, Bytes + 15, [](uint8_t b) { return b == 0; }) && Bytes[15] <= 1) {
        return TAddressRange::Loopback;  // ::1, and :: that reaches this machine too
    }
    if ((Bytes[0] & 0xFE) == 0xFC) {
        return TAddressRange::Private;
    }
    if (Bytes[0] == 0xFE && (Bytes[1] & 0xC0) == 0x80) {
        return TAddressRange::LinkLocal;
    }
    return TAddressRange::Public;
}

// A proxy makes the connections itself: the addresses this client sees are the proxy's.
bool ProxyInUse(const RHttpSettings& Settings) {
    if (!Settings.Proxy.empty()) {
        return true;
    }
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

TAddressRange AddressRangeOf(std::string_view Address) {
    std::string text(Address);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        text = text.substr(1, text.size() - 2);
    }
    uint8_t bytes[16] = {};
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        return RangeOfIpv4(bytes);
    }
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        return RangeOfIpv6(bytes);
    }
    return TAddressRange::Public;
}

// ---- names -------------------------------------------------------------------------------

std::string_view HttpFailureName(THttpFailure Failure) {
    switch (Failure) {
        case THttpFailure::None:
            return "ok";
        case THttpFailure::NameNotFound:
            return "name not found";
        case THttpFailure::Refused:
            return "refused";
        case THttpFailure::TimeOut:
            return "time-out";
        case THttpFailure::Tls:
            return "TLS";
        case THttpFailure::HttpStatus:
            return "HTTP status";
        case THttpFailure::Redirect:
            return "redirect";
        case THttpFailure::TooLarge:
            return "too large";
        case THttpFailure::Stopped:
            return "stopped";
        case THttpFailure::BadAddress:
            return "bad address";
        case THttpFailure::Network:
            return "network";
        case THttpFailure::Write:
            return "write";
    }
    return "network";
}

void SetHttpSettings(RHttpSettings Settings) {
    TSettingsBox& box = SettingsBox();
    std::lock_guard lock(box.Mutex);
    box.Settings = std::move(Settings);
}

RHttpSettings HttpSettings() {
    TSettingsBox& box = SettingsBox();
    std::lock_guard lock(box.Mutex);
    return box.Settings;
}

// ---- the client --------------------------------------------------------------------------

// One easy handle driven through a multi handle, both kept for the client's life: the multi
// handle holds the connection and name caches, and its wakeup lets a stop from another
// thread end a transfer at once instead of at curl's next progress tick.
struct THttpClient::TState {
    TCurlEasy Easy{curl_easy_init()};
    TCurlMulti Multi{curl_multi_init()};
    TCurlResolveGuard ResolveOverride;
    TCurlSlist Headers;
    TCurlSlist Resolve;
    std::set<std::string> PinnedHosts;  // "host" of every pin, lower case
    std::vector<std::pair<std::string, std::string>> Pins;
    bool HadCookies = false;
    int64_t Connections = 0;
    // Set by RefusePrivateRedirects: the range redirects may lead into besides Public.
    std::optional<TAddressRange> SiteRange;

    // Per exchange.
    const RHttpRequest* Request = nullptr;
    RHttpResult* Result = nullptr;
    TSteadyClock::time_point LastActivity{};
    bool Truncated = false;
    bool TooLarge = false;
    bool SinkFailed = false;
    std::string RefusedAddress;  // a redirect's address refused by SiteRange
    std::atomic<bool> Aborted{false};
    char ErrorText[CURL_ERROR_SIZE] = {};

    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TState*>(User);
        const size_t bytes = Size * Count;
        self->LastActivity = TSteadyClock::now();
        const RHttpRequest& request = *self->Request;
        RHttpResult& result = *self->Result;
        size_t take = bytes;
        if (request.MaxBytes > 0) {
            const auto room = static_cast<size_t>(
                request.MaxBytes - std::min<int64_t>(result.Bytes, request.MaxBytes));
            if (bytes > room) {
                if (!request.KeepTruncated) {
                    self->TooLarge = true;
                    return 0;
                }
                take = room;
                self->Truncated = true;
            }
        }
        if (request.OnData) {
            if (!request.OnData(std::string_view(Data, take))) {
                self->SinkFailed = true;
                return 0;
            }
        } else {
            result.Body.append(Data, take);
        }
        result.Bytes += static_cast<int64_t>(take);
        return self->Truncated ? 0 : bytes;  // 0 ends the transfer at the limit
    }

    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TState*>(User);
        self->LastActivity = TSteadyClock::now();
        const std::string_view line(Data, Size * Count);
        // A status line starts the headers of the next answer (a redirect's, a 100's).
        std::string& headers = self->Result->Headers;
        if (line.starts_with("HTTP/")) {
            headers.clear();
        }
        // More than any answer needs: a hostile server cannot fill the memory with headers.
        if (headers.size() + line.size() <= kMaxHeaderBytes) {
            headers.append(line);
        }
        return Size * Count;
    }

    // The read time-out counts from the moment a connection stands; the connect time-out
    // covers the time before.
    static int OnConnected(void* User, char*, char*, int, int) {
        static_cast<TState*>(User)->LastActivity = TSteadyClock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Makes each socket, and refuses the one a redirect would open into a range the site is
    // not in, before anything is sent to it.
    static curl_socket_t OnOpenSocket(void* User, curlsocktype Purpose, curl_sockaddr* Address) {
        auto* self = static_cast<TState*>(User);
        long redirects = 0;
        curl_easy_getinfo(self->Easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        if (Purpose == CURLSOCKTYPE_IPCXN && redirects > 0 && self->SiteRange) {
            char text[INET6_ADDRSTRLEN] = {};
            const void* bytes = nullptr;
            if (Address->family == AF_INET) {
                bytes = &reinterpret_cast<const sockaddr_in*>(&Address->addr)->sin_addr;
            } else if (Address->family == AF_INET6) {
                bytes = &reinterpret_cast<const sockaddr_in6*>(&Address->addr)->sin6_addr;
            }
            if (bytes != nullptr && ::inet_ntop(Address->family, bytes, text, sizeof text)) {
                const TAddressRange range = AddressRangeOf(text);
                if (range != TAddressRange::Public && range != *self->SiteRange) {
                    self->RefusedAddress = text;
                    return CURL_SOCKET_BAD;
                }
            }
        }
        return ::socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
    }

    void Configure(const RHttpRequest& Exchange, const RHttpSettings& Settings,
                   std::chrono::milliseconds Left) {
        CURL* h = Easy.get();
        // Options go back to their defaults; connections and names stay. A handle with the
        // cookie engine on keeps its options instead: this curl loses the engine's list of
        // cookie files to a reset (a leak), and the exchanges of one cookie download differ
        // only in what is set below anyway.
        if (!Exchange.Cookies && !HadCookies) {
            curl_easy_reset(h);
        }
        SetOpt(h, CURLOPT_NOSIGNAL, 1L);
        SetOpt(h, CURLOPT_ERRORBUFFER, ErrorText);
        SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        SetOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        SetOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        SetOpt(h, CURLOPT_FOLLOWLOCATION, Exchange.MaxRedirects > 0 ? 1L : 0L);
        SetOpt(h, CURLOPT_MAXREDIRS, static_cast<long>(std::max(Exchange.MaxRedirects, 0)));
        SetOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!Settings.CaFile.empty()) {
            SetOpt(h, CURLOPT_CAINFO, Settings.CaFile.c_str());
        }
        if (!Settings.Proxy.empty()) {
            SetOpt(h, CURLOPT_PROXY, Settings.Proxy.c_str());
        }
        // Every option a request may change is set each time, also to its default, so a
        // handle that was not reset carries nothing over.
        SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, Millis(Exchange.ConnectTimeOut));
        // A backstop: the loop below gives up at the deadline itself.
        SetOpt(h, CURLOPT_TIMEOUT_MS, Left.count() > 0 ? Millis(Left) + 1000L : 0L);
        // The setting speaks for every request; without it a request may bring its own.
        const std::string& agent =
            !Settings.UserAgent.empty() ? Settings.UserAgent : Exchange.UserAgent;
        SetOpt(h, CURLOPT_USERAGENT, agent.empty() ? nullptr : agent.c_str());
        Headers.reset();
        for (const std::string& header : Exchange.Headers) {
            Append(Headers, header);
        }
        SetOpt(h, CURLOPT_HTTPHEADER, Headers.get());
        // A body whose announced length is too large is refused before it is read.
        SetOpt(h, CURLOPT_MAXFILESIZE_LARGE,
               static_cast<curl_off_t>(
                   Exchange.MaxBytes > 0 && !Exchange.KeepTruncated ? Exchange.MaxBytes : 0));
        // The cookie engine outlives curl_easy_reset: it is switched on once per client
        // (naming the empty file again would leak curl's list of cookie files), and a
        // request that wants no cookies finds the jar emptied.
        if (Exchange.Cookies && !HadCookies) {
            SetOpt(h, CURLOPT_COOKIEFILE, "");
            HadCookies = true;
        } else if (!Exchange.Cookies && HadCookies) {
            SetOpt(h, CURLOPT_COOKIELIST, "ALL");
        }
        if (Exchange.Post) {
            SetOpt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(Exchange.PostBody.size()));
            SetOpt(h, CURLOPT_POSTFIELDS, Exchange.PostBody.c_str());
        } else {
            SetOpt(h, CURLOPT_HTTPGET, 1L);
        }
        SetOpt(h, CURLOPT_WRITEFUNCTION, &TState::OnWrite);
        SetOpt(h, CURLOPT_WRITEDATA, this);
        SetOpt(h, CURLOPT_HEADERFUNCTION, &TState::OnHeader);
        SetOpt(h, CURLOPT_HEADERDATA, this);
        SetOpt(h, CURLOPT_PREREQFUNCTION, &TState::OnConnected);
        SetOpt(h, CURLOPT_PREREQDATA, this);
        const bool guarded = SiteRange.has_value() && !ProxyInUse(Settings);
        SetOpt(h, CURLOPT_OPENSOCKETFUNCTION,
               guarded ? &TState::OnOpenSocket : static_cast<curl_opensocket_callback>(nullptr));
        SetOpt(h, CURLOPT_OPENSOCKETDATA, guarded ? this : nullptr);

        Resolve.reset();
        for (const std::string& entry : Settings.ResolveList) {
            Append(Resolve, entry);
        }
        // A pin serves a name the process-wide list leaves alone: that list is the
        // process's own word on where names lead.
        const THostPort target = HostPortOf(Exchange.Url);
        const std::string listed = target.Host + ":" + target.Port + ":";
        const bool inList = std::any_of(
            Settings.ResolveList.begin(), Settings.ResolveList.end(),
            [&](const std::string& Entry) { return LowerAscii(Entry).starts_with(listed); });
        for (const auto& [host, address] : Pins) {
            if (host == target.Host && !inList) {
                Append(Resolve, host + ":" + target.Port + ":" + address);
            }
        }
        SetOpt(h, CURLOPT_RESOLVE, Resolve.get());
        // Last, so that with an override in force no proxy and no stray lookup remain.
        try {
            ResolveOverride = ApplyResolveOverride(h);
        } catch (const EResolveOverrideError& e) {
            throw EHttpSetup(e.what());
        }
        SetOpt(h, CURLOPT_URL, Exchange.Url.c_str());
    }

    // Drives the transfer until curl reports its end; returns None or the reason to give up.
    THttpFailure Run(TSteadyClock::time_point Deadline, std::chrono::milliseconds ReadTimeOut,
                     std::string& Reason, CURLcode& Code) {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(Multi.get(), &running) != CURLM_OK) {
                Reason = "the HTTP client failed";
                return THttpFailure::Network;
            }
            if (running == 0) {
                break;
            }
            if (Aborted.load(std::memory_order_acquire)) {
                Reason = "stopped";
                return THttpFailure::Stopped;
            }
            const auto now = TSteadyClock::now();
            if (now >= Deadline) {
                Reason = "no complete answer within the time limit";
                return THttpFailure::TimeOut;
            }
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(Deadline - now);
            if (ReadTimeOut.count() > 0) {
                const auto idle = now - LastActivity;
                if (idle >= ReadTimeOut) {
                    Reason = "no data for " + std::to_string(ReadTimeOut.count()) + " ms";
                    return THttpFailure::TimeOut;
                }
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(ReadTimeOut - idle));
            }
            const int waitMs = static_cast<int>(std::clamp<long long>(wait.count(), 1, 1000));
            if (curl_multi_poll(Multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) {
                Reason = "the HTTP client failed";
                return THttpFailure::Network;
            }
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(Multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                Code = msg->data.result;
            }
        }
        return THttpFailure::None;
    }

    THttpFailure Classify(CURLcode Code, int64_t MaxBytes, std::string& Reason) const {
        const std::string detail = ErrorText[0] != '\0' ? ErrorText : curl_easy_strerror(Code);
        Reason = detail;
        if (TooLarge || Code == CURLE_FILESIZE_EXCEEDED) {
            Reason = "the answer is larger than " + std::to_string(MaxBytes) + " bytes";
            return THttpFailure::TooLarge;
        }
        if (SinkFailed) {
            Reason = "the body could not be stored";
            return THttpFailure::Write;
        }
        if (!RefusedAddress.empty()) {
            Reason = "redirected to " + RefusedAddress + ", a " +
                     std::string(RangeName(AddressRangeOf(RefusedAddress))) +
                     " address the site is not on (RefusePrivateRedirects)";
            return THttpFailure::Redirect;
        }
        if (IsTlsFailure(Code)) {
            return THttpFailure::Tls;
        }
        long redirects = 0;
        curl_easy_getinfo(Easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
        switch (Code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY:
                return THttpFailure::NameNotFound;
            case CURLE_COULDNT_CONNECT:
                return THttpFailure::Refused;
            case CURLE_OPERATION_TIMEDOUT:
                return THttpFailure::TimeOut;
            case CURLE_TOO_MANY_REDIRECTS:
                return THttpFailure::Redirect;
            case CURLE_UNSUPPORTED_PROTOCOL:
                if (redirects > 0) {
                    Reason = "redirected to an address that is not http or https";
                    return THttpFailure::Redirect;
                }
                return THttpFailure::BadAddress;
            case CURLE_URL_MALFORMAT:
                return THttpFailure::BadAddress;
            default:
                return THttpFailure::Network;
        }
    }
};

THttpClient::THttpClient() : state_(std::make_unique<TState>()) {}

THttpClient::~THttpClient() = default;

void THttpClient::PinHost(std::string_view Host, std::string_view Address) {
    std::string host = LowerAscii(std::string(Host));
    if (host.empty() || Address.empty() || !state_->PinnedHosts.insert(host).second) {
        return;
    }
    state_->Pins.emplace_back(std::move(host), std::string(Address));
}

void THttpClient::RefusePrivateRedirects(std::string_view SiteAddress) {
    state_->SiteRange = AddressRangeOf(SiteAddress);
}

int64_t THttpClient::ConnectionsOpened() const {
    return state_->Connections;
}

RHttpResult THttpClient::Perform(const RHttpRequest& Request, std::stop_token Stop) {
    const auto started = TSteadyClock::now();
    RHttpResult result;
    TState& s = *state_;
    const auto finish = [&](THttpFailure Failure, std::string Reason) {
        result.Failure = Failure;
        result.Reason = std::move(Reason);
        result.Elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(TSteadyClock::now() - started);
        LogRequest(Request, result);
        return std::move(result);
    };
    if (!s.Easy || !s.Multi) {
        return finish(THttpFailure::Network, "the HTTP client could not be set up");
    }
    if (Stop.stop_requested()) {
        return finish(THttpFailure::Stopped, "stopped");
    }
    const auto deadline =
        Request.Deadline.count() > 0 ? started + Request.Deadline : TSteadyClock::time_point::max();
    s.Request = &Request;
    s.Result = &result;
    s.Truncated = s.TooLarge = s.SinkFailed = false;
    s.RefusedAddress.clear();
    s.Aborted.store(false, std::memory_order_release);
    s.ErrorText[0] = '\0';
    try {
        s.Configure(Request, HttpSettings(), Request.Deadline);
    } catch (const EHttpSetup& e) {
        return finish(THttpFailure::Network, e.what());
    }

    const std::stop_callback onStop(Stop, [&s] {
        s.Aborted.store(true, std::memory_order_release);
        curl_multi_wakeup(s.Multi.get());
    });
    s.LastActivity = TSteadyClock::now();
    if (curl_multi_add_handle(s.Multi.get(), s.Easy.get()) != CURLM_OK) {
        return finish(THttpFailure::Network, "the HTTP client failed");
    }
    std::string reason;
    CURLcode code = CURLE_OK;
    const THttpFailure stopped = s.Run(deadline, Request.ReadTimeOut, reason, code);
    // Removing a handle mid-transfer closes its connection; a finished one stays cached.
    curl_multi_remove_handle(s.Multi.get(), s.Easy.get());
    long connects = 0;
    curl_easy_getinfo(s.Easy.get(), CURLINFO_NUM_CONNECTS, &connects);
    s.Connections += connects;
    curl_easy_getinfo(s.Easy.get(), CURLINFO_RESPONSE_CODE, &result.Status);
    char* url = nullptr;
    curl_easy_getinfo(s.Easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    result.EffectiveUrl = url != nullptr ? url : "";
    s.Request = nullptr;
    s.Result = nullptr;
    if (stopped != THttpFailure::None) {
        return finish(stopped, reason);
    }
    // Stopping at the size limit ends the transfer from the write callback; what arrived up
    // to there is the body.
    if (code == CURLE_WRITE_ERROR && s.Truncated) {
        code = CURLE_OK;
        result.Truncated = true;
    }
    if (code != CURLE_OK) {
        const THttpFailure failure = s.Classify(code, Request.MaxBytes, reason);
        result.Body.clear();
        return finish(failure, reason);
    }
    if (result.Status < 200 || result.Status > 299) {
        return finish(THttpFailure::HttpStatus, "HTTP status " + std::to_string(result.Status));
    }
    return finish(THttpFailure::None, {});
}

// ---- the log -----------------------------------------------------------------------------

bool OpenHttpLog(const std::string& Path, std::string* Error) {
    TLog& log = Log();
    std::lock_guard lock(log.Mutex);
    if (log.File != nullptr) {
        std::fclose(log.File);
        log.File = nullptr;
        log.Open.store(false, std::memory_order_release);
    }
    if (Path.empty()) {
        return true;
    }
    const int fd =
        OpenRegularFile(Path, O_WRONLY | O_CREAT | O_APPEND, 0600, "the log file", Error);
    if (fd < 0) {
        return false;
    }
    log.File = ::fdopen(fd, "a");
    if (log.File == nullptr) {
        ::close(fd);
        if (Error != nullptr) {
            *Error = "cannot open the log file " + Path;
        }
        return false;
    }
    log.Open.store(true, std::memory_order_release);
    return true;
}

void CloseHttpLog() {
    OpenHttpLog({});
}

bool HttpLogOpen() {
    return Log().Open.load(std::memory_order_acquire);
}

void LogWorkerFailure(std::string_view Where, std::string_view What) {
    WriteLogLine(LogTime() + "\tfailure\t" + LogField(Where) + "\t" + LogField(What) + "\n");
}

void LogCurrentFailure(std::string_view Where) noexcept {
    if (!HttpLogOpen()) {
        return;
    }
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            LogWorkerFailure(Where, e.what());
        } catch (...) {
            LogWorkerFailure(Where, "an exception of an unknown kind");
        }
    } catch (...) {
        // The log is a witness, never a new failure.
    }
}

}  // namespace mercaro
