// Name lookups over DNS with c-ares: MX, A and AAAA queries, many in flight at once. The
// resolver is a batch: queue the lookups, then Run, which answers each through its callback
// on the calling thread (a callback may queue more). One resolver belongs to one thread:
// c-ares channels of this version are not safe to share.
//
// The servers asked are the ones configured (RDnsConfig::Servers, "HOST:PORT" or "HOST",
// "[V6]:PORT"), else the system's resolv.conf. An address lookup of a name that the
// MERCARO_RESOLVE file maps is answered from that file without a query; with an override in
// force and no server configured, nothing is sent at all, so that no name query leaves the
// machine where the override promised that none would.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

class EDnsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How one query ended.
enum class TDnsStatus {
    Ok,        // records of the type asked for
    NoDomain,  // NXDOMAIN: the name does not exist
    NoData,    // the name exists without records of that type
    Failure,   // SERVFAIL, a refusal, no answer in time, or no server to ask
};

struct RMxRecord {
    uint16_t Preference = 0;
    std::string Host;  // lower case, without the trailing dot; empty for the root (null MX)

    bool operator==(const RMxRecord&) const = default;
};

struct RMxAnswer {
    TDnsStatus Status = TDnsStatus::Failure;
    std::vector<RMxRecord> Records;  // in the order the server gave them
    std::string Reason;              // c-ares' word for a failure
};

struct RAddressAnswer {
    TDnsStatus Status = TDnsStatus::Failure;
    std::vector<std::string> Addresses;  // IPv4 first, then IPv6, as text
    std::string Reason;
};

struct RDnsConfig {
    // Empty: the system's resolv.conf.
    std::vector<std::string> Servers;
    // One try's wait for an answer; c-ares doubles it for each further try.
    std::chrono::milliseconds TimeOut{2000};
    int Tries = 2;
    // Lookups sent at once; the others wait for a free place.
    size_t MaxInFlight = 256;
};

// The servers named by a setting's text: items split at commas and blanks, empty ones
// dropped. Throws EDnsError for an item that is no address (a host name would itself need
// a lookup).
std::vector<std::string> ParseDnsServers(std::string_view Text);

// The servers in force for a command: the command line's, else MERCARO_DNS_SERVERS, else
// "[Network] DnsServers" of the settings (given as text); empty means resolv.conf.
std::vector<std::string> ChooseDnsServers(const std::vector<std::string>& CommandLine,
                                          std::string_view Setting);

inline constexpr char kDnsServersVariable[] = "MERCARO_DNS_SERVERS";

// The servers the program's own lookups ask (the harvest's): set once from the settings at
// start-up (ApplyNetworkSettings), MERCARO_DNS_SERVERS winning over them. Safe on any thread.
void SetDnsServers(std::vector<std::string> Servers);
RDnsConfig ProgramDnsConfig();

class TDnsResolver {
public:
    using TMxCallback = std::function<void(const RMxAnswer&)>;
    using TAddressCallback = std::function<void(const RAddressAnswer&)>;

    // Throws EDnsError when c-ares cannot start or a server is not an address.
    explicit TDnsResolver(RDnsConfig Config);
    ~TDnsResolver();
    TDnsResolver(const TDnsResolver&) = delete;
    TDnsResolver& operator=(const TDnsResolver&) = delete;

    void LookUpMx(std::string_view Domain, TMxCallback Done);
    // A and AAAA of Host together: Ok when either has an address, NoDomain when the name does
    // not exist, NoData when neither has one, else Failure.
    void LookUpAddresses(std::string_view Host, TAddressCallback Done);
    // The IPv4 addresses of Host as the system's lookup finds them: the hosts file first,
    // then DNS; the override file and IP literals as LookUpAddresses has them.
    void LookUpIpv4(std::string_view Host, TAddressCallback Done);

    // A resolver serving others: Serve runs on a thread of its own until Stop, and Post hands
    // it work from any thread (the work runs on the serving thread and may look up).
    void Serve(std::stop_token Stop);
    void Post(std::function<void()> Work);

    // Answers every lookup queued so far and those the callbacks queue, then returns; a stop
    // request ends the wait and answers what is left as failures ("stopped").
    void Run(std::stop_token Stop = {});

    // Queries sent so far (an address lookup sends two).
    [[nodiscard]] int64_t QueriesSent() const;

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace mercaro
