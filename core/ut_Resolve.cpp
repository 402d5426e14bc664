#include "core/ut_Resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace mercaro {

namespace {

// Far beyond any hosts file a person writes; a bigger file is more likely a mistake than a list.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{16} << 20;
constexpr size_t kMaxNameBytes = 253;

std::atomic<uint64_t> gRefusals{0};

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string LowerCase(std::string_view Text) {
    std::string out(Text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

// The dotted form of an IPv4 address written as four decimal parts, or empty.
std::string CanonicalIpv4(const std::string& Text) {
    in_addr address{};
    if (::inet_pton(AF_INET, Text.c_str(), &address) != 1) {
        return {};
    }
    std::array<char, INET_ADDRSTRLEN> out{};
    if (::inet_ntop(AF_INET, &address, out.data(), out.size()) == nullptr) {
        return {};
    }
    return out.data();
}

bool IsIpLiteral(std::string_view Host) {
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') {
        Host = Host.substr(1, Host.size() - 2);
    }
    const std::string text(Host);
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool IsLocalhost(std::string_view Host) {
    return LowerCase(Host) == "localhost";
}

bool IsLoopbackAddress(const std::string& Address) {
    in_addr v4{};
    if (::inet_pton(AF_INET, Address.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, Address.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    }
    return false;
}

// Letters, digits, "-", "_" and inner dots: what a name in a hosts file can be. Anything else
// (a port, a path, a "*") would never match a URL's host and only hide a typing error.
bool IsHostName(std::string_view Name) {
    if (Name.empty() || Name.size() > kMaxNameBytes || Name.front() == '.' || Name.back() == '.') {
        return false;
    }
    for (const char c : Name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return Name.find("..") == std::string_view::npos;
}

std::vector<std::string_view> Fields(std::string_view Line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < Line.size()) {
        at = Line.find_first_not_of(" \t\r\f\v", at);
        if (at == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(Line.find_first_of(" \t\r\f\v", at), Line.size());
        fields.push_back(Line.substr(at, end - at));
        at = end;
    }
    return fields;
}

RHostRoute RouteUnder(const TResolveOverride* Override, std::string_view Host) {
    if (Override == nullptr || IsIpLiteral(Host) || IsLocalhost(Host)) {
        return {THostRoute::System, {}};
    }
    if (const std::string* address = Override->Find(Host)) {
        return {THostRoute::Mapped, *address};
    }
    gRefusals.fetch_add(1, std::memory_order_relaxed);
    return {THostRoute::Refused, {}};
}

// ---- the process-wide override -----------------------------------------------------------

struct TActive {
    std::once_flag Loaded;
    std::mutex Mutex;
    std::shared_ptr<const TResolveOverride> Override;
};

TActive& Active() {
    static TActive active;
    return active;
}

std::shared_ptr<const TResolveOverride> ReadFromEnvironment() {
    const char* file = std::getenv(kResolveOverrideVariable);
    if (file == nullptr || *file == '\0') {
        return nullptr;
    }
    return std::make_shared<const TResolveOverride>(TResolveOverride::Load(file));
}

// ---- curl --------------------------------------------------------------------------------

struct TSlistDeleter {
    void operator()(curl_slist* List) const { curl_slist_free_all(List); }
};
struct TCurlUrlDeleter {
    void operator()(CURLU* Url) const { curl_url_cleanup(Url); }
};
struct TCurlTextDeleter {
    void operator()(char* Text) const { curl_free(Text); }
};

std::optional<std::string> UrlPart(CURLU* Url, CURLUPart Part) {
    char* text = nullptr;
    if (curl_url_get(Url, Part, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, TCurlTextDeleter> owned(text);
    return std::string(text);
}

// The host of the URL a handle is about to connect to; after a redirect that is the new URL.
std::string HostOfHandleUrl(CURL* Handle) {
    char* url = nullptr;
    if (curl_easy_getinfo(Handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
        return {};
    }
    const std::unique_ptr<CURLU, TCurlUrlDeleter> parsed(curl_url());
    if (!parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) {
        return {};
    }
    const std::unique_ptr<char, TCurlTextDeleter> owned(host);
    return host;
}

template <class T>
void SetOption(CURL* Handle, CURLoption Option, T Value) {
    if (curl_easy_setopt(Handle, Option, Value) != CURLE_OK) {
        throw EResolveOverrideError("curl refused a name-lookup option");
    }
}

}  // namespace

// ---- TResolveOverride --------------------------------------------------------------------

TResolveOverride TResolveOverride::Parse(std::string_view Text) {
    TResolveOverride result;
    while (!Text.empty()) {
        const size_t end = std::min(Text.find('\n'), Text.size());
        std::string_view line = Text.substr(0, end);
        Text.remove_prefix(std::min(end + 1, Text.size()));
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 2) {
            continue;
        }
        const std::string address = CanonicalIpv4(std::string(fields.front()));
        if (address.empty()) {
            continue;
        }
        for (size_t i = 1; i < fields.size(); ++i) {
            // A name that reads as an address is answered as that address anyway.
            if (IsHostName(fields[i]) && !IsIpLiteral(fields[i])) {
                result.entries_.try_emplace(LowerCase(fields[i]), address);
            }
        }
    }
    return result;
}

TResolveOverride TResolveOverride::Load(const std::filesystem::path& File) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(File, error);
    if (error || size > kMaxFileBytes) {
        return {};
    }
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        return {};
    }
    return Parse(text);
}

const std::string* TResolveOverride::Find(std::string_view Host) const {
    const auto found = entries_.find(LowerCase(Host));
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::string> TResolveOverride::ConnectToEntries() const {
    std::vector<std::string> entries;
    entries.reserve(entries_.size());
    for (const auto& [name, address] : entries_) {
        entries.push_back(name + "::" + address + ":");
    }
    return entries;
}

// ---- process-wide ------------------------------------------------------------------------

std::shared_ptr<const TResolveOverride> ActiveResolveOverride() {
    TActive& active = Active();
    std::call_once(active.Loaded, [&active] {
        auto loaded = ReadFromEnvironment();
        std::lock_guard lock(active.Mutex);
        active.Override = std::move(loaded);
    });
    std::lock_guard lock(active.Mutex);
    return active.Override;
}

void ReloadResolveOverride() {
    TActive& active = Active();
    // The first load must not run after this one and overwrite it.
    std::call_once(active.Loaded, [] {});
    auto loaded = ReadFromEnvironment();
    std::lock_guard lock(active.Mutex);
    active.Override = std::move(loaded);
}

RHostRoute RouteHostLookup(std::string_view Host) {
    const std::shared_ptr<const TResolveOverride> active = ActiveResolveOverride();
    return RouteUnder(active.get(), Host);
}

uint64_t ResolveOverrideRefusals() {
    return gRefusals.load(std::memory_order_relaxed);
}

// ---- curl handles ------------------------------------------------------------------------

struct TCurlResolveGuard::TState {
    CURL* Handle = nullptr;
    // The snapshot the handle was configured with: its connect list and its refusals agree.
    std::shared_ptr<const TResolveOverride> Override;
    std::unique_ptr<curl_slist, TSlistDeleter> ConnectTo;
    std::vector<std::string> Refused;

    // curl calls this before every name lookup, also for the address a connect entry names.
    // The host it is about to resolve is not passed, so the URL being connected stands for
    // it: a file name then resolves the IP literal of its connect entry, anything else is
    // the name itself.
    static int OnResolverStart(void*, void*, void* User) {
        auto* state = static_cast<TState*>(User);
        const std::string host = HostOfHandleUrl(state->Handle);
        if (!host.empty() && RouteUnder(state->Override.get(), host).Route != THostRoute::Refused) {
            return 0;
        }
        if (host.empty()) {
            gRefusals.fetch_add(1, std::memory_order_relaxed);
        }
        state->Refused.push_back(host);
        return 1;  // aborts the lookup: the transfer fails with "could not resolve host"
    }
};

TCurlResolveGuard::TCurlResolveGuard() = default;
TCurlResolveGuard::~TCurlResolveGuard() = default;
TCurlResolveGuard::TCurlResolveGuard(TCurlResolveGuard&&) noexcept = default;
TCurlResolveGuard& TCurlResolveGuard::operator=(TCurlResolveGuard&&) noexcept = default;

std::vector<std::string> TCurlResolveGuard::RefusedHosts() const {
    return state_ ? state_->Refused : std::vector<std::string>();
}

TCurlResolveGuard ApplyResolveOverride(CURL* Handle) {
    TCurlResolveGuard guard;
    std::shared_ptr<const TResolveOverride> active = ActiveResolveOverride();
    if (!active || Handle == nullptr) {
        return guard;
    }
    auto state = std::make_unique<TCurlResolveGuard::TState>();
    state->Handle = Handle;
    state->Override = std::move(active);
    for (const std::string& entry : state->Override->ConnectToEntries()) {
        curl_slist* grown = curl_slist_append(state->ConnectTo.get(), entry.c_str());
        if (grown == nullptr) {
            throw EResolveOverrideError("out of memory");
        }
        (void)state->ConnectTo.release();
        state->ConnectTo.reset(grown);
    }
    // "" also overrides the proxy variables of the environment.
    SetOption(Handle, CURLOPT_PROXY, "");
    SetOption(Handle, CURLOPT_CONNECT_TO, state->ConnectTo.get());
    SetOption(Handle, CURLOPT_RESOLVER_START_FUNCTION, &TCurlResolveGuard::TState::OnResolverStart);
    SetOption(Handle, CURLOPT_RESOLVER_START_DATA, static_cast<void*>(state.get()));
    guard.state_ = std::move(state);
    return guard;
}

bool IsLoopbackHost(std::string_view Host, const TResolveOverride* Override) {
    if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') {
        Host = Host.substr(1, Host.size() - 2);
    }
    const std::string host(Host);
    if (IsLocalhost(host) || IsLoopbackAddress(host)) {
        return true;
    }
    const std::string* mapped = Override != nullptr ? Override->Find(host) : nullptr;
    return mapped != nullptr && IsLoopbackAddress(*mapped);
}

std::optional<std::string> PlainHttpHostOffMachine(std::string_view Url,
                                                   const TResolveOverride* Override) {
    const std::string text(Url);
    const std::unique_ptr<CURLU, TCurlUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::optional<std::string> scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    std::optional<std::string> host = UrlPart(url.get(), CURLUPART_HOST);
    if (!scheme || LowerCase(*scheme) != "http" || !host || IsLoopbackHost(*host, Override)) {
        return std::nullopt;
    }
    return host;
}

}  // namespace mercaro
