// Addresses in the forms people write them, beside the crawler's address pattern:
//   - HTML character references anywhere in the address: "info&#64;example.com", "&#x40;",
//     "&commat;", "&period;", every character encoded;
//   - mailto: links with percent-encoding, a query ("?subject=..."), several addresses
//     (comma-separated, or in "to", "cc" and "bcc");
//   - the spelled-out forms in brackets, "[at]" "(at)" "{at}" "[dot]" "(dot)" "{dot}" in any
//     letter case, with or without blanks around them, and their full-width kin on Chinese
//     pages: "＠", "（at）", "［at］", "．";
//   - the hex data-cfemail attribute and the /cdn-cgi/l/email-protection#... link of hosting
//     services (the first byte is the key, every further byte XOR the key is one byte of the
//     UTF-8 address);
//   - an address split by inline tags ("info<span>@</span>example.com"), read as the page's
//     visible text reads it.
//
// Precision comes first. A find is kept only when it is one well-formed address (no empty
// label, no leading, trailing or doubled dot) that AcceptedEmail keeps. Bare words " at " and
// " dot " are never an address form ("visit us at acme dot com" is prose); tags are crossed
// only right beside the "@" or a dot, so "<b>Contact</b>info@x.com" stays "info@x.com"; the
// insides of script and style elements are not read; an address that the text around an "@"
// spells without any of these forms is left to the pattern.
//
// Order: a page's pattern matches come first, exactly as ForEachEmailMatch gives them, then
// the other forms' finds in the order they stand on the page. With these forms on, the
// crawler reports what the pattern alone reports, in the same order, and adds to it.
//
// Speed: one pass over the page stops only at the characters that can begin a form ("@",
// "&", the opening brackets, "＠", ":" of "mailto:", "=" of "data-cfemail=", "#" of
// "email-protection#", "<" of a script or style element), and at most of them only when the
// character beside fits ("&#", "[a", "o:", "l=", "n#"); only there is the text around read,
// and each side of an address is read at most kMaxFormSide characters far. A plain "@"
// between plain text and tags that no reading crosses ("</p>", "<td>") is left at a glance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_EmailScan.h"

namespace mercaro {

// How far either side of an "@" is read; a longer side makes an address too long to keep.
inline constexpr size_t kMaxFormSide = 256;

enum class TEmailForm : uint8_t { CharRef, Mailto, Spelled, CfEmail, SplitByTags };

enum class TEmailForms : uint8_t {
    All,          // the pattern's matches and every form above
    PatternOnly,  // the pattern's matches alone
};

struct REmailFormFind {
    std::u16string Address;
    TEmailForm Form = TEmailForm::CharRef;
    size_t Pos = 0;  // where the text that gave it begins
};

// The addresses written in the forms above, in page order, each once (ASCII case folded).
// Every one is well-formed and kept by AcceptedEmail.
std::vector<REmailFormFind> FindEmailForms(std::u16string_view Html);

// What a scan read besides the pass over the page, for the tests that hold it linear: the
// units looked through for the "<" of script and style elements.
struct REmailFormsWork {
    size_t ElementUnits = 0;
};
std::vector<REmailFormFind> FindEmailForms(std::u16string_view Html, REmailFormsWork& Work);

// The one scan of a page: Found(Candidate) for every pattern match (unchecked, as the pattern
// gives it), then with TEmailForms::All for every find of FindEmailForms. Found returns false
// to stop. The caller applies its rules (CheckEmail, length, uniqueness) to every candidate.
template <class Fn>
void ForEachPageEmail(std::u16string_view Html, TEmailForms Forms, Fn&& Found) {
    bool goOn = true;
    ForEachEmailMatch(Html, [&](const TEmailMatch& m) {
        goOn = Found(Html.substr(m.Pos, m.Length));
        return goOn;
    });
    if (!goOn || Forms == TEmailForms::PatternOnly) {
        return;
    }
    for (const REmailFormFind& find : FindEmailForms(Html)) {
        if (!Found(std::u16string_view(find.Address))) {
            return;
        }
    }
}

}  // namespace mercaro
