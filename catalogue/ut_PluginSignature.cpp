#include "catalogue/ut_PluginSignature.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "catalogue/ut_AtomicFile.h"

namespace mercaro {

namespace {

static_assert(kPluginPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kPluginSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kPluginSignatureBytes == crypto_sign_BYTES);
static_assert(kPluginTrailerBytes == 104);

void RequireSodium() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
}

std::string_view TrimBlanks(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Decodes base64 into exactly `out.size()` bytes.
bool FromBase64Exact(std::string_view text, std::span<unsigned char> out) {
    text = TrimBlanks(text);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    return length == out.size() && end == text.data() + text.size();
}

}  // namespace

TPluginSecretKey::TPluginSecretKey() = default;

TPluginSecretKey::~TPluginSecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

TPluginSecretKey::TPluginSecretKey(TPluginSecretKey&& Other) noexcept : bytes_(Other.bytes_) {
    sodium_memzero(Other.bytes_.data(), Other.bytes_.size());
}

TPluginSecretKey TPluginSecretKey::Generate() {
    RequireSodium();
    TPluginSecretKey key;
    TPluginPublicKey unused;
    crypto_sign_keypair(unused.data(), key.bytes_.data());
    return key;
}

std::optional<TPluginSecretKey> TPluginSecretKey::FromBase64(std::string_view Text) {
    RequireSodium();
    TPluginSecretKey key;
    if (!FromBase64Exact(Text, key.bytes_)) {
        return std::nullopt;
    }
    return key;
}

std::string TPluginSecretKey::ToBase64() const {
    return mercaro::ToBase64(bytes_);
}

TPluginPublicKey TPluginSecretKey::PublicKey() const {
    TPluginPublicKey key;
    crypto_sign_ed25519_sk_to_pk(key.data(), bytes_.data());
    return key;
}

std::string ToBase64(std::span<const unsigned char> Bytes) {
    RequireSodium();
    std::string text(sodium_base64_ENCODED_LEN(Bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), Bytes.data(), Bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return text;
}

std::optional<TPluginPublicKey> PublicKeyFromBase64(std::string_view Text) {
    RequireSodium();
    TPluginPublicKey key;
    if (!FromBase64Exact(Text, key)) {
        return std::nullopt;
    }
    return key;
}

std::vector<TPluginPublicKey> ParsePluginPublicKeys(std::span<const std::string> Texts,
                                                    std::vector<std::string>* Rejected) {
    std::vector<TPluginPublicKey> keys;
    for (const std::string& text : Texts) {
        std::string_view rest = text;
        while (!rest.empty()) {
            const size_t start = rest.find_first_not_of(", \t\r\n");
            if (start == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(start);
            const size_t end = std::min(rest.find_first_of(", \t\r\n"), rest.size());
            const std::string_view word = rest.substr(0, end);
            rest.remove_prefix(end);
            if (const std::optional<TPluginPublicKey> key = PublicKeyFromBase64(word)) {
                if (std::find(keys.begin(), keys.end(), *key) == keys.end()) {
                    keys.push_back(*key);
                }
            } else if (Rejected != nullptr) {
                Rejected->emplace_back(word);
            }
        }
    }
    return keys;
}

std::string SignPluginBytes(std::string_view Payload, const TPluginSecretKey& Key) {
    RequireSodium();
    std::array<unsigned char, kPluginSignatureBytes> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(Payload.data()), Payload.size(),
                         Key.Data());
    const TPluginPublicKey publicKey = Key.PublicKey();
    std::string signedBytes;
    signedBytes.reserve(Payload.size() + kPluginTrailerBytes);
    signedBytes.append(Payload);
    signedBytes.append(kPluginSignatureMagic);
    signedBytes.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    signedBytes.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    return signedBytes;
}

std::string PluginCheckText(TPluginCheck Check) {
    switch (Check) {
        case TPluginCheck::Trusted:
            return "the plug-in carries a valid signature from a trusted key";
        case TPluginCheck::NoSignature:
            return "the plug-in is not signed";
        case TPluginCheck::UntrustedKey:
            return "the plug-in is signed by a key that is not trusted (PluginPublicKey)";
        case TPluginCheck::BadSignature:
            return "the plug-in's signature does not match its content";
        case TPluginCheck::Unreadable:
            return "the plug-in file cannot be read";
        case TPluginCheck::NotReplaced:
            return "the checked plug-in cannot be put in place";
    }
    return "the plug-in cannot be checked";
}

TPluginCheck CheckPluginSignature(std::string_view SignedBytes,
                                  std::span<const TPluginPublicKey> Trusted,
                                  std::string_view* Payload) {
    RequireSodium();
    if (SignedBytes.size() < kPluginTrailerBytes) {
        return TPluginCheck::NoSignature;
    }
    const size_t payloadSize = SignedBytes.size() - kPluginTrailerBytes;
    const std::string_view trailer = SignedBytes.substr(payloadSize);
    if (!trailer.starts_with(kPluginSignatureMagic)) {
        return TPluginCheck::NoSignature;
    }

    TPluginPublicKey signer;
    std::copy_n(trailer.begin() + kPluginSignatureMagic.size(), signer.size(), signer.begin());
    if (std::find(Trusted.begin(), Trusted.end(), signer) == Trusted.end()) {
        return TPluginCheck::UntrustedKey;
    }
    const auto* signature = reinterpret_cast<const unsigned char*>(
        trailer.data() + kPluginSignatureMagic.size() + kPluginPublicKeyBytes);
    if (crypto_sign_verify_detached(signature,
                                    reinterpret_cast<const unsigned char*>(SignedBytes.data()),
                                    payloadSize, signer.data()) != 0) {
        return TPluginCheck::BadSignature;
    }
    if (Payload != nullptr) {
        *Payload = SignedBytes.substr(0, payloadSize);
    }
    return TPluginCheck::Trusted;
}

TPluginCheck CheckSearchEngineFile(const std::filesystem::path& File,
                                   std::span<const TPluginPublicKey> Trusted) {
    // The bytes are read once; the library written back is exactly what was checked.
    const std::optional<std::string> bytes = ReadFileBytes(File, kMaxPluginFileBytes);
    std::string_view payload;
    TPluginCheck check =
        bytes ? CheckPluginSignature(*bytes, Trusted, &payload) : TPluginCheck::Unreadable;
    if (check == TPluginCheck::Trusted && !ReplaceFileContents(File, payload, 0644)) {
        check = TPluginCheck::NotReplaced;
    }
    if (check != TPluginCheck::Trusted) {
        std::error_code ignored;
        std::filesystem::remove(File, ignored);
    }
    return check;
}

}  // namespace mercaro
