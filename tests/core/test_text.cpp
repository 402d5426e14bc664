#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/ut_RegExpr.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

struct Utf8Case {
    std::string Bytes;
    std::u16string Text;
};

class Utf8Decode : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, DecodesOrReplaces) {
    EXPECT_EQ(Utf8ToText(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        Utf8Case{"", u""}, Utf8Case{"abc", u"abc"}, Utf8Case{"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
        Utf8Case{"\xE2\x82\xAC", u"\u20AC"}, Utf8Case{"\xF0\x9F\x98\x80", u"\U0001F600"},
        // a stray continuation byte and a cut-off sequence
        Utf8Case{"a\x80"
                 "b",
                 u"a\uFFFDb"},
        Utf8Case{"a\xE4\xB8", u"a\uFFFD"},
        // overlong "/" and an encoded surrogate are not characters
        Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"}, Utf8Case{"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},
        Utf8Case{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"x\xE4\xB8y", u"x\uFFFDy"},
        // long ASCII runs around multi-byte and broken sequences
        Utf8Case{"0123456789abcdefghij\xE4\xB8\xAD"
                 "0123456789\x80"
                 "01234567",
                 u"0123456789abcdefghij中0123456789\uFFFD01234567"},
        Utf8Case{"abcdefg\xF0\x9F\x98\x80hijklmnopq\xE4", u"abcdefg\U0001F600hijklmnopq\uFFFD"}));

TEST(Utf8Encode, RoundTripsAndReplacesLoneSurrogates) {
    const std::u16string text = u"Mercaro 中文 \U0001F600 €";
    EXPECT_EQ(Utf8ToText(TextToUtf8(text)), text);
    EXPECT_EQ(TextToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(TextToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(AsciiUpperCase(u"abc-xyz éß"), u"ABC-XYZ éß");
    EXPECT_EQ(AsciiLowerCase(u"ABC-XYZ ÉÄ"), u"abc-xyz ÉÄ");
    EXPECT_TRUE(SameTextAscii(u"GB2312", u"gb2312"));
    EXPECT_FALSE(SameTextAscii(u"É", u"é"));
    EXPECT_FALSE(SameTextAscii(u"gb2312", u" gb2312"));
}

TEST(TrimText, CutsBlanksAndControlsOnly) {
    EXPECT_EQ(TrimText(u" \t\r\n x y \x01"), u"x y");
    EXPECT_EQ(TrimText(u"   "), u"");
    EXPECT_EQ(TrimText(u"\u3000x\u3000"), u"\u3000x\u3000");  // ideographic space stays
}

TEST(RegExpr, DotMatchesLineBreaksAndIsCaseSensitiveByDefault) {
    const TRegExpr h3(u"<h3>.*?</h3>");
    EXPECT_EQ(h3.FirstMatch(u"x<h3>a\r\nb</h3><h3>c</h3>"), u"<h3>a\r\nb</h3>");
    EXPECT_EQ(h3.FirstMatch(u"<H3>a</H3>"), u"");
    const TRegExpr caseless(u"<h3>.*?</h3>", true);
    EXPECT_EQ(caseless.FirstMatch(u"<H3>a</H3>"), u"<H3>a</H3>");
}

TEST(RegExpr, ForEachMatchResumesAfterEachMatchAndStepsOverEmptyOnes) {
    const TRegExpr digits(u"[0-9]*");
    std::vector<std::u16string> found;
    const std::u16string subject = u"12a345";
    digits.ForEachMatch(subject, [&](const TRegExprMatch& m) {
        found.emplace_back(subject.substr(m.Pos, m.Length));
        return true;
    });
    EXPECT_EQ(found, (std::vector<std::u16string>{u"12", u"", u"345", u""}));
}

TEST(RegExpr, ReplaceAllIsLiteral) {
    const TRegExpr tag(u"<.*?>");
    EXPECT_EQ(tag.ReplaceAll(u"<b>x</b>y", u""), u"xy");
    EXPECT_EQ(tag.ReplaceAll(u"none", u"$1"), u"none");
    EXPECT_EQ(TRegExpr(u"a").ReplaceAll(u"banana", u"$0\\1"), u"b$0\\1n$0\\1n$0\\1");
}

TEST(RegExpr, BadPatternThrows) {
    EXPECT_THROW(TRegExpr(u"(unclosed"), ERegExprError);
}

TEST(RegExpr, SharedPatternMatchesTheSameOnManyThreads) {
    static const TRegExpr mail(u"[a-z]+@[a-z]+\\.com", true);
    std::u16string page;
    for (int i = 0; i < 2000; ++i) {
        page += u"<p>Mail sales@acme.com or INFO@Shop.COM now</p>";
    }
    auto count = [&] {
        int n = 0;
        mail.ForEachMatch(page, [&](const TRegExprMatch&) { return ++n, true; });
        return n;
    };
    std::vector<int> counts(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] { counts[t] = count(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int c : counts) {
        EXPECT_EQ(c, 4000);
    }
}

}  // namespace
}  // namespace mercaro
