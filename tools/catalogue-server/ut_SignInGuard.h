// What stands between a client looping on wrong credentials and the server's password hashes
// (Argon2id at libsodium's interactive limit, 64 MiB and a few hundred milliseconds each).
#pragma once

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mercaro {

// Failed sign-ins, counted per client address and per account over a window. Once either has
// failed MaxFailures times, its requests are refused before any password is hashed, until the
// window that began with its first failure has passed.
class TSignInLimiter {
public:
    using Clock = std::chrono::steady_clock;

    TSignInLimiter(size_t MaxFailures, std::chrono::seconds Window);

    [[nodiscard]] bool Allows(std::string_view Address, std::string_view Account);
    void Failed(std::string_view Address, std::string_view Account);

private:
    struct TFailures {
        size_t Count = 0;
        Clock::time_point Since{};
    };
    using TTable = std::map<std::string, TFailures, std::less<>>;

    [[nodiscard]] bool Exhausted(TTable& table, std::string_view key, Clock::time_point now);
    void Count(TTable& table, std::string_view key, Clock::time_point now);

    const size_t maxFailures_;
    const std::chrono::seconds window_;
    std::mutex mutex_;
    TTable addresses_;
    TTable accounts_;
};

// The shared AuthSoapHeader user name and secret. The configuration holds only a password hash
// of the secret; once a caller has shown the right pair, the pair's keyed digest (BLAKE2b under
// a key drawn at start) answers every later check at once. Name and secret are digested and
// compared together in constant time, and before the first right pair every check runs the
// slow hash whatever the name, so neither cost nor timing tells which of the two was wrong.
class THeaderCredentials {
public:
    // Verifies a secret against the configured hash (the slow path).
    using TSlowCheck = std::function<bool(std::string_view Secret)>;

    THeaderCredentials(std::string_view UserName, TSlowCheck SlowCheck);

    [[nodiscard]] bool Check(std::string_view UserName, std::string_view Secret);

private:
    using TDigest = std::array<unsigned char, crypto_generichash_BYTES>;

    [[nodiscard]] TDigest Digest(std::string_view name, std::string_view secret) const;

    std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
    TDigest userName_{};
    TSlowCheck slowCheck_;
    std::mutex mutex_;
    bool known_ = false;
    TDigest knownPair_{};
};

}  // namespace mercaro
