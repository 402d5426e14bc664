// Host-name overrides. When the environment variable MERCARO_RESOLVE names a file in hosts-file
// format, every host lookup of the program is answered from that file: GetHostIp reads it, and
// every libcurl handle connects the file's names to the file's addresses. A name the file lacks
// fails here, before any lookup starts, so with the variable set no name query ever leaves the
// machine, whatever the system's resolver would have said. IP literals and "localhost" need no
// name service and keep working.
//
// The file: one "ADDRESS NAME [NAME...]" entry a line, "#" starts a comment. Only IPv4
// addresses count (the program looks up IPv4 only); names match without regard to ASCII case;
// the first line that names a host wins, as in /etc/hosts.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

inline constexpr char kResolveOverrideVariable[] = "MERCARO_RESOLVE";

class EResolveOverrideError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The names of one override file with their addresses, names in lower case.
class TResolveOverride {
public:
    using TEntries = std::map<std::string, std::string, std::less<>>;

    TResolveOverride() = default;
    // Lines that are not an IPv4 address followed by host names are skipped, as are single
    // names that could not be host names.
    static TResolveOverride Parse(std::string_view Text);
    // An unreadable or oversized file gives an override without names: with the variable set,
    // failing every name is the only answer that keeps lookups on the machine.
    static TResolveOverride Load(const std::filesystem::path& File);

    // The address of Host, or null when the file does not name it. No trailing-dot or other
    // normalisation beyond ASCII case: what is not written in the file is not in it.
    [[nodiscard]] const std::string* Find(std::string_view Host) const;
    [[nodiscard]] const TEntries& Entries() const { return entries_; }

    // "NAME::ADDRESS:" for every name, curl's CURLOPT_CONNECT_TO form that keeps a URL's port.
    [[nodiscard]] std::vector<std::string> ConnectToEntries() const;

private:
    TEntries entries_;
};

// The override in force: null when MERCARO_RESOLVE is unset or empty. The file is read on the
// first call of any function here; safe on any thread.
std::shared_ptr<const TResolveOverride> ActiveResolveOverride();

// Reads MERCARO_RESOLVE and its file anew; later lookups and handles use the result. A program
// reads them once; tests change the variable between cases.
void ReloadResolveOverride();

// How one host name is to be looked up.
enum class THostRoute {
    System,   // no override in force, or an IP literal or "localhost"
    Mapped,   // the override's address
    Refused,  // an override is in force and does not name the host
};

struct RHostRoute {
    THostRoute Route = THostRoute::System;
    std::string Address;  // with Mapped
};

// The route of Host under the override in force; a refusal counts in ResolveOverrideRefusals.
RHostRoute RouteHostLookup(std::string_view Host);

// Lookups refused by the override since the process started, by GetHostIp and by curl handles
// together. Tests read the difference around a call.
uint64_t ResolveOverrideRefusals();

// Keeps alive what a curl handle was given by ApplyResolveOverride, and records which names
// the handle wanted looked up and was refused. Keep it until the handle's last transfer ended.
class TCurlResolveGuard {
public:
    TCurlResolveGuard();
    ~TCurlResolveGuard();
    TCurlResolveGuard(TCurlResolveGuard&&) noexcept;
    TCurlResolveGuard& operator=(TCurlResolveGuard&&) noexcept;
    TCurlResolveGuard(const TCurlResolveGuard&) = delete;
    TCurlResolveGuard& operator=(const TCurlResolveGuard&) = delete;

    [[nodiscard]] std::vector<std::string> RefusedHosts() const;

private:
    friend TCurlResolveGuard ApplyResolveOverride(CURL* Handle);
    struct TState;
    std::unique_ptr<TState> state_;
};

// True when Host (as curl gives it: any letter case, an IPv6 address in brackets) is this
// machine: 127.0.0.0/8, ::1 (also as a mapped IPv4 loopback), "localhost", or a name that
// Override (may be null) sends to such an address.
bool IsLoopbackHost(std::string_view Host, const TResolveOverride* Override);

// The host of Url when a request to it goes as plain "http://" off this machine, or nothing.
// The address is read as curl reads it (one without a scheme is http); an address curl cannot
// read sends nothing and gives nothing.
std::optional<std::string> PlainHttpHostOffMachine(std::string_view Url,
                                                   const TResolveOverride* Override);

// Makes Handle follow the override in force. The file's names connect to their addresses on
// whatever port the URL uses (a redirect may change it); a lookup of any other name is
// aborted before it starts; no proxy is used, since a proxy would look the names up itself.
// Without an override the handle is left as it is. Throws EResolveOverrideError when curl
// refuses an option, so that a handle never runs half configured.
[[nodiscard]] TCurlResolveGuard ApplyResolveOverride(CURL* Handle);

}  // namespace mercaro
