// The plug-in signature trailer check on any file a server may send: a file that passes is
// exactly library, manifest and trailer, the manifest reads back to its own text and carries
// the library's hash; and the round trip of signing: every input signed with the trusted key
// passes, gives back exactly the input and the manifest it was signed with, is refused for
// another engine, and no other key is trusted for it.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "catalogue/ut_PluginSignature.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace mercaro;

// A key for fuzzing only: its seed is the 32 letters "mercaro fuzz signing key, public".
// The seed corpus's signed files were signed with it, so mutations start from passing files.
constexpr std::string_view kFuzzSecretKey =
    "bWVyY2FybyBmdXp6IHNpZ25pbmcga2V5LCBwdWJsaWN6HONpTnslo8Lh8F4zh6kjw5gyOhiPXnqcjfs+6flAdA==";

const TPluginSecretKey& FuzzKey() {
    static const std::optional<TPluginSecretKey> key = TPluginSecretKey::FromBase64(kFuzzSecretKey);
    fuzz::Require(key.has_value(), "the fuzzing key reads");
    return *key;
}

// What a manifest accepts as an engine code: printable bytes.
bool IsEngineCodeForFuzzing(std::string_view code) {
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Require(sodium_init() >= 0, "libsodium starts");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view input = fuzz::Bytes(Data, Size);
    const TPluginPublicKey trusted[] = {FuzzKey().PublicKey()};

    std::string_view payload;
    RPluginManifest manifest;
    if (CheckPluginSignature(input, trusted, &payload, &manifest) == TPluginCheck::Trusted) {
        const std::string text = PluginManifestText(manifest);
        fuzz::Require(payload.data() == input.data() &&
                          payload.size() + text.size() + kPluginTrailerBytes == input.size() &&
                          input.substr(payload.size(), text.size()) == text,
                      "a passing file is its library, its manifest's own text and the trailer");
        fuzz::Require(ParsePluginManifest(text) == manifest &&
                          manifest.LibrarySha256 == LibrarySha256(payload),
                      "a passing manifest reads back and names the library's hash");
    }

    // The engine code is taken from the input, so that odd codes are signed too.
    const std::string engine = input.size() >= 2 && IsEngineCodeForFuzzing(input.substr(0, 2))
                                   ? std::string(input.substr(0, 2))
                                   : std::string("AL");
    const std::string signedBytes = SignPluginBytes(input, engine, "1.0.3", FuzzKey());
    fuzz::Require(
        CheckPluginSignature(signedBytes, trusted, &payload, &manifest) == TPluginCheck::Trusted &&
            payload == input && manifest.SearchEngineCode == engine && manifest.Version == "1.0.3",
        "a signed input passes and gives back the input and its manifest");
    fuzz::Require(
        CheckPluginManifest(manifest, {engine + "x", std::nullopt}) == TPluginCheck::WrongEngine,
        "a plug-in signed for one engine is refused for another");
    fuzz::Require(CheckPluginSignature(std::string_view(signedBytes).substr(1), trusted) !=
                      TPluginCheck::Trusted,
                  "a library cut short does not pass");
    TPluginPublicKey other = trusted[0];
    other[0] ^= 1;
    fuzz::Require(CheckPluginSignature(signedBytes, std::span(&other, 1)) != TPluginCheck::Trusted,
                  "another key is not trusted");
    return 0;
}
