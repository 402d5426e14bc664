// Word splitting, query composition and the dialogs' trimming of their boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "search/ut_SearchKeyword.h"

namespace mercaro {
namespace {

std::vector<std::string> Utf8Words(std::u16string_view text) {
    std::vector<std::string> out;
    for (const auto& w : SplitWords(text)) {
        out.push_back(TextToUtf8(w));
    }
    return out;
}

struct TSplitCase {
    std::u16string Text;
    std::vector<std::string> Words;
};

TEST(SplitWords, FollowsTheDelimitedTextRule) {
    const TSplitCase cases[] = {
        {u"", {}},
        {u" \t\r\n ", {}},
        {u"a  b", {"a", "b"}},
        {u"\x01"
         u"a\x1f"
         u"b\x7f",
         {"a", "b\x7f"}},  // U+007F is no separator
        {u"  led lamp  ", {"led", "lamp"}},
        {u"\"red light\" x", {"red light", "x"}},
        {u"\"a \"\"b\"\" c\"", {"a \"b\" c"}},  // doubled quotes inside stand for one
        {u"\"open to the end", {"open to the end"}},
        {u"\"\"", {""}},                       // an empty word, kept for the users to skip
        {u"\"q\"next", {"q", "next"}},         // a character after the closing quote starts a word
        {u"ab\"cd ef\"", {"ab\"cd", "ef\""}},  // a quote inside a word is an ordinary character
        {u"\"\"\"\"", {"\""}},
        {u"电灯 \"节能 灯\"", {"电灯", "节能 灯"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Words(c.Text), c.Words) << TextToUtf8(c.Text);
    }
}

struct TQueryCase {
    const char* Name;
    RKeywordInfo Info;
    std::u16string Query;
};

RKeywordInfo Keywords(std::u16string keyword, std::u16string group, std::u16string any,
                      std::u16string include, std::u16string notInclude, std::u16string site = {}) {
    RKeywordInfo info;
    info.Keyword = std::move(keyword);
    info.KeyGroup = std::move(group);
    info.KeyAnyWords = std::move(any);
    info.Include = std::move(include);
    info.NotInclude = std::move(notInclude);
    info.LimiteWebSite = std::move(site);
    return info;
}

TEST(BuildSearchKeyword, ComposesTheQueryText) {
    const TQueryCase cases[] = {
        {"all parts", Keywords(u"led lamp", u"", u"red blue", u"cheap", u"used old"),
         u"led lamp red OR blue +cheap -used -old"},
        {"blank kept for empty any-words", Keywords(u"led", u"", u"", u"cheap", u""),
         u"led  +cheap"},
        {"group alone is quoted and trimmed", Keywords(u"", u"power supply", u"", u"", u""),
         u"\"power supply\""},
        {"quoted include phrase", Keywords(u"led", u"", u"", u"\"red light\" x", u""),
         u"led  +red light +x"},
        {"several blanks between any-words", Keywords(u"", u"", u"a  b", u"", u""), u"a OR b"},
        {"lone quotes contribute nothing", Keywords(u"k", u"", u"\"\"", u"\"\"", u"\"\""), u"k"},
        {"all empty", Keywords(u"", u"", u"", u"", u""), u""},
        {"keyword kept whole, inner blanks kept", Keywords(u"a   b", u"", u"", u"", u""), u"a   b"},
        {"site restriction", Keywords(u"led", u"g", u"", u"", u"", u"maker.example"),
         u"led \"g\" site:maker.example"},
        {"not-include only", Keywords(u"", u"", u"", u"", u"x y"), u"-x -y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToUtf8(BuildSearchKeyword(c.Info)), TextToUtf8(c.Query)) << c.Name;
    }
}

TEST(ApplyKeywordTexts, TrimsTheBoxesAndRecomputesShowText) {
    RKeywordInfo stored;
    stored.KeywordType = 5;
    stored.LimiteWebSite = u"old.example";
    stored.ResultType = 1;
    stored.KeywordCode = u"K1";
    stored.FilterInfo.TitleBH = u"keep";

    const RKeywordInfo set = ApplyKeywordTexts(stored, {u"  led  ", u"", u"", u"", u""});
    EXPECT_EQ(set.Keyword, u"led");
    EXPECT_EQ(set.ShowText, u"led");
    EXPECT_EQ(set.KeywordType, 0);
    EXPECT_EQ(set.LimiteWebSite, u"");
    EXPECT_EQ(set.ResultType, 0);
    EXPECT_EQ(set.KeywordCode, u"K1");
    EXPECT_EQ(set.FilterInfo.TitleBH, u"keep");

    // Nothing changed: the origin stays.
    RKeywordInfo same = set;
    same.KeywordType = 3;
    EXPECT_EQ(ApplyKeywordTexts(same, {u"led", u"", u"", u"", u""}).KeywordType, 3);

    struct TShowCase {
        RKeywordTexts Texts;
        std::u16string ShowText;
    };
    const TShowCase shows[] = {
        {{u"", u"", u"x y", u"", u""}, u"x y"},
        {{u"", u"the group", u"x y", u"", u""}, u"the group"},
        {{u"kw", u"the group", u"x y", u"", u""}, u"kw"},
        {{u"", u"", u"", u"inc", u"exc"}, u""},
    };
    for (const auto& s : shows) {
        EXPECT_EQ(ApplyKeywordTexts({}, s.Texts).ShowText, s.ShowText);
    }

    const RKeywordInfo cleared = ApplyKeywordTexts(set, {});
    EXPECT_EQ(cleared.Keyword, u"");
    EXPECT_EQ(cleared.ShowText, u"");
}

TEST(ApplyFilterTexts, TrimsEachBoxAndMarksChanges) {
    RHttpFilterInfo stored;
    stored.FilterType = 4;
    RHttpFilterInfo typed;
    typed.TitleBH = u"  a b ";
    typed.ContentBBH = u"\t\"x y\"";
    const RHttpFilterInfo out = ApplyFilterTexts(stored, typed);
    EXPECT_EQ(out.TitleBH, u"a b");
    EXPECT_EQ(out.ContentBBH, u"\"x y\"");
    EXPECT_EQ(out.FilterType, 0);
    RHttpFilterInfo again = out;
    again.FilterType = 9;
    EXPECT_EQ(ApplyFilterTexts(again, typed).FilterType, 9);
}

}  // namespace
}  // namespace mercaro
