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
    if (text.size() - pos < name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (AsciiLower(text[pos + i]) != AsciiLower(name[i])) {
            return false;
        }
    }
    return true;
}

// The entities replaced in one left-to-right pass with the result of one pass per entity
// in table order. Every name starts with "&" and ends with ";" and holds neither inside, so
// occurrences never overlap, and the replacements before "&amp;" produce no text that a
// later name could use. Only the "&" that "&amp;" leaves behind can start a later name:
// "&amp;ndash;" ends as "-" and "&amp;#160;" as nothing, while "&amp;nbsp;" stays "&nbsp;".
std::u16string ReplaceEntities(std::u16string_view text) {
    constexpr size_t kAmp = 8;
    static_assert(kEntities[kAmp].Name == u"&amp;");
    std::u16string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t pos = text.find(u'&'); pos != std::u16string_view::npos;
         pos = text.find(u'&', copied)) {
        out.append(text.substr(copied, pos - copied));
        size_t index = 0;
        while (index < kEntities.size() && !SameAtNoCase(text, pos, kEntities[index].Name)) {
            ++index;
        }
        if (index == kEntities.size()) {
            out.push_back(u'&');
            copied = pos + 1;
            continue;
        }
        copied = pos + kEntities[index].Name.size();
        std::u16string_view replacement = kEntities[index].Text;
        if (index == kAmp) {
            // The "&" it leaves joins what follows for the two entities after it.
            for (size_t later = kAmp + 1; later < kEntities.size(); ++later) {
                const std::u16string_view rest = kEntities[later].Name.substr(1);
                if (SameAtNoCase(text, copied, rest)) {
                    copied += rest.size();
                    replacement = kEntities[later].Text;
                    break;
                }
            }
        }
        out.append(replacement);
    }
    out.append(text.substr(copied));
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
    return ReplaceEntities(text);
}

}  // namespace mercaro::sengine_al
