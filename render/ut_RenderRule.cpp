#include "render/ut_RenderRule.h"

#include "core/ut_RegExpr.h"

namespace mercaro::render {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == 0xA0;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool StartsWithNoCase(std::u16string_view Text, size_t At, std::u16string_view Word) {
    if (Text.size() - At < Word.size()) {
        return false;
    }
    for (size_t i = 0; i < Word.size(); ++i) {
        if (Lower(Text[At + i]) != Word[i]) {
            return false;
        }
    }
    return true;
}

size_t FindNoCase(std::u16string_view Text, size_t From, std::u16string_view Word) {
    for (size_t i = From; i + Word.size() <= Text.size(); ++i) {
        if (StartsWithNoCase(Text, i, Word)) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

// Elements whose content no visitor reads as text.
constexpr std::u16string_view kHiddenElements[] = {u"script", u"style", u"noscript", u"template",
                                                   u"svg"};

// Visible characters of the page, counted up to Enough (the count stops there), and whether
// it loads a script from a file.
struct RPageText {
    size_t Visible = 0;
    bool ScriptFile = false;
};

RPageText ReadPageText(std::u16string_view Html, size_t Enough) {
    static const TRegExpr scriptSrc(uR"(^<script\b[^>]*\bsrc\s*=)", true);
    RPageText text;
    size_t i = 0;
    while (i < Html.size() && text.Visible < Enough) {
        if (Html[i] != u'<') {
            if (!IsBlank(Html[i])) {
                ++text.Visible;
            }
            ++i;
            continue;
        }
        if (StartsWithNoCase(Html, i, u"<!--")) {
            const size_t end = Html.find(u"-->", i + 4);
            i = end == std::u16string_view::npos ? Html.size() : end + 3;
            continue;
        }
        const size_t tagEnd = Html.find(u'>', i);
        if (tagEnd == std::u16string_view::npos) {
            break;
        }
        bool skipped = false;
        for (const std::u16string_view name : kHiddenElements) {
            const size_t after = i + 1 + name.size();
            if (StartsWithNoCase(Html, i + 1, name) && after < Html.size() &&
                (IsBlank(Html[after]) || Html[after] == u'>' || Html[after] == u'/')) {
                if (name == u"script" && scriptSrc.Find(Html.substr(i, tagEnd + 1 - i))) {
                    text.ScriptFile = true;
                }
                const std::u16string closing = u"</" + std::u16string(name);
                const size_t close = FindNoCase(Html, tagEnd + 1, closing);
                i = close == std::u16string_view::npos ? Html.size() : close + closing.size();
                skipped = true;
                break;
            }
        }
        if (!skipped) {
            i = tagEnd + 1;
        }
    }
    return text;
}

}  // namespace

bool LooksBuiltByScripts(std::u16string_view Html) {
    static const TRegExpr emptyRoot(
        uR"(<(div|main|section|app-root)\b[^>]*\bid\s*=\s*["']?(root|app|__next|__nuxt|___gatsby)["']?(\s[^>]*)?>\s*</\1\s*>)",
        true);
    static const TRegExpr noscriptJs(uR"(<noscript\b[^>]*>(?:(?!</noscript\b).)*?javascript)",
                                     true);
    if (emptyRoot.Find(Html) || noscriptJs.Find(Html)) {
        return true;
    }
    // A page with enough text stands on its own, whatever scripts it has besides.
    const RPageText text = ReadPageText(Html, kLittleVisibleText);
    return text.Visible < kLittleVisibleText && text.ScriptFile;
}

}  // namespace mercaro::render
