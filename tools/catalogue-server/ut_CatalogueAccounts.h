// The catalogue server's accounts: a text file of "NAME<TAB>HASH" lines, HASH being a
// libsodium password hash (crypto_pwhash_str, Argon2id). The file is written in one step
// with mode 0600 and read anew for every request, so a new account counts at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mercaro {

enum class TPasswordStrength {
    Interactive,  // libsodium's interactive limits: what accounts get
    Minimal,      // the smallest limits libsodium allows: for tests only
};

inline constexpr size_t kMaxAccountsFileBytes = 4u << 20;
inline constexpr size_t kMaxAccountNameBytes = 254;

// Throws std::runtime_error when hashing fails (out of memory).
std::string HashPassword(std::string_view Password,
                         TPasswordStrength Strength = TPasswordStrength::Interactive);
// False for a wrong password and for anything that is not a hash.
bool VerifyPasswordHash(std::string_view Hash, std::string_view Password);

// True when the name can stand in the accounts file: 1 to 254 bytes, no control characters.
bool IsValidAccountName(std::string_view Name);

// The account's hash, or nothing when the file has no such account. Throws
// std::runtime_error when an existing file cannot be read.
std::optional<std::string> FindAccountHash(const std::filesystem::path& AccountsFile,
                                           std::string_view Name);

// Adds the account, or replaces its password. Throws std::runtime_error.
void AddAccount(const std::filesystem::path& AccountsFile, std::string_view Name,
                std::string_view Password,
                TPasswordStrength Strength = TPasswordStrength::Interactive);

}  // namespace mercaro
