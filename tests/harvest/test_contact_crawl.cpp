// The crawl's contact and legal-notice pages beyond its links, against a small web on
// loopback: read from the sitemap (through robots.txt, an index, or /sitemap.xml), tried at
// the usual paths, within robots.txt and the page cap; and the classic crawl, which fetches
// the links' pages alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::TMessageLog;
using testing::TTestWeb;

constexpr auto kBound = 30s;  // a crawl that takes this long has hung
const std::string kSite = "www.a.test";
const std::string kSiteIp = "127.0.0.2";
const std::string kOther = "www.other.test";

class ContactCrawlTest : public ::testing::Test {
protected:
    ContactCrawlTest() {
        web_.AddName(kSite, kSiteIp);
        web_.AddName(kOther, "127.0.0.9");
    }

    void Crawl(bool Classic, int32_t Depth = 1, int32_t MaxPages = 60) {
        TMessageLog log;
        ThreadSearchMail crawler;
        crawler.TimeOut = 10;
        crawler.HomePage = web_.HomePage16(kSite);
        crawler.HostIp = Utf8ToText(kSiteIp);
        crawler.GridRow = 3;
        crawler.SearchLevelCount = Depth;
        crawler.SearchMaxPageCount = MaxPages;
        crawler.Target = log.Target();
        crawler.Resolver = web_.Resolver();
        crawler.ClassicCrawl = Classic;
        crawler.Start();
        EXPECT_TRUE(log.WaitFor(WM_EMAIL_GRID_CELL, kBound));
        crawler.WaitFor();
        pages_ = log.Pages(3);
        emails_ = crawler.EmailList();
    }

    std::string Url(const std::string& Path) const { return web_.Url(kSite, Path); }
    std::u16string Url16(const std::string& Path) const { return Utf8ToText(Url(Path)); }
    std::vector<std::string> Fetched() const { return web_.Targets(kSite); }
    const TStringList& Emails() const { return emails_; }

    TTestWeb web_;
    std::vector<std::u16string> pages_;
    TStringList emails_;
};

std::string UrlSet(const std::vector<std::string>& Locations) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<urlset xmlns=\"http://www.sitemaps.org/"
        "schemas/sitemap/0.9\">\n";
    for (const std::string& loc : Locations) {
        xml += "<url><loc>" + loc + "</loc></url>\n";
    }
    return xml + "</urlset>\n";
}

std::string SitemapIndex(const std::vector<std::string>& Locations) {
    std::string xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const std::string& loc : Locations) {
        xml += "<sitemap><loc>" + loc + "</loc></sitemap>\n";
    }
    return xml + "</sitemapindex>\n";
}

// The legal notice is linked from nowhere: the sitemap that robots.txt names lists it,
// beside pages of another site and files that are no pages, which are not fetched.
TEST_F(ContactCrawlTest, ALegalNoticeListedOnlyInTheSitemapNamedByRobotsTxt) {
    web_.AddPage(kSite, "/robots.txt",
                 "User-agent: *\nDisallow: /private/\nSitemap: " + Url("/maps/site.xml") + "\n");
    web_.AddPage(kSite, "/", "<a href=\"products.html\">P</a> home@a-corp.com");
    web_.AddPage(kSite, "/products.html", "products");
    web_.AddPage(kSite, "/maps/site.xml",
                 UrlSet({Url("/products.html"), "http://" + kOther + "/kontakt.html",
                         Url("/kontakt.pdf"), Url("/company/impressum.html")}));
    web_.AddPage(kSite, "/company/impressum.html", "Impressum: legal@a-corp.com");

    Crawl(false);

    EXPECT_THAT(Fetched(),
                ElementsAre("/", "/products.html", "/maps/site.xml", "/company/impressum.html"));
    EXPECT_THAT(web_.Targets(kOther), IsEmpty());
    EXPECT_THAT(Emails(), ElementsAre(u"home@a-corp.com", u"legal@a-corp.com"));
    EXPECT_EQ(pages_.back(), Url16("/company/impressum.html"));
}

// Without a Sitemap line the crawl reads /sitemap.xml; an index there is followed one level,
// and an index it names is not read.
TEST_F(ContactCrawlTest, ASitemapIndexIsFollowedOneLevel) {
    web_.AddPage(kSite, "/", "<a href=\"a.html\">A</a>");
    web_.AddPage(kSite, "/a.html", "a");
    web_.AddPage(kSite, "/sitemap.xml", SitemapIndex({Url("/s1.xml"), Url("/s2.xml")}));
    web_.AddPage(kSite, "/s1.xml", SitemapIndex({Url("/deeper.xml")}));
    web_.AddPage(kSite, "/deeper.xml", UrlSet({Url("/contact.html")}));
    web_.AddPage(kSite, "/s2.xml", UrlSet({Url("/a.html"), Url("/en/legal-notice")}));
    web_.AddPage(kSite, "/en/legal-notice", "notice@a-corp.com");
    web_.AddPage(kSite, "/contact.html", "deeper@a-corp.com");

    Crawl(false);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/a.html", "/sitemap.xml", "/s1.xml", "/s2.xml",
                                       "/en/legal-notice"));
    EXPECT_THAT(Emails(), ElementsAre(u"notice@a-corp.com"));
}

// No sitemap: the usual paths are tried in their order until two of them are pages. A path
// that is not found, that serves the home page again, or that serves the same page as an
// earlier path (a server's own "not found" page) is no page.
TEST_F(ContactCrawlTest, TheUsualPathsAreTriedUntilTwoArePages) {
    const std::string home = "<a href=\"a.html\">A</a> home@a-corp.com";
    const std::string notFound = "<h1>Sorry, no such page</h1>";
    web_.AddPage(kSite, "/", home);
    web_.AddPage(kSite, "/a.html", "a");
    web_.AddPage(kSite, "/contact", home);
    web_.AddPage(kSite, "/contact-us", notFound);
    web_.AddPage(kSite, "/kontakt", notFound);
    web_.AddPage(kSite, "/legal", "Legal notice: legal@a-corp.com");
    web_.AddPage(kSite, "/legal-notice", "never asked for");

    Crawl(false);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/a.html", "/sitemap.xml", "/contact", "/contact-us",
                                       "/kontakt", "/impressum", "/legal"));
    EXPECT_THAT(Emails(), ElementsAre(u"home@a-corp.com", u"legal@a-corp.com"));
}

TEST_F(ContactCrawlTest, TheUsualPathsIncludeThePercentEncodedOnes) {
    web_.AddPage(kSite, "/", "<a href=\"a.html\">A</a>");
    web_.AddPage(kSite, "/\xE8\x81\x94\xE7\xB3\xBB\xE6\x88\x91\xE4\xBB\xAC", "cn@a-corp.com");

    Crawl(false);

    const std::vector<std::string> fetched = Fetched();
    ASSERT_EQ(fetched.size(), 18U);  // the home page, its link, the sitemap and the 15 paths
    EXPECT_EQ(fetched[16], "/%E8%81%94%E7%B3%BB%E6%88%91%E4%BB%AC");
    EXPECT_THAT(Emails(), ElementsAre(u"cn@a-corp.com"));
}

// A contact page robots.txt refuses is neither fetched nor reported, whether the sitemap
// lists it or it sits at a usual path.
TEST_F(ContactCrawlTest, AContactPageRobotsTxtRefusesIsNotFetched) {
    web_.AddPage(kSite, "/robots.txt", "User-agent: *\nDisallow: /contact\n");
    web_.AddPage(kSite, "/", "<a href=\"a.html\">A</a>");
    web_.AddPage(kSite, "/sitemap.xml", UrlSet({Url("/contact-us.html")}));
    web_.AddPage(kSite, "/contact-us.html", "refused@a-corp.com");
    web_.AddPage(kSite, "/contact", "refused@a-corp.com");
    web_.AddPage(kSite, "/impressum", "impressum@a-corp.com");
    web_.AddPage(kSite, "/legal", "legal@a-corp.com");

    Crawl(false);

    EXPECT_THAT(Fetched(),
                ElementsAre("/", "/a.html", "/sitemap.xml", "/kontakt", "/impressum", "/legal"));
    EXPECT_THAT(Emails(), ElementsAre(u"impressum@a-corp.com", u"legal@a-corp.com"));
    EXPECT_THAT(pages_, Not(Contains(Url16("/contact"))));
    EXPECT_THAT(pages_, Not(Contains(Url16("/contact-us.html"))));
}

// The pages beyond the links count against the site's page cap.
TEST_F(ContactCrawlTest, ThePageCapHoldsForThePagesBeyondTheLinks) {
    web_.AddPage(kSite, "/", "<a href=\"a.html\">A</a>");
    web_.AddPage(kSite, "/a.html", "a");
    web_.AddPage(kSite, "/sitemap.xml",
                 UrlSet({Url("/contact-1.html"), Url("/contact-2.html"), Url("/contact-3.html")}));
    for (const char* path : {"/contact-1.html", "/contact-2.html", "/contact-3.html"}) {
        web_.AddPage(kSite, path, "c");
    }

    Crawl(false, 1, 4);

    EXPECT_THAT(Fetched(),
                ElementsAre("/", "/a.html", "/sitemap.xml", "/contact-1.html", "/contact-2.html"));
}

// Where the links lead to a contact page, or the depth asks for the home page alone, the
// crawl is the classic one, page for page; where they do not, the classic crawl stops at the
// links' pages and the default one goes on to the sitemap and the usual paths.
TEST_F(ContactCrawlTest, TheClassicCrawlFetchesTheLinksPagesAlone) {
    struct TCase {
        const char* Name;
        std::string Home;
        int32_t Depth;
        std::vector<std::string> Classic;
        std::vector<std::string> Beyond;  // what the default crawl fetches after those
    };
    const TCase cases[] = {
        {"a linked contact page",
         "<a href=\"kontakt.html\">K</a><a href=\"a.html\">A</a>",
         1,
         {"/", "/kontakt.html", "/a.html"},
         {}},
        {"depth 0", "<a href=\"a.html\">A</a>", 0, {"/"}, {}},
        {"no contact page linked",
         "<a href=\"a.html\">A</a>",
         1,
         {"/", "/a.html"},
         {"/sitemap.xml", "/contact", "/contact-us", "/kontakt", "/impressum"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const bool classic : {true, false}) {
            web_.AddPage(kSite, "/", c.Home);
            web_.AddPage(kSite, "/a.html", "a");
            web_.AddPage(kSite, "/kontakt.html", "k");
            web_.AddPage(kSite, "/kontakt", "k@a-corp.com");
            web_.AddPage(kSite, "/impressum", "i@a-corp.com");
            const size_t before = Fetched().size();
            Crawl(classic, c.Depth);
            std::vector<std::string> expected = c.Classic;
            if (!classic) {
                expected.insert(expected.end(), c.Beyond.begin(), c.Beyond.end());
            }
            const std::vector<std::string> all = Fetched();
            EXPECT_THAT(
                std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(before), all.end()),
                ElementsAreArray(expected))
                << (classic ? "classic" : "default");
        }
    }
}

}  // namespace
}  // namespace mercaro
