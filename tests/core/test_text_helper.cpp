#include "core/ut_TextHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercaro {
namespace {

std::string Show(std::u16string_view text) {
    return TextToUtf8(text);
}

TEST(ReplaceAllText, Table) {
    struct Case {
        std::u16string Text, Old, New, Expected;
    };
    const std::vector<Case> cases = {
        {u"a-b-c", u"-", u"+", u"a+b+c"},
        {u"aaa", u"aa", u"b", u"ba"},          // left to right, no overlap
        {u"abc", u"b", u"bb", u"abbc"},        // the replacement is not scanned again
        {u"xyx", u"x", u"xx", u"xxyxx"},       // growing replacement at both ends
        {u"ABC abc", u"abc", u"x", u"ABC x"},  // case-sensitive
        {u"abc", u"", u"x", u"abc"},           // empty pattern is never found
        {u"", u"a", u"b", u""},
        {u"xx", u"x", u"", u""},
        {u"中国中国", u"国", u"x", u"中x中x"},
        {u"#KeyWord#&b=#KeyWord#", u"#KeyWord#", u"pumps", u"pumps&b=pumps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text) + " / " + Show(c.Old));
        EXPECT_EQ(ReplaceAllText(c.Text, c.Old, c.New), c.Expected);
    }
}

TEST(PosNoCase, Table) {
    struct Case {
        std::u16string Sub, Text;
        int Expected;
    };
    const std::vector<Case> cases = {
        {u"B", u"abc", 2},
        {u"abc", u"ABC", 1},
        {u"d", u"abc", 0},
        {u"", u"abc", 0},
        {u"About", u"/en/ABOUT-us.htm", 5},
        {u"contact", u"http://x.com/Contact.htm", 14},
        {u"abcd", u"bc", 0},  // first argument is the text searched for
        {u"bc", u"abcd", 2},
        {u"Ä", u"ä", 0},  // folding is ASCII only
        {u"x", u"中x", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Sub) + " in " + Show(c.Text));
        EXPECT_EQ(PosNoCase(c.Sub, c.Text), c.Expected);
    }
}

TEST(CutToWidth, Table) {
    struct Case {
        std::u16string Text;
        int MaxWidth;
        std::u16string Expected;
    };
    const std::vector<Case> cases = {
        {u"abcdef", 3, u"abc"},
        {u"abc", 10, u"abc"},
        {u"abc", 3, u"abc"},
        {u"abc", 0, u""},
        {u"abc", -5, u""},
        {u"", 5, u""},
        {u"中国公司", 5, u"中国"},
        {u"中国公司", 4, u"中国"},
        {u"中国公司", 1, u""},
        {u"a中b", 3, u"a中"},
        {u"a中b", 2, u"a"},
        {u"\u0100\u0100", 2, u"\u0100\u0100"},  // U+0100 itself counts one
        {u"\u0101\u0101", 2, u"\u0101"},
        // A character outside the BMP is two wide units; never cut between them.
        {u"a\U0001F600b", 3, u"a"},
        {u"a\U0001F600b", 4, u"a"},
        {u"a\U0001F600b", 5, u"a\U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text) + " @ " + std::to_string(c.MaxWidth));
        EXPECT_EQ(CutToWidth(c.Text, c.MaxWidth), c.Expected);
    }
}

TEST(JoinList, Table) {
    struct Case {
        TStringList List;
        std::u16string Expected;
    };
    const std::vector<Case> cases = {
        {{}, u""},
        {{u"a@x.com", u"b@y.com", u"c@z.com"}, u"a@x.com,b@y.com,c@z.com"},
        {{u"only"}, u"only"},
        {{u"", u"", u"a", u"", u"b"}, u"a,,b"},  // leading empties vanish, later ones stay
        {{u"a", u""}, u"a,"},
        {{u"", u""}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Expected));
        EXPECT_EQ(JoinList(c.List), c.Expected);
    }
}

TEST(SplitText, Table) {
    struct Case {
        std::u16string Text, Delimiter;
        TStringList Expected;
    };
    const std::vector<Case> cases = {
        {u"a/b/c", u"/", {u"a", u"b", u"c"}},
        {u"/en/", u"/", {u"en"}},
        {u"a//b", u"/", {u"a", u"b"}},
        {u" / x", u"/", {u" ", u" x"}},  // blank pieces are kept
        {u"", u"/", {}},
        {u"///", u"/", {}},
        {u"abc", u"", {u"abc"}},
        {u"a::b::", u"::", {u"a", u"b"}},
        {u"aXbxc", u"x", {u"aXb", u"c"}},  // case-sensitive
        {u"www.中国.cn", u".", {u"www", u"中国", u"cn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text) + " by " + Show(c.Delimiter));
        TStringList list;
        SplitText(list, c.Text, c.Delimiter);
        EXPECT_EQ(list, c.Expected);
    }
}

TEST(SplitText, AppendsWithoutClearing) {
    TStringList list = {u"kept"};
    SplitText(list, u"a,b", u",");
    EXPECT_EQ(list, (TStringList{u"kept", u"a", u"b"}));
}

// What a terminal acts on is shown as an escape; everything else, other languages and
// bytes that are no UTF-8 included, stays as it is.
TEST(TerminalSafeText, Table) {
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"plain text, \xE4\xB8\xAD\xE6\x96\x87 and tabs\tand lines\n",
         "plain text, \xE4\xB8\xAD\xE6\x96\x87 and tabs\tand lines\n"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("nul\0, del\x7F, bs\b", 15), "nul\\x00, del\\x7f, bs\\x08"},
        {"lone\rcr, crlf\r\n", "lone\\x0dcr, crlf\r\n"},
        {"c1 \xC2\x9B"
         "2J \xC2\x85 \xC2\x9F, not c1 \xC2\xA0",
         "c1 \\u009b2J \\u0085 \\u009f, not c1 \xC2\xA0"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
         "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9 \xE2\x80\xA9 \xE2\x81\xA5",
         "\\u2066\\u2067\\u2068\\u2069 \xE2\x80\xA9 \xE2\x81\xA5"},
        {"bad \xC2 \x9B \xE2\x80 end\xE2", "bad \xC2 \x9B \xE2\x80 end\xE2"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalSafeText(c.In), c.Out) << c.In;
    }
}

TEST(ResolveLink, Table) {
    struct Case {
        std::u16string Path, Link, Expected;
    };
    const std::u16string H = u"www.acme.com";
    const std::vector<Case> cases = {
        {u"/en/", u"contact.htm", H + u"/en/contact.htm"},
        {u"/en/", u"../index.htm", H + u"/index.htm"},
        {u"/en/", u"./x.htm", H + u"/en/./x.htm"},
        {u"/en/", u"?id=3", H + u"/en/?id=3"},
        {u"/en/", u"#top", H + u"/en/#top"},
        {u"/en/", u"/", H + u"/en"},  // one character: not a rooted link
        {u"/en/", u"/about.htm", H + u"/about.htm"},
        {u"/en/", u"mailto:info@acme.com", H + u"/en/mailto:info@acme.com"},
        {u"/en/", u"a//b.htm", H + u"/en/a/b.htm"},
        {u"/en/", u" .. /x.htm", H + u"/x.htm"},  // ".." is recognised after trimming
        {u"/", u"x.htm", H + u"/x.htm"},
        {u"", u"x.htm", H + u"/x.htm"},
        {u"/a/b/c/", u"../../x.htm", H + u"/a/x.htm"},
        {u"/a/b/", u"../../../../x.htm", H + u"/x.htm"},  // more ".." than segments
        {u"/a/b/", u"x/../y.htm", H + u"/a/x/y.htm"},     // ".." anywhere drops a path segment
        {u"/ /a/ /", u"x.htm", H + u"/a/x.htm"},          // blank first and last segments go
        // Absolute links: the match of the link pattern, wherever it stands.
        {u"/en/", u"http://www.acme.com:8080/a/b.htm", u"http://www.acme.com"},
        {u"/en/", u"HTTPS://Shop.Acme.com/a b.htm", u"HTTPS://Shop.Acme.com/a"},
        {u"/en/", u"go.php?u=http://other.com/x", u"http://other.com/x"},
        {u"/en/", u"http://a.com/~user", u"http://a.com/"},
        {u"/en/", u"http://a.com/p?a=1&b=$%#,x", u"http://a.com/p?a=1&b=$%#,x"},
        {u"/en/", u"http://a.com/p;x", u"http://a.com/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Path) + " + " + Show(c.Link));
        EXPECT_EQ(ResolveLink(H, c.Path, c.Link), c.Expected);
    }
}

TEST(ResolveLink, BlankLinkComesBackUnchanged) {
    for (const std::u16string link : {u"", u"   ", u"\t\r\n"}) {
        EXPECT_EQ(ResolveLink(u"www.acme.com", u"/en/", link), link);
    }
}

}  // namespace
}  // namespace mercaro
