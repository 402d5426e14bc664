// The authenticity check of a downloaded plug-in: an Ed25519 signature (libsodium's
// crypto_sign_detached) over a small manifest that names the engine the plug-in is for, its
// version and the SHA-256 of the library, carried in a trailer appended to the file the
// server serves, so that one request fetches both. Binding the engine code and the version
// keeps a signed plug-in from being served under another engine's name or as an older,
// superseded build; the hash binds the manifest to the library.
//
// Signed file layout (all sizes in bytes; M = manifest length, at most
// kMaxPluginManifestBytes):
//
//   offset 0            the plug-in library, unchanged                          (N)
//   offset N            the manifest, UTF-8 text                                 (M)
//   offset N + M        magic "MRCSIG02"                                         (8)
//   offset N + M + 8    M, unsigned 32-bit little-endian                         (4)
//   offset N + M + 12   the signer's Ed25519 public key                          (32)
//   offset N + M + 44   Ed25519 signature over magic, M and the manifest         (64)
//   end                 N + M + 108
//
// The manifest is exactly three lines, each ended by "\n", in this order:
//   engine=<SearchEngineCode>   1..255 bytes, no control characters
//   version=<VerNo>             numbers separated by dots ("1.0.3")
//   sha256=<64 lower-case hex digits of the library's SHA-256>
//
// A file passes when it ends in such a trailer whose key is one of the trusted keys, whose
// signature verifies with that key, whose manifest reads and whose hash is the library's.
// The first trailer format ("MRCSIG01", a signature over the library bytes only) is refused
// with a reason that asks for re-signing with the current mercaro-sign-plugin. The trailer
// and the manifest are taken off before the library is put in place for loading. Trusted
// keys are standard base64 (with padding) of the 32-byte public key.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_PluginLibrary.h"

namespace mercaro {

inline constexpr std::string_view kPluginSignatureMagic = "MRCSIG02";
// The first format's magic; such files are refused (TPluginCheck::OldSignature).
inline constexpr std::string_view kPluginSignatureMagicV1 = "MRCSIG01";
inline constexpr size_t kPluginPublicKeyBytes = 32;
inline constexpr size_t kPluginSecretKeyBytes = 64;
inline constexpr size_t kPluginSignatureBytes = 64;
inline constexpr size_t kPluginManifestLengthBytes = 4;
inline constexpr size_t kMaxPluginManifestBytes = 1024;
// The trailer after the manifest.
inline constexpr size_t kPluginTrailerBytes = kPluginSignatureMagic.size() +
                                              kPluginManifestLengthBytes + kPluginPublicKeyBytes +
                                              kPluginSignatureBytes;
// The most a signature adds to a library: the largest manifest and the trailer.
inline constexpr size_t kMaxPluginSignatureBytes = kMaxPluginManifestBytes + kPluginTrailerBytes;
// The first format's trailer (magic, key, signature).
inline constexpr size_t kPluginTrailerV1Bytes =
    kPluginSignatureMagicV1.size() + kPluginPublicKeyBytes + kPluginSignatureBytes;
inline constexpr size_t kMaxPluginEngineCodeBytes = 255;
// Largest plug-in file the check reads.
inline constexpr size_t kMaxPluginFileBytes = 64u << 20;

using TPluginPublicKey = std::array<unsigned char, kPluginPublicKeyBytes>;

// A signing key; wiped from memory when it goes.
class TPluginSecretKey {
public:
    TPluginSecretKey();
    ~TPluginSecretKey();
    TPluginSecretKey(const TPluginSecretKey&) = delete;
    TPluginSecretKey& operator=(const TPluginSecretKey&) = delete;

    // A new random key pair.
    static TPluginSecretKey Generate();
    // The key from its base64 text (surrounding blanks ignored), or nothing.
    static std::optional<TPluginSecretKey> FromBase64(std::string_view Text);

    [[nodiscard]] std::string ToBase64() const;
    [[nodiscard]] TPluginPublicKey PublicKey() const;
    [[nodiscard]] const unsigned char* Data() const { return bytes_.data(); }

    TPluginSecretKey(TPluginSecretKey&& Other) noexcept;
    TPluginSecretKey& operator=(TPluginSecretKey&&) = delete;

private:
    std::array<unsigned char, kPluginSecretKeyBytes> bytes_{};
};

// Standard base64 with padding.
std::string ToBase64(std::span<const unsigned char> Bytes);
std::optional<TPluginPublicKey> PublicKeyFromBase64(std::string_view Text);

// Every key in the texts, which separate keys by "," or blanks. Texts that are not a key are
// skipped; Rejected (when given) receives them.
std::vector<TPluginPublicKey> ParsePluginPublicKeys(std::span<const std::string> Texts,
                                                    std::vector<std::string>* Rejected = nullptr);

// What a signature vouches for.
struct RPluginManifest {
    std::string SearchEngineCode;  // UTF-8, as the catalogue names the engine
    std::string Version;           // numbers separated by dots
    std::string LibrarySha256;     // 64 lower-case hex digits

    bool operator==(const RPluginManifest&) const = default;
};

// The manifest's text, and the manifest in a text (nothing unless it is exactly the format
// above).
std::string PluginManifestText(const RPluginManifest& Manifest);
std::optional<RPluginManifest> ParsePluginManifest(std::string_view Text);

// Whether Version is numbers separated by dots; the order of two such versions (<0, 0, >0),
// number by number, a missing number counting 0 ("1.2" == "1.2.0" < "1.10").
bool IsPluginVersion(std::string_view Version);
int ComparePluginVersions(std::string_view A, std::string_view B);

// The library's SHA-256 in lower-case hex.
std::string LibrarySha256(std::string_view Library);

// Library followed by its manifest (for SearchEngineCode and Version) and trailer. Throws
// std::invalid_argument when the code or the version cannot go into a manifest.
std::string SignPluginBytes(std::string_view Library, std::string_view SearchEngineCode,
                            std::string_view Version, const TPluginSecretKey& Key);

enum class TPluginCheck {
    Trusted,
    NoSignature,   // no trailer at the end
    UntrustedKey,  // signed, but by a key not among the trusted ones
    BadSignature,  // the signature does not match the manifest, or the hash the library
    Unreadable,    // cannot be read, or too large to be a plug-in
    NotReplaced,   // passed, but the plain library could not be written in place
    OldSignature,  // signed in the first format, which names no engine or version
    BadManifest,   // signed, but the manifest is not in the format
    WrongEngine,   // signed for another engine than the one asked for
    OlderVersion,  // older than the version already trusted for that engine
};

// A sentence for the user.
std::string PluginCheckText(TPluginCheck Check);

// Checks signed bytes; on success Payload (when given) views the library inside them and
// Manifest (when given) receives the manifest.
TPluginCheck CheckPluginSignature(std::string_view SignedBytes,
                                  std::span<const TPluginPublicKey> Trusted,
                                  std::string_view* Payload = nullptr,
                                  RPluginManifest* Manifest = nullptr);

// What the update asks of a plug-in beyond a valid signature.
struct RPluginExpectation {
    std::string SearchEngineCode;               // the catalogue row's engine code, UTF-8
    std::optional<std::string> TrustedVersion;  // the newest version trusted so far for it
};

// Trusted when the manifest is for the expected engine and not older than its trusted
// version; WrongEngine or OlderVersion otherwise.
TPluginCheck CheckPluginManifest(const RPluginManifest& Manifest,
                                 const RPluginExpectation& Expected);

// Checks the file at File: signature, then manifest against Expected. A file that passes is
// replaced by the plain library (the checked bytes, without manifest and trailer), its
// manifest goes to Manifest and those very bytes, sealed in memory, to Loadable (each when
// given): a load of Loadable runs what was checked, whatever becomes of File. Any other file
// is deleted.
TPluginCheck CheckSearchEngineFile(const std::filesystem::path& File,
                                   std::span<const TPluginPublicKey> Trusted,
                                   const RPluginExpectation& Expected,
                                   RPluginManifest* Manifest = nullptr,
                                   std::shared_ptr<const TPluginFile>* Loadable = nullptr);

}  // namespace mercaro
