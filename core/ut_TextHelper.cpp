#include "core/ut_TextHelper.h"

#include "core/ut_RegExpr.h"

namespace mercaro {

namespace {

constexpr bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool IsBlank(std::u16string_view text) {
    return TrimText(text).empty();
}

bool IsParentSegment(std::u16string_view segment) {
    return TrimText(segment) == u"..";
}

}  // namespace

std::u16string ReplaceAllText(std::u16string_view Text, std::u16string_view OldPattern,
                              std::u16string_view NewPattern) {
    if (OldPattern.empty()) {
        return std::u16string(Text);
    }
    std::u16string out;
    out.reserve(Text.size());
    size_t from = 0;
    for (size_t at = Text.find(OldPattern); at != std::u16string_view::npos;
         at = Text.find(OldPattern, from)) {
        out.append(Text.substr(from, at - from));
        out.append(NewPattern);
        from = at + OldPattern.size();
    }
    out.append(Text.substr(from));
    return out;
}

int PosNoCase(std::u16string_view SubText, std::u16string_view Text) {
    // An empty text is never found, as with a plain position search.
    if (SubText.empty()) {
        return 0;
    }
    const std::u16string text = AsciiLowerCase(Text);
    const size_t at = text.find(AsciiLowerCase(SubText));
    return at == std::u16string::npos ? 0 : static_cast<int>(at) + 1;
}

std::u16string CutToWidth(std::u16string_view Text, int MaxWidth) {
    if (MaxWidth < 1) {
        return {};
    }
    long long width = 0;
    size_t taken = 0;
    for (; taken < Text.size(); ++taken) {
        width += Text[taken] > 0x0100 ? 2 : 1;
        if (width > MaxWidth) {
            break;
        }
    }
    // Half a surrogate pair is not a character; leave the whole pair out.
    if (taken > 0 && taken < Text.size() && IsHighSurrogate(Text[taken - 1]) &&
        IsLowSurrogate(Text[taken])) {
        --taken;
    }
    return std::u16string(Text.substr(0, taken));
}

std::u16string JoinList(const TStringList& List) {
    std::u16string out;
    for (const auto& item : List) {
        if (out.empty()) {
            out = item;
        } else {
            out += u',';
            out += item;
        }
    }
    return out;
}

void SplitText(TStringList& List, std::u16string_view Text, std::u16string_view Delimiter) {
    if (Delimiter.empty()) {
        if (!Text.empty()) {
            List.emplace_back(Text);
        }
        return;
    }
    size_t from = 0;
    for (size_t at = Text.find(Delimiter); at != std::u16string_view::npos;
         at = Text.find(Delimiter, from)) {
        if (at > from) {
            List.emplace_back(Text.substr(from, at - from));
        }
        from = at + Delimiter.size();
    }
    if (from < Text.size()) {
        List.emplace_back(Text.substr(from));
    }
}

std::u16string ResolveLink(std::u16string_view Host, std::u16string_view Path,
                           std::u16string_view Link) {
    if (TrimText(Link).empty()) {
        return std::u16string(Link);
    }

    static const TRegExpr absolute(uR"(((http|https)://)[-A-Za-z0-9_.\/&\?=#-%,]*)", true);
    if (const auto m = absolute.Find(Link)) {
        return std::u16string(Link.substr(m->Pos, m->Length));
    }

    if (Link.size() > 1 && Link.front() == u'/') {
        return std::u16string(Host) + std::u16string(Link);
    }

    TStringList pathSegments;
    SplitText(pathSegments, Path, u"/");
    if (!pathSegments.empty() && IsBlank(pathSegments.front())) {
        pathSegments.erase(pathSegments.begin());
    }
    if (!pathSegments.empty() && IsBlank(pathSegments.back())) {
        pathSegments.pop_back();
    }

    TStringList linkSegments;
    SplitText(linkSegments, Link, u"/");
    for (const auto& segment : linkSegments) {
        if (IsParentSegment(segment) && !pathSegments.empty()) {
            pathSegments.pop_back();
        }
    }

    std::u16string out(Host);
    for (const auto& segment : pathSegments) {
        out += u'/';
        out += segment;
    }
    for (const auto& segment : linkSegments) {
        if (IsParentSegment(segment)) {
            continue;
        }
        out += u'/';
        out += segment;
    }
    return out;
}

std::string TerminalSafeText(std::string_view Utf8) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(Utf8.size());
    for (size_t i = 0; i < Utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(Utf8[i]);
        const bool crlf = c == '\r' && i + 1 < Utf8.size() && Utf8[i + 1] == '\n';
        if ((c < 0x20 && c != '\t' && c != '\n' && !crlf) || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
            continue;
        }
        // The code points escaped beyond ASCII, by their UTF-8: C2 80-9F for the C1
        // controls, E2 80 AA-AE and E2 81 A6-A9 for the bidirectional ones.
        char32_t escaped = 0;
        size_t length = 0;
        const auto next = [&](size_t k) -> char32_t {
            return i + k < Utf8.size() ? static_cast<unsigned char>(Utf8[i + k]) : 0;
        };
        if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            escaped = next(1);
            length = 2;
        } else if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xAA && next(2) <= 0xAE) {
            escaped = 0x2000 + next(2) - 0x80;
            length = 3;
        } else if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) {
            escaped = 0x2040 + next(2) - 0x80;
            length = 3;
        }
        if (length == 0) {
            out.push_back(Utf8[i]);
            continue;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out.push_back(kHex[(escaped >> shift) & 0x0F]);
        }
        i += length - 1;
    }
    return out;
}

}  // namespace mercaro
