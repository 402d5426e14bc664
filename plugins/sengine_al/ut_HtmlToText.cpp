#include "plugins/sengine_al/ut_HtmlToText.h"

#include <array>

#include "core/ut_RegExpr.h"
#include "core/ut_Text.h"

namespace mercaro::sengine_al {

namespace {

struct TEntity {
    std::u16string_view Name;
    std::u16string_view Text;
};

// Order matters: "&amp;" comes after "&nbsp;", so an escaped "&amp;nbsp;" survives as the
// literal text "&nbsp;" instead of turning into a blank.
constexpr std::array<TEntity, 11> kEntities{{
    {u"&nbsp;", u" "},
    {u"&ldquo;", u"\u201C"},
    {u"&rdquo;", u"\u201D"},
    {u"&lsquo;", u"\u2018"},
    {u"&rsquo;", u"\u2019"},
    {u"&mdash;", u"\u2014"},
    {u"&middot;", u"\u00B7"},
    {u"&hellip;", u"\u2026"},
    {u"&amp;", u"&"},
    {u"&ndash;", u"-"},
    {u"&#160;", u""},
}};

bool SameAtNoCase(std::u16string_view text, size_t pos, std::u16string_view name) {
    if (text.size() - pos < name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (AsciiLower(text[pos + i]) != AsciiLower(name[i]))
            return false;
    }
    return true;
}

// Literal, ASCII case-blind, left to right; inserted text is not searched again.
std::u16string ReplaceAllNoCase(std::u16string_view text, std::u16string_view name,
                                std::u16string_view replacement) {
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == u'&' && SameAtNoCase(text, pos, name)) {
            out.append(replacement);
            pos += name.size();
        } else {
            out.push_back(text[pos]);
            ++pos;
        }
    }
    return out;
}

const TRegExpr& LineBreakTags() {
    static const TRegExpr re(
        u"\\<(\\/[Hh][Ee][Aa][Dd])\\>|\\<(\\/[Dd][Ii][Vv])\\>|\\<(\\/[Pp])\\>|"
        u"\\<([Bb][Rr])\\>|\\<([Bb][Rr]\\/)\\>|\\<([Bb][Rr] \\/)\\>",
        true);
    return re;
}

const TRegExpr& AnyTag() {
    static const TRegExpr re(u"\\<.*?\\>", true);
    return re;
}

}  // namespace

std::u16string HtmlToText(std::u16string_view fragment) {
    std::u16string text = LineBreakTags().ReplaceAll(fragment, u"\r\n");
    text = AnyTag().ReplaceAll(text, u"");
    for (const TEntity& entity : kEntities) {
        // Most fragments hold no entity at all; skip the copy then.
        if (text.find(u'&') == std::u16string::npos)
            break;
        text = ReplaceAllNoCase(text, entity.Name, entity.Text);
    }
    return text;
}

}  // namespace mercaro::sengine_al
