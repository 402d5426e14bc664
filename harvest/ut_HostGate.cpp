#include "harvest/ut_HostGate.h"

#include <algorithm>
#include <utility>

namespace mercaro {

namespace {

// How often a waiter looks at its stop request. The gate registers no stop callback: the
// stop-token waits of condition_variable_any register one per wait, and when a stop runs
// that callback while its waiter returns and unregisters it, the waiter waits for the
// callback's end on the stop state's binary semaphore, whose wake-up libstdc++ 12 can lose
// (bits/semaphore_base.h); the waiter then sleeps for good, and so does whoever joins it.
// That is how a fresh test process under heavy load hung past its stop. A request that
// ends still wakes the waiters at once.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

std::string HostKey(std::string_view Host) {
    std::string key(Host);
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return key;
}

}  // namespace

THostGate::THostGate(int32_t MaxConnections, std::chrono::milliseconds Delay)
    : maxConnections_(std::max(MaxConnections, 1)),
      delay_(std::max(Delay, std::chrono::milliseconds(0))) {}

THostGate::TPass::TPass(THostGate& Gate, std::string Host) : gate_(&Gate), host_(std::move(Host)) {}

THostGate::TPass::TPass(TPass&& Other) noexcept
    : gate_(std::exchange(Other.gate_, nullptr)), host_(std::move(Other.host_)) {}

THostGate::TPass::~TPass() {
    if (gate_ != nullptr) {
        gate_->Leave(host_);
    }
}

THostGate::TClock::time_point THostGate::ReadyAt(const RHost& Host) const {
    if (delay_.count() == 0) {
        return {};
    }
    return std::max(Host.LastStart, Host.LastEnd) + delay_;
}

std::optional<THostGate::TPass> THostGate::Enter(std::string_view Host, std::stop_token Stop) {
    std::string key = HostKey(Host);
    std::unique_lock lock(mutex_);
    std::unique_ptr<RHost>& slot = hosts_[key];
    if (slot == nullptr) {
        slot = std::make_unique<RHost>();
    }
    // The entry stays while anyone waits on it, so the reference outlives the waits.
    RHost& host = *slot;
    ++host.Waiting;
    while (!Stop.stop_requested()) {
        const TClock::time_point now = TClock::now();
        if (host.InFlight >= maxConnections_) {
            host.Changed.wait_until(lock, now + kWaitSlice,
                                    [&] { return host.InFlight < maxConnections_; });
            continue;
        }
        const TClock::time_point ready = ReadyAt(host);
        if (now < ready) {
            // A request that ends meanwhile moves the time on: wake for it too.
            const TClock::time_point lastEnd = host.LastEnd;
            host.Changed.wait_until(lock, std::min(ready, now + kWaitSlice),
                                    [&] { return host.LastEnd != lastEnd; });
            continue;
        }
        --host.Waiting;
        ++host.InFlight;
        host.LastStart = TClock::now();
        return TPass(*this, std::move(key));
    }
    --host.Waiting;
    return std::nullopt;
}

void THostGate::Leave(const std::string& Host) {
    std::lock_guard lock(mutex_);
    const auto found = hosts_.find(Host);
    if (found == hosts_.end()) {
        return;
    }
    RHost& host = *found->second;
    --host.InFlight;
    const TClock::time_point now = TClock::now();
    host.LastEnd = now;
    if (host.InFlight == 0 && host.Waiting == 0 && delay_.count() == 0) {
        hosts_.erase(found);
        return;
    }
    host.Changed.notify_all();
    SweepIdle(now);
}

// With a delay, idle hosts keep their times until the delay has passed; they are swept
// now and then, so that a long harvest over many hosts keeps a bounded map.
void THostGate::SweepIdle(TClock::time_point Now) {
    if (hosts_.size() < sweepAt_) {
        return;
    }
    std::erase_if(hosts_, [&](const auto& Entry) {
        const RHost& host = *Entry.second;
        return host.InFlight == 0 && host.Waiting == 0 && Now >= ReadyAt(host);
    });
    sweepAt_ = std::max<size_t>(64, hosts_.size() * 2);
}

}  // namespace mercaro
