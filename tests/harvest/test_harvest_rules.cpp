// The crawler's rules on links, without any network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "harvest/ut_EmailSearchEngine.h"

namespace mercaro {
namespace {

TEST(PageLinkHost, KeepsSchemeAndPortWhereTheyDifferFromPlainHttp) {
    struct TCase {
        std::u16string Host;
        std::u16string Origin;
        std::u16string Expected;
    };
    const TCase cases[] = {
        {u"www.a.com", u"http://www.a.com", u"www.a.com"},
        {u"www.a.com", u"HTTP://www.A.com", u"www.a.com"},
        {u"www.a.com", u"https://www.a.com", u"https://www.a.com"},
        {u"www.a.com", u"http://www.a.com:8080", u"http://www.a.com:8080"},
        {u"127.0.0.1", u"https://127.0.0.1:8443", u"https://127.0.0.1:8443"},
        {u"www.a.com", u"", u"www.a.com"},
    };
    for (const TCase& c : cases) {
        RDownloadHtmlResult page;
        page.UrlHost = c.Host;
        page.UrlOrigin = c.Origin;
        EXPECT_EQ(PageLinkHost(page), c.Expected) << TextToUtf8(c.Origin);
    }
}

// The result of PageLinkHost goes straight into ResolveLink as the base. With a bare host there,
// the https scheme and port 8443 would be lost on each link followed from the page. A plain name
// joins the folder /en/, while a leading slash starts again from the root.
TEST(PageLinkHost, RelativeLinksOfASecurePageStayOnItsSchemeHostAndPort) {
    RDownloadHtmlResult page;
    page.UrlHost = u"shop.a.com";
    page.UrlOrigin = u"https://shop.a.com:8443";
    page.UrlPath = u"/en/";
    EXPECT_EQ(ResolveLink(PageLinkHost(page), page.UrlPath, u"contact.htm"),
              u"https://shop.a.com:8443/en/contact.htm");
    EXPECT_EQ(ResolveLink(PageLinkHost(page), page.UrlPath, u"/about.htm"),
              u"https://shop.a.com:8443/about.htm");
    // Only the host is checked for a link that climbs a folder: GetUrlHost must strip both scheme
    // and port from the resolved address.
    EXPECT_EQ(GetUrlHost(ResolveLink(PageLinkHost(page), page.UrlPath, u"../x.htm")),
              u"shop.a.com");
}

TEST(IsWebLink, OnlyHttpAndHttpsSchemesNamePages) {
    struct TCase {
        std::u16string Link;
        bool Web;
    };
    const TCase cases[] = {
        {u"contact.htm", true},
        {u"/en/about.htm", true},
        {u"http://www.a.com/", true},
        {u"HTTPS://www.a.com/", true},
        {u"  https://www.a.com/", true},
        {u"//cdn.a.com/page.htm", true},
        {u"page.htm?next=http://b.com", true},
        {u"#top", true},
        {u"dir/x:y.htm", true},
        {u"mailto:sales@a.com", false},
        {u"MAILTO:sales@a.com", false},
        {u"javascript:void(0)", false},
        {u" javascript:openWindow('http://a.com/x.htm')", false},
        {u"tel:+15551234", false},
        {u"ftp://files.a.com/x.htm", false},
        {u"", true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsWebLink(c.Link), c.Web) << TextToUtf8(c.Link);
    }
}

TEST(CutFragment, CutsFromTheFirstNumberSign) {
    EXPECT_EQ(CutFragment(u"www.a.com/page.html#top"), u"www.a.com/page.html");
    // Cutting at the last sign instead would leave #a behind; the query before the first one has
    // to stay.
    EXPECT_EQ(CutFragment(u"http://a.com/p?x=1#a#b"), u"http://a.com/p?x=1");
    EXPECT_EQ(CutFragment(u"http://a.com/#"), u"http://a.com/");
    EXPECT_EQ(CutFragment(u"http://a.com/page"), u"http://a.com/page");
}

// Three stems, index, default and main, each take five extensions, which makes 15. ElementsAre
// also fixes the order, with the extension changing fastest.
TEST(DefaultPageUrls, FifteenNamesUnderTheHomePageInOrder) {
    const TStringList pages = DefaultPageUrls(u"www.a.com");
    ASSERT_EQ(pages.size(), 15u);
    EXPECT_THAT(pages, ::testing::ElementsAre(
                           u"http://www.a.com/index.htm", u"http://www.a.com/index.html",
                           u"http://www.a.com/index.asp", u"http://www.a.com/index.aspx",
                           u"http://www.a.com/index.php", u"http://www.a.com/default.htm",
                           u"http://www.a.com/default.html", u"http://www.a.com/default.asp",
                           u"http://www.a.com/default.aspx", u"http://www.a.com/default.php",
                           u"http://www.a.com/main.htm", u"http://www.a.com/main.html",
                           u"http://www.a.com/main.asp", u"http://www.a.com/main.aspx",
                           u"http://www.a.com/main.php"));
}

TEST(DefaultPageUrls, KeepsAGivenSchemeAndAFinalSlash) {
    struct TCase {
        std::u16string HomePage;
        std::u16string First;
    };
    const TCase cases[] = {
        {u"HTTP://www.a.com/", u"HTTP://www.a.com/index.htm"},
        {u"https://www.a.com", u"https://www.a.com/index.htm"},
        {u"www.a.com:8080/shop", u"http://www.a.com:8080/shop/index.htm"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DefaultPageUrls(c.HomePage).front(), c.First) << TextToUtf8(c.HomePage);
    }
}

}  // namespace
}  // namespace mercaro
