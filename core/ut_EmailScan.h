// The crawler's address pattern over a page,
//   [_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d]+)+
// with exactly the matches that walking it from left to right gives, found without a
// regular-expression engine. A match can only start at the beginning of the run of
// local-part characters right before an "@", and from there the greedy pattern has one
// way to match (no shorter run is followed by the character the next step needs), so the
// scan jumps from "@" to "@" and reads each candidate once.
#pragma once

#include <cstddef>
#include <string_view>

namespace mercaro {

inline constexpr std::u16string_view kEmailPattern =
    uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d]+)+)";

struct TEmailMatch {
    size_t Pos = 0;
    size_t Length = 0;
};

namespace email_scan {

constexpr bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_';
}
constexpr bool IsLabelChar(char16_t c) {
    return IsWordChar(c) || c == u'-';
}
constexpr bool IsLocalChar(char16_t c) {
    return IsLabelChar(c) || c == u'.';
}

// The next "@" at or after `from`, or npos.
size_t FindAt(std::u16string_view text, size_t from);

// The end of the match whose "@" is at `at`, or 0 when the domain part does not match.
size_t MatchEnd(std::u16string_view text, size_t at);

}  // namespace email_scan

// Calls fn(match) for every non-overlapping match from left to right; fn returns false
// to stop.
template <class Fn>
void ForEachEmailMatch(std::u16string_view text, Fn&& fn) {
    size_t from = 0;  // where the previous match ended
    for (size_t at = email_scan::FindAt(text, 0); at != std::u16string_view::npos;) {
        size_t start = at;
        while (start > from && email_scan::IsLocalChar(text[start - 1])) {
            --start;
        }
        const size_t end = start < at ? email_scan::MatchEnd(text, at) : 0;
        if (end != 0) {
            if (!fn(TEmailMatch{start, end - start})) {
                return;
            }
            from = end;
        }
        at = email_scan::FindAt(text, end != 0 ? end : at + 1);
    }
}

}  // namespace mercaro
