#include "harvest/ut_HostLookup.h"

#include <chrono>

#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

// The lookup takes a NUL-terminated name of at most 255 bytes, as GetHostIp does.
constexpr size_t kMaxNameBytes = 255;
// A Resolve never waits longer than this, whatever the resolver does: c-ares gives up well
// before (its time-out, doubled for each try).
constexpr auto kLongestWait = std::chrono::seconds(60);

}  // namespace

THostLookup::THostLookup(RDnsConfig Config) : config_(std::move(Config)) {}

THostLookup::~THostLookup() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    answered_.notify_all();
    thread_.request_stop();
}

size_t THostLookup::LookupsStarted() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

THostLookup::REntry* THostLookup::Start(const std::string& Name,
                                        std::unique_lock<std::mutex>& Lock) {
    if (Name.empty() || Name.size() > kMaxNameBytes || Name.find('\0') != std::string::npos) {
        return nullptr;
    }
    std::string key = AsciiLowerCase(Name);
    const auto [found, added] = entries_.try_emplace(key);
    // Elements stay where they are when the map grows; iterators may not.
    REntry& entry = found->second;
    if (!added) {
        return &entry;
    }
    if (!thread_.joinable() && !failed_) {
        try {
            resolver_ = std::make_unique<TDnsResolver>(config_);
            thread_ = std::jthread([this](std::stop_token Stop) { resolver_->Serve(Stop); });
        } catch (const EDnsError&) {
            failed_ = true;
        }
    }
    if (failed_) {
        // Without c-ares the lookup is the system's, on the asking thread.
        Lock.unlock();
        const std::u16string address = GetHostIp(Utf8ToText(Name));
        Lock.lock();
        entry = {true, address};
        answered_.notify_all();
        return &entry;
    }
    resolver_->Post([this, key, name = Name] {
        resolver_->LookUpIpv4(name,
                              [this, key](const RAddressAnswer& Found) { Answer(key, Found); });
    });
    return &entry;
}

void THostLookup::Answer(const std::string& Key, const RAddressAnswer& Found) {
    {
        const std::lock_guard lock(mutex_);
        REntry& entry = entries_[Key];
        entry.Done = true;
        entry.Address =
            Found.Addresses.empty() ? std::u16string() : Utf8ToText(Found.Addresses.front());
    }
    answered_.notify_all();
}

void THostLookup::Prefetch(std::u16string_view Host) {
    std::unique_lock lock(mutex_);
    Start(TextToUtf8(Host), lock);
}

std::u16string THostLookup::Resolve(std::u16string_view Host) {
    std::unique_lock lock(mutex_);
    REntry* entry = Start(TextToUtf8(Host), lock);
    if (entry == nullptr) {
        return {};
    }
    answered_.wait_for(lock, kLongestWait, [this, entry] { return entry->Done || closing_; });
    return entry->Done ? entry->Address : std::u16string();
}

}  // namespace mercaro
