// The verification's reading of address lists and tables, and its judgement of an address's
// form, on any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "harvest/ut_SiteList.h"
#include "verify/ut_AddressInput.h"
#include "verify/ut_EmailVerify.h"

namespace {

std::string WithoutQuotes(std::string Text) {
    std::erase(Text, '"');
    return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::string_view input = fuzz::Bytes(Data, Size);
    const std::string unquoted = WithoutQuotes(TextToUtf8(DecodeSiteListBytes(input)));
    std::unordered_set<std::string> seen;
    for (const std::string& address : ReadAddressInput(input)) {
        fuzz::Require(address.find('@') != std::string::npos, "an address holds an @");
        fuzz::Require(address.find_first_of(",; \t\r\n") == std::string::npos,
                      "an address holds no separator");
        // The reader drops CSV quotes and nothing else: without them, the address stands in
        // the text.
        fuzz::Require(unquoted.find(WithoutQuotes(address)) != std::string::npos,
                      "an address comes from the input");
        fuzz::Require(seen.insert(AsciiLowerCase(address)).second,
                      "addresses are distinct, case-blind");
        if (IsDeliverableForm(address)) {
            const size_t at = address.rfind('@');
            fuzz::Require(at > 0 && at <= 64 && address.size() <= 254,
                          "an accepted address keeps the length limits");
            fuzz::Require(address.find("..") == std::string::npos, "no empty label or atom");
        }
    }
    return 0;
}
