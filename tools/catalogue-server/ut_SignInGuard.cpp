#include "tools/catalogue-server/ut_SignInGuard.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro {

namespace {

// Addresses and account names an attacker can vary at will; beyond this many the oldest go.
constexpr size_t kMaxTrackedKeys = 10000;

}  // namespace

TSignInLimiter::TSignInLimiter(size_t MaxFailures, std::chrono::seconds Window)
    : maxFailures_(MaxFailures), window_(Window) {}

bool TSignInLimiter::Exhausted(TTable& table, std::string_view key, Clock::time_point now) {
    const auto found = table.find(key.substr(0, kMaxAccountNameBytes));
    if (found == table.end()) {
        return false;
    }
    if (now - found->second.Since >= window_) {
        table.erase(found);
        return false;
    }
    return found->second.Count >= maxFailures_;
}

void TSignInLimiter::Count(TTable& table, std::string_view key, Clock::time_point now) {
    key = key.substr(0, kMaxAccountNameBytes);
    auto found = table.find(key);
    if (found == table.end()) {
        if (table.size() >= kMaxTrackedKeys) {
            std::erase_if(table,
                          [&](const auto& entry) { return now - entry.second.Since >= window_; });
        }
        if (table.size() >= kMaxTrackedKeys) {
            table.erase(std::min_element(
                table.begin(), table.end(),
                [](const auto& a, const auto& b) { return a.second.Since < b.second.Since; }));
        }
        found = table.emplace(std::string(key), TFailures{0, now}).first;
    } else if (now - found->second.Since >= window_) {
        found->second = TFailures{0, now};
    }
    ++found->second.Count;
}

bool TSignInLimiter::Allows(std::string_view Address, std::string_view Account) {
    const std::scoped_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    const bool addressExhausted = Exhausted(addresses_, Address, now);
    const bool accountExhausted = !Account.empty() && Exhausted(accounts_, Account, now);
    return !addressExhausted && !accountExhausted;
}

void TSignInLimiter::Failed(std::string_view Address, std::string_view Account) {
    const std::scoped_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    Count(addresses_, Address, now);
    if (!Account.empty()) {
        Count(accounts_, Account, now);
    }
}

THeaderCredentials::THeaderCredentials(std::string_view UserName, TSlowCheck SlowCheck)
    : slowCheck_(std::move(SlowCheck)) {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
    crypto_generichash_keygen(key_.data());
    userName_ = Digest(UserName, {});
}

THeaderCredentials::TDigest THeaderCredentials::Digest(std::string_view name,
                                                       std::string_view secret) const {
    // The name's length goes first, so that no other split of the same bytes digests alike.
    const uint64_t nameLength = name.size();
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), crypto_generichash_BYTES);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&nameLength),
                              sizeof(nameLength));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(name.data()),
                              name.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
    TDigest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    sodium_memzero(&state, sizeof(state));
    return digest;
}

bool THeaderCredentials::Check(std::string_view UserName, std::string_view Secret) {
    TDigest pair = Digest(UserName, Secret);
    {
        const std::scoped_lock lock(mutex_);
        if (known_) {
            return sodium_memcmp(pair.data(), knownPair_.data(), pair.size()) == 0;
        }
    }
    const TDigest name = Digest(UserName, {});
    const bool nameRight = sodium_memcmp(name.data(), userName_.data(), name.size()) == 0;
    const bool secretRight = slowCheck_(Secret);
    if (!nameRight || !secretRight) {
        return false;
    }
    const std::scoped_lock lock(mutex_);
    knownPair_ = pair;
    known_ = true;
    return true;
}

}  // namespace mercaro
