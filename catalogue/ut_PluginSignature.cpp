#include "catalogue/ut_PluginSignature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "catalogue/ut_AtomicFile.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

static_assert(kPluginPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kPluginSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kPluginSignatureBytes == crypto_sign_BYTES);
static_assert(kPluginTrailerBytes == 108);
static_assert(kPluginTrailerV1Bytes == 104);

constexpr std::string_view kEngineKey = "engine=";
constexpr std::string_view kVersionKey = "version=";
constexpr std::string_view kSha256Key = "sha256=";
constexpr size_t kSha256HexDigits = 64;
// Longest number in a version: keeps every number inside an unsigned 64-bit value.
constexpr size_t kMaxVersionDigits = 18;

void RequireSodium() {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
}

// Decodes base64 into exactly `out.size()` bytes.
bool FromBase64Exact(std::string_view text, std::span<unsigned char> out) {
    text = TrimAscii(text);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return false;
    }
    return length == out.size() && end == text.data() + text.size();
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Takes "<key><value>\n" off the front of text.
std::optional<std::string_view> TakeLine(std::string_view& text, std::string_view key) {
    if (!text.starts_with(key)) {
        return std::nullopt;
    }
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view value = text.substr(key.size(), end - key.size());
    text.remove_prefix(end + 1);
    return value;
}

bool IsEngineCode(std::string_view code) {
    return !code.empty() && code.size() <= kMaxPluginEngineCodeBytes &&
           std::none_of(code.begin(), code.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool IsLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<uint64_t> VersionNumbers(std::string_view version) {
    std::vector<uint64_t> numbers;
    uint64_t number = 0;
    for (const char c : version) {
        if (c == '.') {
            numbers.push_back(std::exchange(number, 0));
        } else {
            number = number * 10 + static_cast<uint64_t>(c - '0');
        }
    }
    numbers.push_back(number);
    return numbers;
}

// What the signature covers: the magic, the manifest's length and the manifest, so that a
// signature of one format can never pass as one of another.
std::string SignedMessage(std::string_view lengthBytes, std::string_view manifest) {
    std::string message(kPluginSignatureMagic);
    message.append(lengthBytes);
    message.append(manifest);
    return message;
}

std::string LengthBytes(uint32_t length) {
    std::string bytes(kPluginManifestLengthBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return bytes;
}

uint32_t ReadLength(std::string_view bytes) {
    uint32_t length = 0;
    for (size_t i = 0; i < kPluginManifestLengthBytes; ++i) {
        length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return length;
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

std::string PluginManifestText(const RPluginManifest& Manifest) {
    std::string text;
    text.append(kEngineKey).append(Manifest.SearchEngineCode).append("\n");
    text.append(kVersionKey).append(Manifest.Version).append("\n");
    text.append(kSha256Key).append(Manifest.LibrarySha256).append("\n");
    return text;
}

std::optional<RPluginManifest> ParsePluginManifest(std::string_view Text) {
    const std::optional<std::string_view> engine = TakeLine(Text, kEngineKey);
    const std::optional<std::string_view> version =
        engine ? TakeLine(Text, kVersionKey) : std::nullopt;
    const std::optional<std::string_view> sha256 =
        version ? TakeLine(Text, kSha256Key) : std::nullopt;
    if (!sha256 || !Text.empty() || !IsEngineCode(*engine) || !IsPluginVersion(*version) ||
        sha256->size() != kSha256HexDigits || !IsLowerHex(*sha256)) {
        return std::nullopt;
    }
    return RPluginManifest{std::string(*engine), std::string(*version), std::string(*sha256)};
}

bool IsPluginVersion(std::string_view Version) {
    size_t digits = 0;
    for (const char c : Version) {
        if (c == '.') {
            if (digits == 0) {
                return false;
            }
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < kMaxVersionDigits) {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

int ComparePluginVersions(std::string_view A, std::string_view B) {
    const std::vector<uint64_t> a = VersionNumbers(A);
    const std::vector<uint64_t> b = VersionNumbers(B);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const uint64_t x = i < a.size() ? a[i] : 0;
        const uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::string LibrarySha256(std::string_view Library) {
    RequireSodium();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), Bytes(Library), Library.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

std::string SignPluginBytes(std::string_view Library, std::string_view SearchEngineCode,
                            std::string_view Version, const TPluginSecretKey& Key) {
    RequireSodium();
    const std::string manifest = PluginManifestText(
        {std::string(SearchEngineCode), std::string(Version), LibrarySha256(Library)});
    if (!ParsePluginManifest(manifest) || manifest.size() > kMaxPluginManifestBytes) {
        throw std::invalid_argument(
            "the engine code must be 1 to 255 bytes without control characters and the "
            "version numbers separated by dots");
    }
    const std::string lengthBytes = LengthBytes(static_cast<uint32_t>(manifest.size()));
    const std::string message = SignedMessage(lengthBytes, manifest);
    std::array<unsigned char, kPluginSignatureBytes> signature{};
    crypto_sign_detached(signature.data(), nullptr, Bytes(message), message.size(), Key.Data());
    const TPluginPublicKey publicKey = Key.PublicKey();
    std::string signedBytes;
    signedBytes.reserve(Library.size() + manifest.size() + kPluginTrailerBytes);
    signedBytes.append(Library);
    signedBytes.append(manifest);
    signedBytes.append(kPluginSignatureMagic);
    signedBytes.append(lengthBytes);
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
        case TPluginCheck::OldSignature:
            return "the plug-in is signed in the old format, which names no engine or version; "
                   "re-sign it with the current mercaro-sign-plugin";
        case TPluginCheck::BadManifest:
            return "the plug-in's signed manifest cannot be read";
        case TPluginCheck::WrongEngine:
            return "the plug-in is signed for another search engine than the one asked for";
        case TPluginCheck::OlderVersion:
            return "the plug-in is older than the version already trusted for this search "
                   "engine";
        case TPluginCheck::Unreadable:
            return "the plug-in file cannot be read";
        case TPluginCheck::NotReplaced:
            return "the checked plug-in cannot be put in place";
    }
    return "the plug-in cannot be checked";
}

TPluginCheck CheckPluginSignature(std::string_view SignedBytes,
                                  std::span<const TPluginPublicKey> Trusted,
                                  std::string_view* Payload, RPluginManifest* Manifest) {
    RequireSodium();
    if (SignedBytes.size() < kPluginTrailerBytes ||
        !SignedBytes.substr(SignedBytes.size() - kPluginTrailerBytes)
             .starts_with(kPluginSignatureMagic)) {
        const bool oldFormat = SignedBytes.size() >= kPluginTrailerV1Bytes &&
                               SignedBytes.substr(SignedBytes.size() - kPluginTrailerV1Bytes)
                                   .starts_with(kPluginSignatureMagicV1);
        return oldFormat ? TPluginCheck::OldSignature : TPluginCheck::NoSignature;
    }
    const size_t trailerAt = SignedBytes.size() - kPluginTrailerBytes;
    const std::string_view trailer = SignedBytes.substr(trailerAt);
    const std::string_view lengthBytes =
        trailer.substr(kPluginSignatureMagic.size(), kPluginManifestLengthBytes);
    const std::string_view keyBytes = trailer.substr(
        kPluginSignatureMagic.size() + kPluginManifestLengthBytes, kPluginPublicKeyBytes);
    const std::string_view signature = trailer.substr(trailer.size() - kPluginSignatureBytes);

    TPluginPublicKey signer;
    std::copy_n(Bytes(keyBytes), signer.size(), signer.begin());
    if (std::find(Trusted.begin(), Trusted.end(), signer) == Trusted.end()) {
        return TPluginCheck::UntrustedKey;
    }
    // The length is signed too: a length that does not fit cannot have been signed.
    const uint32_t manifestSize = ReadLength(lengthBytes);
    if (manifestSize > kMaxPluginManifestBytes || manifestSize > trailerAt) {
        return TPluginCheck::BadSignature;
    }
    const size_t libraryEnd = trailerAt - manifestSize;
    const std::string_view manifestText = SignedBytes.substr(libraryEnd, manifestSize);
    const std::string message = SignedMessage(lengthBytes, manifestText);
    if (crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(),
                                    signer.data()) != 0) {
        return TPluginCheck::BadSignature;
    }
    std::optional<RPluginManifest> manifest = ParsePluginManifest(manifestText);
    if (!manifest) {
        return TPluginCheck::BadManifest;
    }
    const std::string_view library = SignedBytes.substr(0, libraryEnd);
    if (LibrarySha256(library) != manifest->LibrarySha256) {
        return TPluginCheck::BadSignature;
    }
    if (Payload != nullptr) {
        *Payload = library;
    }
    if (Manifest != nullptr) {
        *Manifest = std::move(*manifest);
    }
    return TPluginCheck::Trusted;
}

TPluginCheck CheckPluginManifest(const RPluginManifest& Manifest,
                                 const RPluginExpectation& Expected) {
    if (Manifest.SearchEngineCode != Expected.SearchEngineCode) {
        return TPluginCheck::WrongEngine;
    }
    // A trusted version that is not a version (a damaged file) orders nothing out.
    if (Expected.TrustedVersion && IsPluginVersion(*Expected.TrustedVersion) &&
        ComparePluginVersions(Manifest.Version, *Expected.TrustedVersion) < 0) {
        return TPluginCheck::OlderVersion;
    }
    return TPluginCheck::Trusted;
}

TPluginCheck CheckSearchEngineFile(const std::filesystem::path& File,
                                   std::span<const TPluginPublicKey> Trusted,
                                   const RPluginExpectation& Expected, RPluginManifest* Manifest,
                                   std::shared_ptr<const TPluginFile>* Loadable) {
    // The bytes are read once; the library written back is exactly what was checked.
    const std::optional<std::string> bytes = ReadFileBytes(File, kMaxPluginFileBytes);
    std::string_view payload;
    RPluginManifest manifest;
    TPluginCheck check = bytes ? CheckPluginSignature(*bytes, Trusted, &payload, &manifest)
                               : TPluginCheck::Unreadable;
    if (check == TPluginCheck::Trusted) {
        check = CheckPluginManifest(manifest, Expected);
    }
    if (check == TPluginCheck::Trusted && !ReplaceFileContents(File, payload, 0644)) {
        check = TPluginCheck::NotReplaced;
    }
    if (check == TPluginCheck::Trusted && Loadable != nullptr) {
        *Loadable = TPluginFile::FromBytes(payload, File.string());
        if (*Loadable == nullptr) {
            check = TPluginCheck::NotReplaced;
        }
    }
    if (check != TPluginCheck::Trusted) {
        std::error_code ignored;
        std::filesystem::remove(File, ignored);
    } else if (Manifest != nullptr) {
        *Manifest = std::move(manifest);
    }
    return check;
}

}  // namespace mercaro
