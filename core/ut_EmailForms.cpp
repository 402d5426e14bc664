#include "core/ut_EmailForms.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/ut_CheckEmail.h"
#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

// The pattern's classes, looked up: every character of every address passes through them.
constexpr auto kLabelChars = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c) {
        table[c] = email_scan::IsLabelChar(c);
    }
    return table;
}();

constexpr bool IsLabelChar(char16_t c) {
    return c < 128 && kLabelChars[c];
}
constexpr bool IsLocalChar(char16_t c) {
    return IsLabelChar(c) || c == u'.';
}

// What made a piece of an address something other than plain text.
enum TMarks : uint8_t { kPlain = 0, kByRef = 1, kBySpelled = 2, kByTags = 4 };

#if defined(__x86_64__)
// Each unit of Units that may stand in a local part ([_a-zA-Z0-9.-]) as 0xFFFF, others as 0.
__m128i LocalCharUnits(__m128i Units) {
    const auto within = [](__m128i x, char16_t First, char16_t Last) {
        // Below First, x - First wraps round to more than Last - First.
        const __m128i beyond =
            _mm_subs_epu16(_mm_sub_epi16(x, _mm_set1_epi16(static_cast<short>(First))),
                           _mm_set1_epi16(static_cast<short>(Last - First)));
        return _mm_cmpeq_epi16(beyond, _mm_setzero_si128());
    };
    const __m128i folded = _mm_or_si128(Units, _mm_set1_epi16(0x20));
    return _mm_or_si128(
        _mm_or_si128(within(folded, u'a', u'z'), within(Units, u'0', u'9')),
        _mm_or_si128(within(Units, u'-', u'.'), _mm_cmpeq_epi16(Units, _mm_set1_epi16(u'_'))));
}

// One bit for each unit of the eight from Units that may not stand in a local part.
uint32_t NonLocalUnits(const char16_t* Units) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units));
    const auto local = static_cast<uint32_t>(_mm_movemask_epi8(LocalCharUnits(units)));
    return ~local & 0xFFFF;  // two bits a unit
}
#endif

// Where the run of local-part characters that ends at End begins, not before Lower. Eight units
// at a time where the machine can: every plain "@" is looked at from both sides.
size_t LocalRunBegin(std::u16string_view Text, size_t End, size_t Lower) {
#if defined(__x86_64__)
    for (; End - Lower >= 8; End -= 8) {
        if (const uint32_t other = NonLocalUnits(Text.data() + End - 8); other != 0) {
            return End - 8 + static_cast<size_t>(31 - std::countl_zero(other)) / 2 + 1;
        }
    }
#endif
    while (End > Lower && IsLocalChar(Text[End - 1])) {
        --End;
    }
    return End;
}

// Where the run of local-part characters that begins at Pos ends.
size_t LocalRunEnd(std::u16string_view Text, size_t Pos) {
#if defined(__x86_64__)
    for (; Text.size() - Pos >= 8; Pos += 8) {
        if (const uint32_t other = NonLocalUnits(Text.data() + Pos); other != 0) {
            return Pos + static_cast<size_t>(std::countr_zero(other)) / 2;
        }
    }
#endif
    while (Pos < Text.size() && IsLocalChar(Text[Pos])) {
        ++Pos;
    }
    return Pos;
}

// Blanks, runs of tags and brackets are short; these bound every look around a trigger.
constexpr size_t kMaxBlanks = 3;
constexpr size_t kMaxTagRun = 8;
constexpr size_t kMaxTagLength = 256;
constexpr size_t kMaxRefLength = 12;  // "&#x0000040;"
constexpr size_t kMaxLinkLength = 2048;

constexpr bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

constexpr bool IsBlankChar(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000';
}

bool SameAsciiAt(std::u16string_view Text, size_t Pos, std::u16string_view Lower) {
    if (Pos > Text.size() || Text.size() - Pos < Lower.size()) {
        return false;
    }
    for (size_t k = 0; k < Lower.size(); ++k) {
        if (AsciiLower(Text[Pos + k]) != Lower[k]) {
            return false;
        }
    }
    return true;
}

// Text[..End) ends with Lower, ASCII case folded.
bool EndsWithAscii(std::u16string_view Text, size_t End, std::u16string_view Lower) {
    return End >= Lower.size() && SameAsciiAt(Text, End - Lower.size(), Lower);
}

// ---- character references ----------------------------------------------------------------

struct TRef {
    char16_t Char = 0;
    size_t End = 0;
};

// The named references that can stand in an address or around one.
constexpr std::pair<std::u16string_view, char16_t> kNamedRefs[] = {
    {u"commat", u'@'}, {u"period", u'.'}, {u"lowbar", u'_'}, {u"nbsp", u'\u00A0'}, {u"amp", u'&'},
};

// The character reference that begins at Pos ("&#64;", "&#x40;", "&commat;"), if one does.
// The ";" is required: without it "&#64" may be the start of other text.
std::optional<TRef> RefAt(std::u16string_view Text, size_t Pos) {
    const size_t n = Text.size();
    size_t i = Pos + 1;
    if (i < n && Text[i] == u'#') {
        ++i;
        const bool hex = i < n && (Text[i] == u'x' || Text[i] == u'X');
        if (hex) {
            ++i;
        }
        uint32_t value = 0;
        size_t digits = 0;
        for (; i < n && digits < 7; ++i, ++digits) {
            const int d = HexDigitValue(Text[i]);
            if (d < 0 || (!hex && d > 9)) {
                break;
            }
            value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        }
        if (digits == 0 || i >= n || Text[i] != u';' || value == 0) {
            return std::nullopt;
        }
        // Nothing beyond the basic plane can be part of an address.
        return TRef{value <= 0xFFFF ? static_cast<char16_t>(value) : u'\uFFFD', i + 1};
    }
    const size_t nameStart = i;
    while (i < n && i - nameStart < 8 && IsAsciiLetter(Text[i])) {
        ++i;
    }
    if (i >= n || Text[i] != u';') {
        return std::nullopt;
    }
    const std::u16string_view name = Text.substr(nameStart, i - nameStart);
    for (const auto& [refName, c] : kNamedRefs) {
        if (name == refName) {
            return TRef{c, i + 1};
        }
    }
    return std::nullopt;
}

// The character reference that ends at End (Text[End - 1] is ";"), and where it begins.
std::optional<TRef> RefEndingAt(std::u16string_view Text, size_t End, size_t Lower, size_t& Begin) {
    const size_t from = End - std::min(End - Lower, kMaxRefLength);
    for (size_t amp = End - 1; amp-- > from;) {
        if (Text[amp] == u'&') {
            const auto ref = RefAt(Text, amp);
            if (ref && ref->End == End) {
                Begin = amp;
                return ref;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Every character reference replaced by its character; what is not one stays as it is.
std::u16string DecodeRefs(std::u16string_view Text) {
    std::u16string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        if (Text[i] == u'&') {
            if (const auto ref = RefAt(Text, i)) {
                out += ref->Char;
                i = ref->End;
                continue;
            }
        }
        out += Text[i++];
    }
    return out;
}

// ---- spelled-out tokens -----------------------------------------------------------------

enum class TWord : uint8_t { None, At, Dot };

struct TToken {
    TWord Word = TWord::None;
    size_t Begin = 0;
    size_t End = 0;
};

char16_t ClosingBracket(char16_t Open) {
    switch (Open) {
        case u'[':
            return u']';
        case u'(':
            return u')';
        case u'{':
            return u'}';
        case u'\uFF08':
            return u'\uFF09';  // （ ）
        case u'\uFF3B':
            return u'\uFF3D';  // ［ ］
        default:
            return 0;
    }
}

char16_t OpeningBracket(char16_t Close) {
    switch (Close) {
        case u']':
            return u'[';
        case u')':
            return u'(';
        case u'}':
            return u'{';
        case u'\uFF09':
            return u'\uFF08';
        case u'\uFF3D':
            return u'\uFF3B';
        default:
            return 0;
    }
}

// "[at]", "( dot )", "{AT}", "（at）" beginning at Pos.
TToken BracketWordAt(std::u16string_view Text, size_t Pos) {
    const char16_t close = ClosingBracket(Text[Pos]);
    if (close == 0) {
        return {};
    }
    const size_t n = Text.size();
    size_t i = Pos + 1;
    while (i < n && i - Pos <= 2 && Text[i] == u' ') {
        ++i;
    }
    TWord word = TWord::None;
    if (SameAsciiAt(Text, i, u"at")) {
        word = TWord::At;
        i += 2;
    } else if (SameAsciiAt(Text, i, u"dot")) {
        word = TWord::Dot;
        i += 3;
    } else {
        return {};
    }
    const size_t wordEnd = i;
    while (i < n && i - wordEnd < 2 && Text[i] == u' ') {
        ++i;
    }
    if (i >= n || Text[i] != close) {
        return {};
    }
    return {word, Pos, i + 1};
}

// A spelled-out token that begins at Pos: a bracketed word or a full-width "＠" or "．".
TToken SpelledAt(std::u16string_view Text, size_t Pos) {
    if (Pos >= Text.size()) {
        return {};
    }
    switch (Text[Pos]) {
        case u'\uFF20':
            return {TWord::At, Pos, Pos + 1};
        case u'\uFF0E':
            return {TWord::Dot, Pos, Pos + 1};
        default:
            return BracketWordAt(Text, Pos);
    }
}

// The spelled-out token that ends at End.
TToken SpelledEndingAt(std::u16string_view Text, size_t End, size_t Lower) {
    if (End <= Lower) {
        return {};
    }
    const char16_t last = Text[End - 1];
    if (last == u'\uFF20' || last == u'\uFF0E') {
        return SpelledAt(Text, End - 1);
    }
    const char16_t open = OpeningBracket(last);
    if (open == 0) {
        return {};
    }
    // "[at]" is 4 characters, "( dot )" with its blanks up to 9.
    for (size_t k = 4; k <= 9 && k <= End - Lower; ++k) {
        if (Text[End - k] == open) {
            const TToken token = BracketWordAt(Text, End - k);
            return token.End == End ? token : TToken{};
        }
    }
    return {};
}

// A blank, written or as a reference ("&nbsp;"); the end of it, or Pos when none is there.
size_t BlankEnd(std::u16string_view Text, size_t Pos) {
    if (Pos >= Text.size()) {
        return Pos;
    }
    if (IsBlankChar(Text[Pos])) {
        return Pos + 1;
    }
    if (Text[Pos] == u'&') {
        const auto ref = RefAt(Text, Pos);
        if (ref && IsBlankChar(ref->Char)) {
            return ref->End;
        }
    }
    return Pos;
}

size_t BlankBegin(std::u16string_view Text, size_t End, size_t Lower) {
    if (End <= Lower) {
        return End;
    }
    if (IsBlankChar(Text[End - 1])) {
        return End - 1;
    }
    size_t begin = End;
    if (Text[End - 1] == u';') {
        const auto ref = RefEndingAt(Text, End, Lower, begin);
        if (ref && IsBlankChar(ref->Char)) {
            return begin;
        }
    }
    return End;
}

// Takes up to Times steps from Pos, as long as each moves.
template <class Step>
size_t Repeat(size_t Pos, size_t Times, Step&& Next) {
    for (size_t k = 0; k < Times; ++k) {
        const size_t next = Next(Pos);
        if (next == Pos) {
            break;
        }
        Pos = next;
    }
    return Pos;
}

size_t SkipBlanks(std::u16string_view Text, size_t Pos) {
    return Repeat(Pos, kMaxBlanks, [&](size_t At) { return BlankEnd(Text, At); });
}

size_t SkipBlanksBack(std::u16string_view Text, size_t End, size_t Lower) {
    return Repeat(End, kMaxBlanks, [&](size_t At) { return BlankBegin(Text, At, Lower); });
}

// A spelled-out token with the blanks around it.
TToken SpelledWithBlanksAt(std::u16string_view Text, size_t Pos) {
    TToken token = SpelledAt(Text, SkipBlanks(Text, Pos));
    if (token.Word == TWord::None) {
        return {};
    }
    token.Begin = Pos;
    token.End = SkipBlanks(Text, token.End);
    return token;
}

TToken SpelledWithBlanksEndingAt(std::u16string_view Text, size_t End, size_t Lower) {
    TToken token = SpelledEndingAt(Text, SkipBlanksBack(Text, End, Lower), Lower);
    if (token.Word == TWord::None || token.Begin < Lower) {
        return {};
    }
    token.End = End;
    token.Begin = SkipBlanksBack(Text, token.Begin, Lower);
    return token;
}

// ---- tags ---------------------------------------------------------------------------------

// Elements that run on in the same line of text: an address may be cut by them.
constexpr std::u16string_view kInlineTags[] = {
    u"a",    u"abbr",   u"b",   u"bdi", u"bdo", u"big",  u"cite", u"code", u"del",  u"dfn",
    u"em",   u"font",   u"i",   u"ins", u"kbd", u"mark", u"q",    u"s",    u"samp", u"small",
    u"span", u"strong", u"sub", u"sup", u"tt",  u"u",    u"var",  u"wbr"};

bool IsInlineTag(std::u16string_view Name) {
    char16_t lower[6];
    if (Name.empty() || Name.size() > std::size(lower)) {
        return false;
    }
    std::transform(Name.begin(), Name.end(), lower, AsciiLower);
    const std::u16string_view name(lower, Name.size());
    return std::find(std::begin(kInlineTags), std::end(kInlineTags), name) != std::end(kInlineTags);
}

// The end of the inline tag or comment that begins at Pos, or Pos when there is none.
size_t InlineTagEnd(std::u16string_view Text, size_t Pos) {
    const size_t n = Text.size();
    if (Pos >= n || Text[Pos] != u'<') {
        return Pos;
    }
    if (SameAsciiAt(Text, Pos, u"<!--")) {
        const size_t close = Text.substr(Pos + 4, kMaxTagLength).find(u"-->");
        return close == std::u16string_view::npos ? Pos : Pos + 4 + close + 3;
    }
    size_t i = Pos + 1;
    if (i < n && Text[i] == u'/') {
        ++i;
    }
    const size_t nameStart = i;
    while (i < n && i - nameStart < 8 && IsAsciiLetter(Text[i])) {
        ++i;
    }
    if (!IsInlineTag(Text.substr(nameStart, i - nameStart))) {
        return Pos;
    }
    const size_t nameEnd = i;
    char16_t quote = 0;
    for (; i < n && i - Pos < kMaxTagLength; ++i) {
        const char16_t c = Text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        } else if (c == u'<' || (i == nameEnd && c != u' ' && c != u'/' && c != u'\t' &&
                                 c != u'\n' && c != u'\r')) {
            return Pos;  // a tag that never closes, or "<bx>", which is no "<b>"
        }
    }
    return Pos;
}

// The "<" nearest before the ">" at End - 1, not further back than Lower or a tag is long; End
// when there is none.
size_t TagOpenBefore(std::u16string_view Text, size_t End, size_t Lower) {
    const size_t from = End - std::min(End - Lower, kMaxTagLength);
    size_t lt = End - 1;  // the units before lt are still to look at
#if defined(__x86_64__)
    // Eight units at a time: a link's tag in front of an address is often long.
    const __m128i open = _mm_set1_epi16(static_cast<short>(u'<'));
    for (; lt - from >= 8; lt -= 8) {
        const __m128i units =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + lt - 8));
        const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, open)));
        if (same != 0) {
            return lt - 8 + static_cast<size_t>(31 - std::countl_zero(same)) / 2;
        }
    }
#endif
    while (lt-- > from) {
        if (Text[lt] == u'<') {
            return lt;
        }
    }
    return End;
}

// The start of the inline tag or comment that ends at End, or End when there is none.
size_t InlineTagBegin(std::u16string_view Text, size_t End, size_t Lower) {
    if (End <= Lower || Text[End - 1] != u'>') {
        return End;
    }
    const size_t lt = TagOpenBefore(Text, End, Lower);
    return lt != End && InlineTagEnd(Text, lt) == End ? lt : End;
}

size_t SkipTags(std::u16string_view Text, size_t Pos) {
    return Repeat(Pos, kMaxTagRun, [&](size_t At) { return InlineTagEnd(Text, At); });
}

size_t SkipTagsBack(std::u16string_view Text, size_t End, size_t Lower) {
    return Repeat(End, kMaxTagRun, [&](size_t At) { return InlineTagBegin(Text, At, Lower); });
}

// ---- reading an address outward from its "@" ------------------------------------------------

// One character of an address as written: a plain character, a reference or a token.
struct TUnit {
    char16_t Char = 0;
    size_t Begin = 0;
    size_t End = 0;
    uint8_t Marks = kPlain;
};

TUnit UnitAt(std::u16string_view Text, size_t Pos) {
    if (Pos >= Text.size()) {
        return {0, Pos, Pos, kPlain};
    }
    const char16_t c = Text[Pos];
    if (c == u'&') {
        if (const auto ref = RefAt(Text, Pos)) {
            if (!IsBlankChar(ref->Char)) {
                return {ref->Char, Pos, ref->End, kByRef};
            }
        }
    }
    if (c >= 0x80 || c == u'[' || c == u'(' || c == u'{' || c == u' ' || c == u'&' || c == u'\t') {
        const TToken token = SpelledWithBlanksAt(Text, Pos);
        if (token.Word != TWord::None) {
            return {token.Word == TWord::At ? u'@' : u'.', Pos, token.End, kBySpelled};
        }
    }
    return {c, Pos, Pos + 1, kPlain};
}

TUnit UnitEndingAt(std::u16string_view Text, size_t End, size_t Lower) {
    if (End <= Lower) {
        return {0, End, End, kPlain};
    }
    const char16_t c = Text[End - 1];
    if (c == u';') {
        size_t begin = End;
        if (const auto ref = RefEndingAt(Text, End, Lower, begin)) {
            if (!IsBlankChar(ref->Char)) {
                return {ref->Char, begin, End, kByRef};
            }
        }
    }
    if (c >= 0x80 || c == u']' || c == u')' || c == u'}' || c == u' ' || c == u';' || c == u'\t') {
        const TToken token = SpelledWithBlanksEndingAt(Text, End, Lower);
        if (token.Word != TWord::None) {
            return {token.Word == TWord::At ? u'@' : u'.', token.Begin, End, kBySpelled};
        }
    }
    return {c, End - 1, End, kPlain};
}

struct TSide {
    std::u16string Text;  // the local part or the domain as read (kept to reuse its memory)
    size_t Edge = 0;      // where it begins (local part) or ends (domain) in the page
    uint8_t Marks = kPlain;
    bool Sound = true;  // false: doubled dot, a dot right beside the "@", or too long

    void Start(size_t Pos) {
        Text.clear();
        Edge = Pos;
        Marks = kPlain;
        Sound = true;
    }
};

// The domain after the "@" that ends at Pos: labels of label characters joined by dots.
void ReadDomain(std::u16string_view Text, size_t Pos, TSide& Side) {
    Side.Start(Pos);
    const size_t n = Text.size();
    uint8_t pending = kPlain;  // marks of the dots and tags not yet followed by a label
    bool afterSeparator = true;
    while (Side.Text.size() <= kMaxFormSide) {
        // Most of an address is plain text: its runs are taken without a closer look.
        const size_t run = Pos;
        while (Pos < n && IsLabelChar(Text[Pos])) {
            ++Pos;
        }
        if (Pos != run) {
            Side.Text.append(Text.substr(run, Pos - run));
            Side.Marks |= pending;
            pending = kPlain;
            afterSeparator = false;
            Side.Edge = Pos;
            continue;
        }
        size_t at = Pos;
        uint8_t tags = kPlain;
        if (at < n && Text[at] == u'<') {
            const size_t pastTags = SkipTags(Text, at);
            // Tags count only beside the "@" or a dot: after a label they end the address
            // unless a dot follows them.
            if (pastTags == at || (!afterSeparator && UnitAt(Text, pastTags).Char != u'.')) {
                break;
            }
            tags = kByTags;
            at = pastTags;
        }
        const TUnit unit = UnitAt(Text, at);
        if (IsLabelChar(unit.Char)) {
            Side.Text += unit.Char;
            Side.Marks |= pending | tags | unit.Marks;
            pending = kPlain;
            afterSeparator = false;
            Pos = Side.Edge = unit.End;
        } else if (unit.Char == u'.' && unit.End > unit.Begin) {
            if (afterSeparator) {
                Side.Sound = false;
                break;
            }
            Side.Text += u'.';
            pending |= tags | unit.Marks;
            afterSeparator = true;
            Pos = unit.End;
        } else {
            break;
        }
    }
    Side.Sound = Side.Sound && Side.Text.size() <= kMaxFormSide;
    while (!Side.Text.empty() && Side.Text.back() == u'.') {
        Side.Text.pop_back();
    }
}

// The local part before the "@" that begins at End, read back to Lower at most.
void ReadLocal(std::u16string_view Text, size_t End, size_t Lower, TSide& Side) {
    Side.Start(End);
    uint8_t pending = kPlain;
    bool afterSeparator = true;
    while (Side.Text.size() <= kMaxFormSide) {
        const size_t run = End;
        while (End > Lower && IsLabelChar(Text[End - 1])) {
            --End;
        }
        if (End != run) {
            // Read backwards: the characters go in reversed and are turned round at the end.
            Side.Text.append(Text.rbegin() + static_cast<ptrdiff_t>(Text.size() - run),
                             Text.rbegin() + static_cast<ptrdiff_t>(Text.size() - End));
            Side.Marks |= pending;
            pending = kPlain;
            afterSeparator = false;
            Side.Edge = End;
            continue;
        }
        size_t at = End;
        uint8_t tags = kPlain;
        if (at > Lower && Text[at - 1] == u'>') {
            const size_t beforeTags = SkipTagsBack(Text, at, Lower);
            if (beforeTags == at ||
                (!afterSeparator && UnitEndingAt(Text, beforeTags, Lower).Char != u'.')) {
                break;
            }
            tags = kByTags;
            at = beforeTags;
        }
        const TUnit unit = UnitEndingAt(Text, at, Lower);
        if (unit.End == unit.Begin) {
            break;
        }
        if (IsLabelChar(unit.Char)) {
            Side.Text += unit.Char;
            Side.Marks |= pending | tags | unit.Marks;
            pending = kPlain;
            afterSeparator = false;
            End = Side.Edge = unit.Begin;
        } else if (unit.Char == u'.') {
            if (afterSeparator) {
                Side.Sound = false;
                break;
            }
            Side.Text += u'.';
            pending |= tags | unit.Marks;
            afterSeparator = true;
            End = unit.Begin;
        } else {
            break;
        }
    }
    Side.Sound = Side.Sound && Side.Text.size() <= kMaxFormSide;
    // A dot in front of the name is the end of the sentence before it.
    while (!Side.Text.empty() && Side.Text.back() == u'.') {
        Side.Text.pop_back();
    }
    std::reverse(Side.Text.begin(), Side.Text.end());
}

// ---- whole addresses ----------------------------------------------------------------------

template <class Pred>
bool SoundLabels(std::u16string_view Text, Pred IsChar) {
    if (Text.empty() || Text.front() == u'.' || Text.back() == u'.' ||
        Text.find(u"..") != std::u16string_view::npos) {
        return false;
    }
    return std::all_of(Text.begin(), Text.end(),
                       [&](char16_t c) { return c == u'.' || IsChar(c); });
}

// One address with a sound local part and at least two sound labels, kept by AcceptedEmail.
bool IsKeptAddress(std::u16string_view Address) {
    const size_t at = Address.find(u'@');
    if (at == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view domain = Address.substr(at + 1);
    return SoundLabels(Address.substr(0, at), [](char16_t c) { return IsLocalChar(c); }) &&
           domain.find(u'.') != std::u16string_view::npos &&
           SoundLabels(domain, [](char16_t c) { return IsLabelChar(c); }) &&
           !AcceptedEmail(Address).empty();
}

// Calls Keep(address) for the addresses of one list in a mailto: link:
// "a@x.com, Name <b@y.com>; c@z.com".
template <class Fn>
void ForEachListAddress(std::u16string_view List, Fn&& Keep) {
    std::u16string decoded;
    if (List.find(u'%') != std::u16string_view::npos) {
        decoded = PercentDecode(List);
        List = decoded;
    }
    while (!List.empty()) {
        const auto comma = std::find_if(List.begin(), List.end(),
                                        [](char16_t c) { return c == u',' || c == u';'; });
        const size_t cut = comma == List.end() ? std::u16string_view::npos
                                               : static_cast<size_t>(comma - List.begin());
        std::u16string_view item = List.substr(0, cut);
        List.remove_prefix(cut == std::u16string_view::npos ? List.size() : cut + 1);
        const size_t open = item.find(u'<');
        if (open != std::u16string_view::npos) {
            const size_t close = item.find(u'>', open);
            item =
                item.substr(open + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                         : close - open - 1);
        }
        item = TrimText(item);
        if (IsKeptAddress(item)) {
            Keep(item);
        }
    }
}

// Calls Keep(address) for the addresses a mailto: link writes to: its path and its to, cc
// and bcc fields.
template <class Fn>
void ForEachMailtoAddress(std::u16string_view Link, Fn&& Keep) {
    std::u16string decoded;
    if (Link.find(u'&') != std::u16string_view::npos) {
        decoded = DecodeRefs(Link);
        Link = decoded;
    }
    const size_t query = Link.find(u'?');
    ForEachListAddress(Link.substr(0, query), Keep);
    if (query == std::u16string_view::npos) {
        return;
    }
    std::u16string_view rest = Link.substr(query + 1);
    while (!rest.empty()) {
        const size_t cut = rest.find(u'&');
        const std::u16string_view field = rest.substr(0, cut);
        rest.remove_prefix(cut == std::u16string_view::npos ? rest.size() : cut + 1);
        const size_t eq = field.find(u'=');
        if (eq == std::u16string_view::npos) {
            continue;
        }
        const std::u16string_view name = field.substr(0, eq);
        if (SameTextAscii(name, u"to") || SameTextAscii(name, u"cc") ||
            SameTextAscii(name, u"bcc")) {
            ForEachListAddress(field.substr(eq + 1), Keep);
        }
    }
}

// The hex of the hosting services' address protection: the first byte is the key, every
// further byte XOR the key is one byte of the UTF-8 text.
std::optional<std::u16string> DecodeXorHex(std::u16string_view Hex) {
    if (Hex.size() < 4 || Hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const int key = HexDigitValue(Hex[0]) * 16 + HexDigitValue(Hex[1]);
    std::string bytes;
    bytes.reserve(Hex.size() / 2);
    for (size_t i = 2; i < Hex.size(); i += 2) {
        bytes += static_cast<char>((HexDigitValue(Hex[i]) * 16 + HexDigitValue(Hex[i + 1])) ^ key);
    }
    return Utf8ToText(bytes);
}

size_t HexRunEnd(std::u16string_view Text, size_t Pos) {
    const size_t limit = std::min(Text.size(), Pos + kMaxLinkLength);
    while (Pos < limit && HexDigitValue(Text[Pos]) >= 0) {
        ++Pos;
    }
    return Pos;
}

// Where a mailto: link from Pos ends, before Limit at the latest: at a quote, "<" or ">", and
// outside quotes (not Quoted) at a blank or control character too. Escaped is set when a "%"
// or "&" stands in the link. Eight units at a time where the machine can.
size_t LinkEnd(std::u16string_view Text, size_t Pos, size_t Limit, bool Quoted, bool& Escaped) {
    const auto isStop = [&](char16_t c) {
        return c == u'"' || c == u'\'' || c == u'<' || c == u'>' || (!Quoted && c <= u' ');
    };
#if defined(__x86_64__)
    const auto same = [](__m128i Units, char16_t c) {
        return _mm_cmpeq_epi16(Units, _mm_set1_epi16(static_cast<short>(c)));
    };
    for (; Limit - Pos >= 8; Pos += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + Pos));
        __m128i stops = _mm_or_si128(_mm_or_si128(same(units, u'"'), same(units, u'\'')),
                                     _mm_or_si128(same(units, u'<'), same(units, u'>')));
        if (!Quoted) {
            const __m128i aboveBlank = _mm_subs_epu16(units, _mm_set1_epi16(u' '));
            stops = _mm_or_si128(stops, _mm_cmpeq_epi16(aboveBlank, _mm_setzero_si128()));
        }
        const auto stopBits = static_cast<uint32_t>(_mm_movemask_epi8(stops));
        auto escapeBits = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(same(units, u'%'), same(units, u'&'))));
        if (stopBits != 0) {
            escapeBits &= (1u << std::countr_zero(stopBits)) - 1;  // the units before the stop
        }
        Escaped = Escaped || escapeBits != 0;
        if (stopBits != 0) {
            return Pos + static_cast<size_t>(std::countr_zero(stopBits)) / 2;
        }
    }
#endif
    for (; Pos < Limit && !isStop(Text[Pos]); ++Pos) {
        Escaped = Escaped || Text[Pos] == u'%' || Text[Pos] == u'&';
    }
    return Pos;
}

// ---- the pass over the page ---------------------------------------------------------------

// Characters below U+0080 that can begin a form; the full-width ones are U+FFxx.
constexpr char16_t kAsciiTriggers[] = {u'@', u'&', u'[', u'(', u'{', u':', u'=', u'#'};

constexpr auto kAsciiTriggerTable = [] {
    std::array<bool, 128> table{};
    for (const char16_t c : kAsciiTriggers) {
        table[c] = true;
    }
    return table;
}();

constexpr bool IsTrigger(char16_t c) {
    if (c < 0x80) {
        return kAsciiTriggerTable[c];
    }
    return c == u'\uFF20' || c == u'\uFF08' || c == u'\uFF3B';
}

constexpr size_t kBlock = 32;

// The first block of kBlock units from From, stepping by kBlock, with a hit (a unit that may
// be a trigger Handle does more with than step past), and its hits, one bit a unit. Each
// block's neighbours are read too, so the blocks start after the first unit (From > 0) and
// end where one would lack a unit after it; where they end, with no hits, when none has one.
using THitBlockFn = size_t (*)(std::u16string_view Text, size_t From, uint32_t& Hits);

#if defined(__x86_64__)

// One byte a unit, in GCC's vector extension (which clang reads too), so that the rules
// below are written once for both widths the pass uses.
using TBytes16 = signed char __attribute__((vector_size(16)));
using TBytes32 = signed char __attribute__((vector_size(32)));

// Here holds each unit as a byte (ASCII as itself, any other unit as a byte that is no ASCII
// character), Prev and Next its neighbours, High its high byte. Most ASCII triggers count
// only beside a certain character: "o" before the ":" of "mailto:", "l" before the "=" of
// "data-cfemail=", "n" before the "#" of "email-protection#", "#" or "c" after "&", a letter
// "a" or a blank after a bracket. Checking that here keeps the ":", "=", "#", "&" and
// brackets every page is full of from stopping the pass. Every U+FFxx unit is a hit, looked
// at again. (The vectors are passed by reference: by value, a 32-byte one would change the
// calling convention outside the AVX2 functions.)
template <class V>
[[gnu::always_inline]] inline void MarkHits(const V& Here, const V& Prev, const V& Next,
                                            const V& High, V& Hits) {
    // ASCII letters of either case are one with the 0x20 bit set; "[" and "{" likewise.
    const V prevLower = Prev | 0x20;
    const V nextLower = Next | 0x20;
    const V ref = (Here == '&') & ((Next == '#') | (Next == 'c'));
    const V link = ((Here == ':') & (prevLower == 'o')) | ((Here == '=') & (prevLower == 'l')) |
                   ((Here == '#') & (prevLower == 'n'));
    const V bracket =
        (((Here | 0x20) == '{') | (Here == '(')) & ((nextLower == 'a') | (Next == ' '));
    Hits = (Here == '@') | (High == -1) | ref | link | bracket;
}

TBytes16 Bytes16(const char16_t* Units) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + 8));
    return reinterpret_cast<TBytes16>(_mm_packus_epi16(low, high));
}

TBytes16 HighBytes16(const char16_t* Units) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + 8));
    return reinterpret_cast<TBytes16>(
        _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
}

uint32_t HalfBlockHitsSse2(const char16_t* Units) {
    const TBytes16 here = Bytes16(Units);
    const TBytes16 prev = Bytes16(Units - 1);
    const TBytes16 next = Bytes16(Units + 1);
    const TBytes16 high = HighBytes16(Units);
    TBytes16 hits;
    MarkHits(here, prev, next, high, hits);
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hits)));
}

// Every x86-64 has SSE2: sixteen units at a time.
size_t FindHitBlockSse2(std::u16string_view Text, size_t From, uint32_t& Hits) {
    for (; From < Text.size() && Text.size() - From > kBlock; From += kBlock) {
        const char16_t* units = Text.data() + From;
        Hits = HalfBlockHitsSse2(units) | (HalfBlockHitsSse2(units + kBlock / 2) << 16);
        if (Hits != 0) {
            return From;
        }
    }
    Hits = 0;
    return From;
}

// With AVX2 thirty-two units at a time. Packing works within each 16-byte half, so the bytes
// stand in the order of units 0-7, 16-23, 8-15, 24-31 until the hits are put back in order.
[[gnu::target("avx2")]] TBytes32 Bytes32(const char16_t* Units) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Units));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Units + 16));
    return reinterpret_cast<TBytes32>(_mm256_packus_epi16(low, high));
}

[[gnu::target("avx2")]] TBytes32 HighBytes32(const char16_t* Units) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Units));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Units + 16));
    return reinterpret_cast<TBytes32>(
        _mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8)));
}

[[gnu::target("avx2")]] uint32_t BlockHitsAvx2(const char16_t* Units) {
    const TBytes32 here = Bytes32(Units);
    const TBytes32 prev = Bytes32(Units - 1);
    const TBytes32 next = Bytes32(Units + 1);
    const TBytes32 high = HighBytes32(Units);
    TBytes32 hits;
    MarkHits(here, prev, next, high, hits);
    const __m256i inOrder = _mm256_permute4x64_epi64(reinterpret_cast<__m256i>(hits), 0xD8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(inOrder));
}

[[gnu::target("avx2")]] size_t FindHitBlockAvx2(std::u16string_view Text, size_t From,
                                                uint32_t& Hits) {
    for (; From < Text.size() && Text.size() - From > kBlock; From += kBlock) {
        Hits = BlockHitsAvx2(Text.data() + From);
        if (Hits != 0) {
            return From;
        }
    }
    Hits = 0;
    return From;
}

THitBlockFn HitBlockFinder() {
    static const THitBlockFn finder =
        __builtin_cpu_supports("avx2") ? FindHitBlockAvx2 : FindHitBlockSse2;
    return finder;
}

#else

// Elsewhere one unit at a time: every trigger is a hit, and Handle sorts them.
size_t FindHitBlockPlain(std::u16string_view Text, size_t From, uint32_t& Hits) {
    for (; From < Text.size() && Text.size() - From > kBlock; From += kBlock) {
        Hits = 0;
        for (size_t k = 0; k < kBlock; ++k) {
            Hits |= static_cast<uint32_t>(IsTrigger(Text[From + k])) << k;
        }
        if (Hits != 0) {
            return From;
        }
    }
    Hits = 0;
    return From;
}

THitBlockFn HitBlockFinder() {
    return FindHitBlockPlain;
}

#endif

constexpr bool IsAsciiLetterOf(char16_t c, char16_t Lower) {
    return AsciiLower(c) == Lower;
}

class TFormScan {
public:
    TFormScan(std::u16string_view Text, REmailFormsWork& Work) : text_(Text), work_(Work) {}

    std::vector<REmailFormFind> Run() {
        const size_t n = text_.size();
        for (size_t i = NextTrigger(0); i < n; i = NextTrigger(i)) {
            i = std::max(i + 1, Handle(i));
        }
        return std::move(finds_);
    }

private:
    // Where the next trigger at or after From stands, or the page's size. The hits of the
    // block last looked at are kept, so that the pass reads every unit once. The first unit
    // and the last kBlock ones, which lack a neighbour for a block, are looked at one by one.
    size_t NextTrigger(size_t From) {
        const size_t n = text_.size();
        if (From >= block_ && From - block_ < kBlock) {
            hits_ &= ~0u << (From - block_);
            if (const size_t unit = TakeHit(); unit != n) {
                return unit;
            }
            From = block_ + kBlock;
        }
        if (From == 0 && n > 0) {
            if (IsTrigger(text_[0])) {
                return 0;
            }
            From = 1;
        }
        for (;;) {
            From = findHitBlock_(text_, From, hits_);
            if (hits_ == 0) {
                break;
            }
            block_ = From;
            if (const size_t unit = TakeHit(); unit != n) {
                return unit;
            }
            From += kBlock;
        }
        for (; From < n; ++From) {
            if (IsTrigger(text_[From])) {
                return From;
            }
        }
        return n;
    }

    // The first of the current block's hits that is a trigger, dropping those before it; the
    // page's size when there is none.
    size_t TakeHit() {
        for (; hits_ != 0; hits_ &= hits_ - 1) {
            const size_t unit = block_ + static_cast<size_t>(std::countr_zero(hits_));
            if (IsTrigger(text_[unit])) {
                return unit;
            }
        }
        return text_.size();
    }

    // Looks at the trigger at Pos; returns where the pass goes on. A glance at the character
    // beside the trigger rules out most of them.
    size_t Handle(size_t Pos) {
        const char16_t before = Pos > 0 ? text_[Pos - 1] : u' ';
        const char16_t after = Pos + 1 < text_.size() ? text_[Pos + 1] : u' ';
        switch (text_[Pos]) {
            case u'@':
                return MayHoldForm(Pos) ? AtMarker(Pos) : Pos + 1;
            case u'\uFF20':
                return AtMarker(Pos);
            case u'&':
                return after == u'#' || after == u'c' ? AtMarker(Pos) : Pos + 1;
            case u':':
                return IsAsciiLetterOf(before, u'o') ? Mailto(Pos) : Pos + 1;
            case u'=':
                return IsAsciiLetterOf(before, u'l') ? CfEmailAttribute(Pos) : Pos + 1;
            case u'#':
                return IsAsciiLetterOf(before, u'n') ? ProtectionLink(Pos) : Pos + 1;
            default:  // an opening bracket
                return IsAsciiLetterOf(after, u'a') || after == u' ' ? AtMarker(Pos) : Pos + 1;
        }
    }

    void Add(std::u16string_view Address, TEmailForm Form, size_t Pos) {
        if (InScriptOrStyle(Pos)) {
            return;
        }
        std::u16string key = AsciiLowerCase(Address);
        if (seen_.insert(std::move(key)).second) {
            finds_.push_back({std::u16string(Address), Form, Pos});
        }
    }

    // Script and style elements are no text a person reads. Finds are rare, so the elements
    // are looked for only up to a find, from where the last look ended; the "<" that look
    // found beyond the find is kept, so that a page of finds without tags is read through
    // for one once, not once per find.
    bool InScriptOrStyle(size_t Pos) {
        while (elementCursor_ < Pos) {
            const size_t lt = NextTagOpen();
            if (lt == std::u16string_view::npos || lt >= Pos) {
                elementCursor_ = Pos;
                break;
            }
            elementCursor_ = lt + 1;
            if (openElement_.empty()) {
                for (const std::u16string_view name : {u"script", u"style"}) {
                    const size_t next = lt + 1 + name.size();
                    if (SameAsciiAt(text_, lt + 1, name) &&
                        (next >= text_.size() || !IsAsciiLetter(text_[next]))) {
                        openElement_ = name;
                    }
                }
            } else if (lt + 1 < text_.size() && text_[lt + 1] == u'/' &&
                       SameAsciiAt(text_, lt + 2, openElement_)) {
                openElement_ = {};
            }
        }
        return !openElement_.empty();
    }

    // The first "<" at or after elementCursor_, which never goes back.
    size_t NextTagOpen() {
        if (nextTagOpen_ != std::u16string_view::npos && nextTagOpen_ >= elementCursor_) {
            return nextTagOpen_;
        }
        if (tagsSearched_ >= text_.size()) {
            return std::u16string_view::npos;
        }
        const size_t from = std::max(elementCursor_, tagsSearched_);
        nextTagOpen_ = text_.find(u'<', from);
        tagsSearched_ = nextTagOpen_ == std::u16string_view::npos ? text_.size() : nextTagOpen_ + 1;
        work_.ElementUnits += tagsSearched_ - from;
        return nextTagOpen_;
    }

    size_t Mailto(size_t Pos) {
        if (!EndsWithAscii(text_, Pos, u"mailto") || (Pos > 6 && IsAsciiLetter(text_[Pos - 7]))) {
            return Pos + 1;
        }
        const size_t begin = Pos - 6;
        const char16_t quote = begin > 0 ? text_[begin - 1] : 0;
        const bool quoted = quote == u'"' || quote == u'\'';
        const size_t limit = std::min(text_.size(), Pos + 1 + kMaxLinkLength);
        bool escaped = false;
        const size_t end = LinkEnd(text_, Pos + 1, limit, quoted, escaped);
        // A link written without escapes or references holds its addresses as plain text,
        // which is the pattern's to find.
        if (!escaped) {
            return end;
        }
        const std::u16string_view link = text_.substr(Pos + 1, end - Pos - 1);
        ForEachMailtoAddress(link,
                             [&](std::u16string_view a) { Add(a, TEmailForm::Mailto, begin); });
        lower_ = std::max(lower_, end);
        return end;
    }

    size_t CfEmailAttribute(size_t Pos) {
        if (!EndsWithAscii(text_, Pos, u"data-cfemail")) {
            return Pos + 1;
        }
        size_t start = Pos + 1;
        if (start < text_.size() && (text_[start] == u'"' || text_[start] == u'\'')) {
            ++start;
        }
        const size_t end = HexRunEnd(text_, start);
        if (const auto decoded = DecodeXorHex(text_.substr(start, end - start))) {
            if (IsKeptAddress(*decoded)) {
                Add(*decoded, TEmailForm::CfEmail, Pos);
            }
        }
        return end;
    }

    // The link's hex decodes to what followed "mailto:" in the link it replaced.
    size_t ProtectionLink(size_t Pos) {
        if (!EndsWithAscii(text_, Pos, u"/cdn-cgi/l/email-protection")) {
            return Pos + 1;
        }
        const size_t end = HexRunEnd(text_, Pos + 1);
        if (const auto decoded = DecodeXorHex(text_.substr(Pos + 1, end - Pos - 1))) {
            ForEachMailtoAddress(*decoded, [&](std::u16string_view address) {
                Add(address, TEmailForm::CfEmail, Pos);
            });
        }
        return end;
    }

    // Whether the text around a plain "@" can hold more than the pattern reads there: a
    // reference, a spelled-out token or an inline tag beside its runs of address characters.
    // Errs towards yes; the reading decides.
    bool MayHoldForm(size_t Pos) const {
        const size_t begin = LocalRunBegin(text_, Pos, lower_);
        const size_t end = LocalRunEnd(text_, Pos + 1);
        return MayEndForm(begin, begin < Pos) || MayStartForm(end, end > Pos + 1);
    }

    // What ends at End: a run of address characters (Run) or the "@" (not Run) follows.
    bool MayEndForm(size_t End, bool Run) const {
        if (End <= lower_) {
            return false;
        }
        if (text_[End - 1] != u'>') {
            return MayEndBefore(End);
        }
        if (!Run) {
            return true;
        }
        // After a run, tags are crossed only towards a dot, and only an inline tag or a comment
        // is crossed at all: the reading stops at any other ("</p>", "<td>"). What stands in
        // front of the tag is judged before the tag is read through: mostly it rules the form
        // out.
        const size_t tag = TagOpenBefore(text_, End, lower_);
        if (tag == End || tag <= lower_) {
            return false;
        }
        const char16_t c = text_[tag - 1];
        return (c == u'.' || c == u'>' || MayEndBefore(tag)) && InlineTagEnd(text_, tag) == End;
    }

    // What ends at End, which is no tag: a spelled-out token or a reference, with the blanks
    // after it.
    bool MayEndBefore(size_t End) const {
        char16_t c = text_[End - 1];
        if (c == u' ' || c == u'\t') {
            const size_t blanks = SkipBlanksBack(text_, End, lower_);
            if (blanks <= lower_) {
                return false;
            }
            c = text_[blanks - 1];
            if (c == u' ' || c == u'\t') {
                return false;  // more blanks than a spelled-out token has around it
            }
        }
        return c >= 0x80 || c == u';' || c == u']' || c == u')' || c == u'}';
    }

    bool MayStartForm(size_t Pos, bool Run) const {
        const size_t n = text_.size();
        if (Pos >= n) {
            return false;
        }
        char16_t c = text_[Pos];
        if (c == u'<') {
            if (!Run) {
                return true;
            }
            const size_t pastTag = InlineTagEnd(text_, Pos);
            if (pastTag == Pos || pastTag >= n) {
                return false;
            }
            Pos = pastTag;
            c = text_[Pos];
            if (c == u'.' || c == u'<') {
                return true;
            }
        }
        if (c == u' ' || c == u'\t') {
            const size_t blanks = SkipBlanks(text_, Pos);
            if (blanks >= n) {
                return false;
            }
            c = text_[blanks];
            if (c == u' ' || c == u'\t') {
                return false;
            }
        }
        return c >= 0x80 || c == u'&' || c == u'[' || c == u'(' || c == u'{';
    }

    size_t AtMarker(size_t Pos) {
        const TUnit marker = UnitAt(text_, Pos);
        if (marker.Char != u'@') {
            return Pos + 1;
        }
        // The blanks in front of a spelled-out "@" belong to it.
        const size_t markerBegin =
            marker.Marks == kBySpelled ? SkipBlanksBack(text_, Pos, lower_) : Pos;
        ReadLocal(text_, markerBegin, lower_, local_);
        ReadDomain(text_, marker.End, domain_);
        const uint8_t marks = local_.Marks | marker.Marks | domain_.Marks;
        // Plain text around a plain "@" is the pattern's to find.
        if (marks == kPlain || !local_.Sound || !domain_.Sound || local_.Text.empty()) {
            return marker.End;
        }
        address_.assign(local_.Text).append(1, u'@').append(domain_.Text);
        if (!IsKeptAddress(address_)) {
            return marker.End;
        }
        const TEmailForm form = (marks & kBySpelled) != 0 ? TEmailForm::Spelled
                                : (marks & kByRef) != 0   ? TEmailForm::CharRef
                                                          : TEmailForm::SplitByTags;
        Add(address_, form, local_.Edge);
        lower_ = domain_.Edge;
        return domain_.Edge;
    }

    std::u16string_view text_;
    REmailFormsWork& work_;
    THitBlockFn findHitBlock_ = HitBlockFinder();
    size_t block_ = std::u16string_view::npos;
    uint32_t hits_ = 0;
    size_t lower_ = 0;  // the end of the last find: no address reaches back past it
    std::vector<REmailFormFind> finds_;
    std::unordered_set<std::u16string> seen_;
    // How far the page was looked through for script and style elements, and the one open
    // there ("script", "style" or none).
    size_t elementCursor_ = 0;
    std::u16string_view openElement_;
    // The last "<" found for the look and where the search for it ended.
    size_t nextTagOpen_ = std::u16string_view::npos;
    size_t tagsSearched_ = 0;
    TSide local_;
    TSide domain_;
    std::u16string address_;
};

}  // namespace

std::vector<REmailFormFind> FindEmailForms(std::u16string_view Html) {
    REmailFormsWork work;
    return FindEmailForms(Html, work);
}

std::vector<REmailFormFind> FindEmailForms(std::u16string_view Html, REmailFormsWork& Work) {
    return TFormScan(Html, Work).Run();
}

}  // namespace mercaro
