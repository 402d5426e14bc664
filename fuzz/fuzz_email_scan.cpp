// The harvest's address scan against the pattern it stands for, run by PCRE2: on every
// input both must find the same matches in the same places, wherever PCRE2 gets through
// the input (its backtracking limit may end its walk early; the scan has none). Each match then
// goes through the address check, which may only keep it whole or drop it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_CheckEmail.h"
#include "core/ut_EmailScan.h"
#include "core/ut_RegExpr.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"

namespace {

using TMatches = std::vector<std::pair<size_t, size_t>>;

TMatches Scan(std::u16string_view Text) {
    TMatches out;
    mercaro::ForEachEmailMatch(Text, [&](const mercaro::TEmailMatch& m) {
        out.emplace_back(m.Pos, m.Length);
        return true;
    });
    return out;
}

// PCRE2's matches; none when a resource limit ended its walk.
std::optional<TMatches> Walk(std::u16string_view Text) {
    static const mercaro::TRegExpr pattern(mercaro::kEmailPattern);
    TMatches out;
    const bool whole = pattern.ForEachMatch(Text, [&](const mercaro::TRegExprMatch& m) {
        out.emplace_back(m.Pos, m.Length);
        return true;
    });
    return whole ? std::optional<TMatches>(std::move(out)) : std::nullopt;
}

bool Within(std::u16string_view Part, std::u16string_view Whole) {
    return Part.empty() || (Part.data() >= Whole.data() &&
                            Part.data() + Part.size() <= Whole.data() + Whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::u16string text = Utf8ToText(fuzz::Bytes(Data, Size));
    const TMatches matches = Scan(text);
    if (const std::optional<TMatches> reference = Walk(text)) {
        fuzz::Require(matches == *reference, "the scan finds what the pattern finds");
    }
    for (const auto& [pos, length] : matches) {
        const std::u16string_view match = std::u16string_view(text).substr(pos, length);
        const std::u16string kept = CheckEmail(match);
        fuzz::Require(kept.empty() || kept == match, "a match is kept whole or dropped");
    }
    fuzz::Require(Within(AcceptedEmail(text), text), "the accepted address lies in its candidate");
    return 0;
}
