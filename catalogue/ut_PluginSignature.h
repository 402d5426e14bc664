// The authenticity check of a downloaded plug-in: an Ed25519 signature (libsodium's
// crypto_sign_detached) over the plug-in's bytes, carried in a trailer appended to the file
// the server serves, so that one request fetches both.
//
// Signed file layout (all sizes in bytes):
//
//   offset 0        the plug-in library, unchanged (N bytes)
//   offset N        magic "MRCSIG01"                                   (8)
//   offset N + 8    the signer's Ed25519 public key                    (32)
//   offset N + 40   Ed25519 signature over bytes 0 .. N-1, detached   (64)
//   end             N + 104
//
// A file passes when it ends in a trailer whose key is one of the trusted keys and whose
// signature verifies with that key over everything before the trailer. The trailer is taken
// off before the library is put in place for loading. Trusted keys are standard base64
// (with padding) of the 32-byte public key.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

inline constexpr std::string_view kPluginSignatureMagic = "MRCSIG01";
inline constexpr size_t kPluginPublicKeyBytes = 32;
inline constexpr size_t kPluginSecretKeyBytes = 64;
inline constexpr size_t kPluginSignatureBytes = 64;
inline constexpr size_t kPluginTrailerBytes =
    kPluginSignatureMagic.size() + kPluginPublicKeyBytes + kPluginSignatureBytes;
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

// Payload followed by its trailer.
std::string SignPluginBytes(std::string_view Payload, const TPluginSecretKey& Key);

enum class TPluginCheck {
    Trusted,
    NoSignature,   // no trailer at the end
    UntrustedKey,  // signed, but by a key not among the trusted ones
    BadSignature,  // the signature does not match the bytes
    Unreadable,    // cannot be read, or too large to be a plug-in
    NotReplaced,   // passed, but the plain library could not be written in place
};

// A sentence for the user.
std::string PluginCheckText(TPluginCheck Check);

// Checks signed bytes; on success Payload (when given) views the library inside them.
TPluginCheck CheckPluginSignature(std::string_view SignedBytes,
                                  std::span<const TPluginPublicKey> Trusted,
                                  std::string_view* Payload = nullptr);

// Checks the file at File. A file that passes is replaced by the plain library (the checked
// bytes, without the trailer); any other file is deleted.
TPluginCheck CheckSearchEngineFile(const std::filesystem::path& File,
                                   std::span<const TPluginPublicKey> Trusted);

}  // namespace mercaro
