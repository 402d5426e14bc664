#include "tools/catalogue-server/ut_CatalogueAccounts.h"

#include <sodium.h>

#include <stdexcept>
#include <system_error>
#include <vector>

#include "catalogue/ut_AtomicFile.h"

namespace mercaro {

namespace {

void RequireSodium() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
}

struct TAccountLine {
    std::string_view Name;
    std::string_view Hash;
};

std::optional<TAccountLine> SplitLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) {
        return std::nullopt;
    }
    return TAccountLine{line.substr(0, tab), line.substr(tab + 1)};
}

template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

std::optional<std::string> ReadAccounts(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return std::nullopt;
    }
    std::string reason;
    std::optional<std::string> text = ReadFileBytes(file, kMaxAccountsFileBytes, &reason);
    if (!text) {
        throw std::runtime_error(reason);
    }
    return text;
}

}  // namespace

std::string HashPassword(std::string_view Password, TPasswordStrength Strength) {
    RequireSodium();
    const bool minimal = Strength == TPasswordStrength::Minimal;
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(
            hash, Password.data(), Password.size(),
            minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
            minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("the password cannot be hashed (out of memory)");
    }
    return hash;
}

bool VerifyPasswordHash(std::string_view Hash, std::string_view Password) {
    RequireSodium();
    if (Hash.empty() || Hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    char hash[crypto_pwhash_STRBYTES] = {};
    Hash.copy(hash, Hash.size());
    return crypto_pwhash_str_verify(hash, Password.data(), Password.size()) == 0;
}

bool IsValidAccountName(std::string_view Name) {
    if (Name.empty() || Name.size() > kMaxAccountNameBytes) {
        return false;
    }
    for (const char c : Name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> FindAccountHash(const std::filesystem::path& AccountsFile,
                                           std::string_view Name) {
    const std::optional<std::string> text = ReadAccounts(AccountsFile);
    if (!text) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    ForEachLine(*text, [&](std::string_view line) {
        const std::optional<TAccountLine> account = SplitLine(line);
        if (!found && account && account->Name == Name) {
            found = std::string(account->Hash);
        }
    });
    return found;
}

void AddAccount(const std::filesystem::path& AccountsFile, std::string_view Name,
                std::string_view Password, TPasswordStrength Strength) {
    if (!IsValidAccountName(Name)) {
        throw std::runtime_error("an account name needs 1 to 254 bytes and no control characters");
    }
    if (Password.empty()) {
        throw std::runtime_error("an account needs a password");
    }
    const std::string hash = HashPassword(Password, Strength);
    std::string updated;
    bool replaced = false;
    if (const std::optional<std::string> text = ReadAccounts(AccountsFile)) {
        ForEachLine(*text, [&](std::string_view line) {
            const std::optional<TAccountLine> account = SplitLine(line);
            if (account && account->Name == Name) {
                if (replaced) {
                    return;
                }
                updated.append(Name).append("\t").append(hash).append("\n");
                replaced = true;
            } else if (!line.empty()) {
                updated.append(line).append("\n");
            }
        });
    }
    if (!replaced) {
        updated.append(Name).append("\t").append(hash).append("\n");
    }
    std::string error;
    if (!ReplaceFileContents(AccountsFile, updated, 0600, &error)) {
        throw std::runtime_error(error);
    }
}

}  // namespace mercaro
