// The harvest's host lookups, many at once: one cache per harvest, shared by its coordinator
// and every crawler, in which each host is looked up once (its failure too). The lookups go
// through c-ares on a thread of the cache's own, started at the first one, so the
// coordinator can ask ahead for the sites it will start next while the crawl slots are
// busy. The answers are those of the system's lookup (the hosts file, then DNS, IPv4 only;
// the MERCARO_RESOLVE file first), as GetHostIp gives them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "fetch/ut_DnsResolver.h"

namespace mercaro {

class THostLookup {
public:
    explicit THostLookup(RDnsConfig Config);
    // Ends the lookups under way; Resolve calls still waiting get no address.
    ~THostLookup();
    THostLookup(const THostLookup&) = delete;
    THostLookup& operator=(const THostLookup&) = delete;

    // Starts looking Host up unless it is known or under way. Any thread; never waits.
    void Prefetch(std::u16string_view Host);
    // The dotted IPv4 address of Host's first address, or empty when it has none; waits for
    // the lookup. Any thread.
    [[nodiscard]] std::u16string Resolve(std::u16string_view Host);

    // Hosts asked of the resolver so far (each once).
    [[nodiscard]] size_t LookupsStarted() const;

private:
    struct REntry {
        bool Done = false;
        std::u16string Address;
    };

    // The entry of the host, its lookup started when new; null for a name no lookup takes.
    REntry* Start(const std::string& Name, std::unique_lock<std::mutex>& Lock);
    void Answer(const std::string& Key, const RAddressAnswer& Found);

    RDnsConfig config_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::unordered_map<std::string, REntry> entries_;
    std::unique_ptr<TDnsResolver> resolver_;  // made with the thread, used only on it
    bool failed_ = false;  // c-ares could not start: the system's lookup answers instead
    bool closing_ = false;
    std::jthread thread_;
};

}  // namespace mercaro
