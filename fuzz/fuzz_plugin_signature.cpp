// The plug-in signature trailer check on any file a server may send, and the round trip of
// signing: every input signed with the trusted key passes and gives back exactly the input,
// and no other key is trusted for it.
#include <sodium.h>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Require(sodium_init() >= 0, "libsodium starts");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view input = fuzz::Bytes(Data, Size);
    const TPluginPublicKey trusted[] = {FuzzKey().PublicKey()};

    std::string_view payload;
    if (CheckPluginSignature(input, trusted, &payload) == TPluginCheck::Trusted) {
        fuzz::Require(input.size() >= kPluginTrailerBytes && payload.data() == input.data() &&
                          payload.size() == input.size() - kPluginTrailerBytes,
                      "a passing file's library is everything before its trailer");
    }

    const std::string signedBytes = SignPluginBytes(input, FuzzKey());
    fuzz::Require(CheckPluginSignature(signedBytes, trusted, &payload) == TPluginCheck::Trusted &&
                      payload == input,
                  "a signed input passes and gives back the input");
    TPluginPublicKey other = trusted[0];
    other[0] ^= 1;
    fuzz::Require(CheckPluginSignature(signedBytes, std::span(&other, 1)) != TPluginCheck::Trusted,
                  "another key is not trusted");
    return 0;
}
