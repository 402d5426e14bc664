// The reading of a site's robots.txt. Input: the path asked about, then the file (the rest of
// the input).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "harvest/ut_RobotsTxt.h"

namespace {

bool NamesDisallow(std::string_view Text) {
    std::string lower(Text.substr(0, mercaro::kRobotsMaxSize));
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower.find("disallow") != std::string::npos;
}

// "~" written as its escape: the same address to a server, so the same verdict.
std::string EscapeTildes(std::string_view Path) {
    std::string out;
    for (const char c : Path) {
        if (c == '~') {
            out += "%7E";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::string_view input = fuzz::Bytes(Data, Size);
    const std::string_view path = fuzz::TakeLine(input);
    const TRobotsRules rules = TRobotsRules::Parse(input);
    const bool allowed = rules.Allowed(path);
    fuzz::Require(allowed || NamesDisallow(input), "only a Disallow rule refuses a path");
    fuzz::Require(rules.Allowed(EscapeTildes(path)) == allowed,
                  "an escaped unreserved character is the character");
    fuzz::Require(TRobotsRules::Parse(input, "mercaro").Allowed(path) == allowed,
                  "the product token matches in any letter case");
    RobotsTxtUrl(path);
    RobotsPathOf(path);
    return 0;
}
