// How hard the harvest may press on one web server. The coordinator's crawlers run side by
// side, one per site, and several sites often live on one host name, so the bound on
// connections to a host has to sit where all crawlers meet: one THostGate per harvest,
// shared by its crawlers, entered around every request they make.
//
// Entering waits on the crawler's own thread (no helper thread per request) until the host
// has fewer than MaxConnections requests in flight and Delay has passed since the host's
// last request began and since its last one ended. A host nobody waits for costs one map
// entry under a short lock; with no delay that entry goes with the last request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mercaro {

inline constexpr int32_t kDefaultMaxHostConnections = 1;

class THostGate {
public:
    using TClock = std::chrono::steady_clock;

    // MaxConnections below 1 counts as 1; a negative Delay as none.
    THostGate(int32_t MaxConnections, std::chrono::milliseconds Delay);
    THostGate(const THostGate&) = delete;
    THostGate& operator=(const THostGate&) = delete;

    // Leaves the gate when it goes. Movable, so that it can be handed back from Enter.
    class TPass {
    public:
        TPass(TPass&& Other) noexcept;
        TPass& operator=(TPass&&) = delete;
        TPass(const TPass&) = delete;
        TPass& operator=(const TPass&) = delete;
        ~TPass();

    private:
        friend class THostGate;
        TPass(THostGate& Gate, std::string Host);
        THostGate* gate_;
        std::string host_;
    };

    // Waits until a request to Host (its name, any letter case) may start. Empty when Stop
    // was requested first; the wait ends promptly then.
    [[nodiscard]] std::optional<TPass> Enter(std::string_view Host, std::stop_token Stop);

    [[nodiscard]] int32_t MaxConnections() const { return maxConnections_; }
    [[nodiscard]] std::chrono::milliseconds Delay() const { return delay_; }

private:
    struct RHost {
        int32_t InFlight = 0;
        int32_t Waiting = 0;
        TClock::time_point LastStart{};
        TClock::time_point LastEnd{};
        std::condition_variable Changed;
    };

    void Leave(const std::string& Host);
    [[nodiscard]] TClock::time_point ReadyAt(const RHost& Host) const;
    void SweepIdle(TClock::time_point Now);

    const int32_t maxConnections_;
    const std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<RHost>> hosts_;
    size_t sweepAt_ = 64;
};

}  // namespace mercaro
