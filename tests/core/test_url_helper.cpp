#include "core/ut_UrlHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ut_Text.h"

namespace mercaro {
namespace {

std::string Show(std::u16string_view text) {
    return TextToUtf8(text);
}

TEST(GetUrlHost, Table) {
    struct Case {
        std::u16string Url, Host;
    };
    const std::vector<Case> cases = {
        {u"www.acme.com/en/index.htm", u"www.acme.com"},
        {u"http://WWW.Acme.com:8080/x", u"WWW.Acme.com"},
        {u"HTTP://www.acme.com", u"www.acme.com"},
        {u"https://shop.acme.com/a", u"shop.acme.com"},
        {u"HTTPS://Shop.acme.com:443", u"Shop.acme.com"},
        {u"127.0.0.1:8080/a", u"127.0.0.1"},
        {u"www.acme.com?x=1", u"www.acme.com"},
        {u"www.acme.com#top", u"www.acme.com"},
        {u"http://user:pw@host.acme.com/", u"host.acme.com"},
        {u"http://[::1]:8080/", u"[::1]"},
        {u"localhost", u"localhost"},
        {u"http://", u""},
        {u"", u""},
        // "http://" inside the query counts as a scheme: nothing is put in front, and the
        // address after it is what the parser reads.
        {u"www.acme.com/go?u=http://other.com/x", u"other.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Url));
        EXPECT_EQ(GetUrlHost(c.Url), c.Host);
    }
}

// The host a harvest may crawl, and the addresses it must not look up at all.
TEST(HttpHost, Table) {
    struct Case {
        std::u16string Url, Host;
    };
    const std::vector<Case> cases = {
        {u"www.acme.com/en/index.htm", u"www.acme.com"},
        {u"HTTPS://Shop.acme.com:443", u"Shop.acme.com"},
        {u"localhost:8080", u"localhost"},
        {u"127.0.0.1:8080/a", u"127.0.0.1"},
        {u"http://[::1]:8080/", u"[::1]"},
        {u"www.acme.com.", u"www.acme.com."},
        {u"http://xn--fiq228c.com/", u"xn--fiq228c.com"},
        {u"http://例子.公司/", u"例子.公司"},
        {u"www.acme.com/go?u=ftp://other.com/x", u"www.acme.com"},
        {u"ftp://www.acme.com/", u""},
        {u"FILE:///etc/passwd", u""},
        {u"mailto:info@acme.com", u""},
        {u"javascript:void(0)", u""},
        {u"not a url", u""},
        {u"http://a..b/", u""},
        {u"http://-/", u""},
        {u"www.acme.com:", u"www.acme.com"},
        {u"http://", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Url));
        EXPECT_EQ(HttpHost(c.Url), c.Host);
    }
}

TEST(IsWwwHost, Table) {
    struct Case {
        std::u16string Text;
        bool Expected;
    };
    const std::vector<Case> cases = {
        {u"www.acme.com", true},  {u"WWW.ACME.COM", true},
        {u"wWw.", true},          {u"wwwacme.com", true},  // the dot may stand anywhere
        {u"www", false},          {u"ww.acme.com", false},
        {u"acme.www.com", false}, {u"", false},
        {u"w.w", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Text));
        EXPECT_EQ(IsWwwHost(c.Text), c.Expected);
    }
}

TEST(IsPageUrl, EveryRefusedEndingAnyCase) {
    for (const std::u16string ending :
         {u".jpg", u".jpeg", u".gif", u".bmp", u".ico", u".pdf", u".doc", u".docx", u".ppt",
          u".xls", u".xlsx", u".rar", u".zip", u".css", u".js"}) {
        SCOPED_TRACE(Show(ending));
        EXPECT_FALSE(IsPageUrl(u"http://www.acme.com/files/a" + ending));
        EXPECT_FALSE(IsPageUrl(u"www.acme.com/A" + AsciiUpperCase(ending)));
    }
}

TEST(IsPageUrl, Table) {
    struct Case {
        std::u16string Url;
        bool Expected;
    };
    const std::vector<Case> cases = {
        {u"http://www.acme.com/a.htm", true},
        {u"www.acme.com/index.asp", true},
        {u"www.acme.com/", true},
        {u"", true},
        {u"www.acme.com/a.JSP", false},  // substring test: ".js" is in ".jsp"
        {u"www.acme.com/data.json", false},
        {u"www.acme.com/a.htm?f=x.pdf", false},
        {u"www.acme.com:8080/app.js", false},
        {u"www.acme.com/a.css?u=http://x.com/", false},
        // Host names are not file names.
        {u"www.icon-tools.com/products.htm", true},
        {u"http://www.jsmith.com/", true},
        {u"HTTP://Shop.JS-Tools.com/contact.htm", true},
        {u"https://www.doc.org/a.htm", true},
        {u"www.acme.ico.com", true},
        {u"www.icon-tools.com/icon.ico", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Url));
        EXPECT_EQ(IsPageUrl(c.Url), c.Expected);
    }
}

struct EncodeCase {
    std::u16string Url, Encoded;
};

TEST(UrlEncodeUtf8, Table) {
    const std::vector<EncodeCase> cases = {
        {u"http://a.com/x?q=1&b=2", u"http://a.com/x?q=1&b=2"},
        {u"a b", u"a%20b"},
        {u"%", u"%25"},
        {u"%20", u"%2520"},  // an escape is encoded again
        {u"*#<>[]", u"%2A%23%3C%3E%5B%5D"},
        {u"~!$'()+,;=:@/", u"~!$'()+,;=:@/"},
        {u"\t\r\n", u"%09%0D%0A"},
        {std::u16string(1, u'\0'), u"%00"},
        {u"\u007F", u"\u007F"},
        {u"\u0080", u"%C2%80"},
        {u"é", u"%C3%A9"},
        {u"€", u"%E2%82%AC"},
        {u"中", u"%E4%B8%AD"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Url));
        EXPECT_EQ(UrlEncodeUtf8(c.Url), c.Encoded);
    }
}

TEST(UrlEncodeUtf8, UnpairedSurrogateThrows) {
    const std::vector<std::u16string> bad = {
        std::u16string{u'a', char16_t(0xD83D)},
        std::u16string{char16_t(0xD83D), u'a'},
        std::u16string{char16_t(0xDE00), u'a'},
        std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
    };
    for (const auto& url : bad) {
        EXPECT_THROW((void)UrlEncodeUtf8(url), EUrlEncodeError);
    }
}

// An address a plug-in encoded itself: its escapes stay single, only what cannot stand on a
// request line is escaped.
TEST(UrlEncodeKeepingEscapes, Table) {
    const std::vector<EncodeCase> cases = {
        {u"http://a.com/x?q=a%26b&n=1", u"http://a.com/x?q=a%26b&n=1"},
        {u"q=c%2B%2B%23%25", u"q=c%2B%2B%23%25"},
        {u"*#<>[]~!$'()+,;=:@/", u"*#<>[]~!$'()+,;=:@/"},
        {u"a b", u"a%20b"},
        {u"\t\r\n", u"%09%0D%0A"},
        {u"\u007F", u"%7F"},
        {u"中", u"%E4%B8%AD"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Url));
        EXPECT_EQ(UrlEncodeKeepingEscapes(c.Url), c.Encoded);
    }
    EXPECT_THROW((void)UrlEncodeKeepingEscapes(std::u16string{u'a', char16_t(0xD83D)}),
                 EUrlEncodeError);
}

TEST(UrlEncodeAnsi, Table) {
    struct Case {
        std::string Ansi;
        std::u16string Encoded;
    };
    const std::vector<Case> cases = {
        {"http://a.com/x?q=1 2", u"http://a.com/x?q=1%202"},
        {"\xD6\xD0", u"%D6%D0"},  // a double-byte character
        {"\x81\x40", u"%81@"},    // its trail byte is a plain ASCII character
        {"\x81\x5B", u"%81%5B"},  // ... or an unsafe one
        {std::string(1, '\0'), u"%00"},
        {"\x7F\x80\xFF", u"\u007F%80%FF"},
        {"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ansi);
        EXPECT_EQ(UrlEncodeAnsi(c.Ansi), c.Encoded);
    }
}

TEST(UrlEncodeAnsi, AgreesWithUtf8EncoderOnAscii) {
    std::string every;
    for (int c = 0; c < 0x80; ++c) {
        every.push_back(static_cast<char>(c));
    }
    for (const std::string& url :
         {every, std::string("http://www.acme.com/search?p=a b&x=%41*#[1]<2>")}) {
        EXPECT_EQ(UrlEncodeAnsi(url), UrlEncodeUtf8(Utf8ToText(url)));
    }
}

}  // namespace
}  // namespace mercaro
