// One site crawler against a small web on loopback: which links it follows and in which
// order, which addresses it keeps, its caps and budget, and how it stops and holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "fetch/ut_DownLoadHTML.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/address_forms_site.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/support/test_certificate.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;
using testing::TMessageLog;
using testing::TServerRunner;
using testing::TTestPage;
using testing::TTestWeb;

constexpr auto kBound = 30s;  // a crawl that takes this long has hung
const std::string kSite = "www.a.test";
const std::string kSiteIp = "127.0.0.2";

class CrawlerTest : public ::testing::Test {
protected:
    CrawlerTest() {
        web_.AddName(kSite, kSiteIp);
        web_.AddName("alias.a.test", kSiteIp);
        web_.AddName("shop.a.test", "127.0.0.3");
        web_.AddName("www.other.test", "127.0.0.9");
    }

    std::unique_ptr<ThreadSearchMail> MakeCrawler(int32_t Depth, int32_t MaxPages = 60) {
        auto crawler = std::make_unique<ThreadSearchMail>();
        crawler->TimeOut = 10;
        crawler->HomePage = web_.HomePage16(kSite);
        crawler->HostIp = Utf8ToText(kSiteIp);
        crawler->GridRow = 7;
        crawler->SearchLevelCount = Depth;
        crawler->SearchMaxPageCount = MaxPages;
        // The pages pinned here are the classic crawl's, page for page.
        crawler->ClassicCrawl = true;
        crawler->Target = log_.Target();
        crawler->Resolver = web_.Resolver();
        return crawler;
    }

    std::unique_ptr<ThreadSearchMail> Crawl(int32_t Depth, int32_t MaxPages = 60) {
        auto crawler = MakeCrawler(Depth, MaxPages);
        crawler->Start();
        EXPECT_TRUE(log_.WaitFor(WM_EMAIL_GRID_CELL, kBound));
        crawler->WaitFor();
        return crawler;
    }

    std::u16string SiteUrl(const std::string& Path) const {
        return Utf8ToText(web_.Url(kSite, Path));
    }
    std::vector<std::string> Fetched() const { return web_.Targets(kSite); }
    std::vector<std::u16string> CurUrls() const { return log_.Pages(7); }

    TTestWeb web_;
    TMessageLog log_;
};

TEST_F(CrawlerTest, FollowsRelativeLinksWithContactAndAboutPagesFirst) {
    web_.AddPage(kSite, "/",
                 "<a href=\"products.html\">P</a>\r\n<a href=\"en/About-Us.html\">A</a>\r\n"
                 "<a href='news/list.html'>N</a>\r\n<A HREF=\"/contact.htm\">C</A>");
    web_.AddPage(kSite, "/products.html", "<a href=\"deeper.html\">not at depth 1</a>");
    web_.AddPage(kSite, "/en/About-Us.html", "about");
    web_.AddPage(kSite, "/news/list.html", "news");
    web_.AddPage(kSite, "/contact.htm", "contact");

    const auto crawler = Crawl(1);

    // The contact page was found last of the two, so it goes first; the others keep their
    // order. The page came from an explicit port, so its links keep that port.
    EXPECT_THAT(Fetched(), ElementsAre("/", "/contact.htm", "/en/About-Us.html", "/products.html",
                                       "/news/list.html"));
    EXPECT_THAT(CurUrls(), ElementsAre(web_.HomePage16(kSite), SiteUrl("/contact.htm"),
                                       SiteUrl("/en/About-Us.html"), SiteUrl("/products.html"),
                                       SiteUrl("/news/list.html")));
    EXPECT_EQ(crawler->SearchedUrlList().front(), SiteUrl("/contact.htm"));
    EXPECT_EQ(crawler->UrlList().size(), 4u);
}

TEST_F(CrawlerTest, DepthZeroFetchesTheHomePageAlone) {
    web_.AddPage(kSite, "/", "<frame src=\"top.html\"><a href=\"x.html\">x</a>");
    web_.AddPage(kSite, "/x.html", "x");
    web_.AddPage(kSite, "/top.html", "top");

    const auto crawler = Crawl(0);

    EXPECT_THAT(Fetched(), ElementsAre("/"));
    EXPECT_TRUE(crawler->UrlList().empty());
}

TEST_F(CrawlerTest, CrawlsDepthFirstDownToTheDepthLimit) {
    web_.AddPage(kSite, "/", "<a href=\"p1.html\"></a><a href=\"p2.html\"></a>");
    web_.AddPage(kSite, "/p1.html", "<a href=\"p1a.html\"></a>");
    web_.AddPage(kSite, "/p2.html", "<a href=\"p2a.html\"></a><a href=\"p1.html\"></a>");
    web_.AddPage(kSite, "/p1a.html", "<a href=\"p1b.html\">level 3</a>");
    web_.AddPage(kSite, "/p2a.html", "p2a");
    web_.AddPage(kSite, "/p1b.html", "p1b");

    Crawl(2);

    // p1's whole subtree before p2; p1 is not taken twice; level 3 is not reached.
    EXPECT_THAT(Fetched(), ElementsAre("/", "/p1.html", "/p1a.html", "/p2.html", "/p2a.html"));
}

TEST_F(CrawlerTest, FollowsOnlyPagesOnTheSameAddress) {
    web_.AddPage(kSite, "/",
                 "<a href=\"logo.jpg\"></a><a href=\"files/brochure.PDF\"></a>"
                 "<a href=\"style.css\"></a><a href=\"app.js\"></a><a href=\"page.jsp\"></a>"
                 "<a href=\"pack.zip\"></a><a href=\"sheet.xlsx\"></a>"
                 "<a href=\"http://www.other.test/x.html\"></a>"
                 "<a href=\"http://shop.a.test/y.html\"></a>"
                 "<a href=\"http://www.gone.test/z.html\"></a>"
                 "<a href=\"http://alias.a.test/same.html\"></a>"
                 "<a href=\"ok.html\"></a>");
    web_.AddPage(kSite, "/ok.html", "ok");

    const auto crawler = Crawl(1);

    // Another name on the same address belongs to the site; other addresses, names that do
    // not resolve, images, documents, styles and scripts do not.
    EXPECT_THAT(crawler->UrlList(),
                ElementsAre(u"http://alias.a.test/same.html", SiteUrl("/ok.html")));
    EXPECT_THAT(Fetched(), ElementsAre("/", "/ok.html"));
    for (const std::string& request : web_.Requests()) {
        EXPECT_FALSE(request.starts_with("www.other.test") || request.starts_with("shop.a.test"))
            << request;
    }
}

TEST_F(CrawlerTest, LooksUpEachHostNameOncePerCrawl) {
    std::string home;
    for (int i = 0; i < 20; ++i) {
        home += "<a href=\"http://www.other.test/p" + std::to_string(i) + ".html\"></a>";
        home += "<a href=\"own" + std::to_string(i) + ".html\"></a>";
    }
    web_.AddPage(kSite, "/", home);

    Crawl(1);

    EXPECT_EQ(web_.ResolverCalls("www.other.test"), 1);
    EXPECT_EQ(web_.ResolverCalls(kSite), 0) << "the home host comes with its address";
    EXPECT_EQ(Fetched().size(), 21u);
}

TEST_F(CrawlerTest, FetchesTheWholeSiteOverOneConnection) {
    std::string home;
    for (int i = 0; i < 12; ++i) {
        const std::string page = "/p" + std::to_string(i) + ".html";
        home += "<a href=\"" + page + "\"></a>";
        web_.AddPage(kSite, page, "<p>page " + std::to_string(i) + "</p>");
    }
    web_.AddPage(kSite, "/", home);

    Crawl(1);

    EXPECT_EQ(Fetched().size(), 13u);
    EXPECT_EQ(web_.Connections(kSite), 1u) << "a new connection per page";
}

TEST_F(CrawlerTest, NonWebLinksAreNeitherFetchedNorCounted) {
    web_.AddPage(kSite, "/",
                 "<a href=\"mailto:Sales@a-corp.com\">mail</a>"
                 "<a href=\"javascript:void(0)\">js</a><a href=\"tel:+15551234\">tel</a>"
                 "<a href=\"first.html\">1</a><a href=\"second.html\">2</a>");
    web_.AddPage(kSite, "/first.html", "first");
    web_.AddPage(kSite, "/second.html", "second");

    // A cap of 2 leaves room for one link besides the home page.
    const auto crawler = Crawl(1, 2);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/first.html"));
    EXPECT_THAT(crawler->EmailList(), ElementsAre(u"Sales@a-corp.com"));
}

TEST_F(CrawlerTest, FragmentsDoNotMakeAnotherPage) {
    web_.AddPage(kSite, "/",
                 "<a href=\"page.html#top\"></a><a href=\"page.html#bottom\"></a>"
                 "<a href=\"page.html\"></a><a href=\"#\"></a><a href=\"/#main\"></a>");
    web_.AddPage(kSite, "/page.html", "page");

    Crawl(1);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/page.html"));
}

TEST_F(CrawlerTest, KeepsEachAddressOnceAndDropsOverLongOnes) {
    const std::string longest = std::string(244, 'k') + "@x-corp.com";
    const std::string tooLong = std::string(245, 'k') + "@x-corp.com";
    web_.AddPage(kSite, "/",
                 "Write to a@x-corp.com or A@X-CORP.COM.\r\nSales: b@x-corp.com; a@x-corp.com\r\n"
                 "<img src=\"logo@2x.png\">\r\n" +
                     longest + "\r\n" + tooLong + "\r\n<a href=\"more.html\">more</a>");
    web_.AddPage(kSite, "/more.html", "B@x-corp.com and c@x-corp.com");

    const auto crawler = Crawl(1);

    EXPECT_THAT(log_.Addresses(7), ElementsAre(u"a@x-corp.com", u"b@x-corp.com",
                                               Utf8ToText(longest), u"c@x-corp.com"));
    EXPECT_EQ(log_.Count(WM_EMAIL_COUNT), 4u);
    EXPECT_EQ(crawler->EmailList().size(), 4u);
}

// A site keeps no more addresses than its cap, however many it serves, and each address
// costs one message carrying that address alone: the receiver's work per address does not
// grow with the site's list.
TEST_F(CrawlerTest, KeepsAtMostTheCapOfAddressesEachReportedOnce) {
    const auto addresses = [](const std::string& Page, int Count) {
        std::vector<std::u16string> list;
        list.reserve(static_cast<size_t>(Count));
        for (int i = 0; i < Count; ++i) {
            list.push_back(Utf8ToText(Page + std::to_string(i) + "@x-corp.com"));
        }
        return list;
    };
    const auto page = [](const std::vector<std::u16string>& List, const std::string& Link) {
        std::string body = Link.empty() ? "" : "<a href=\"" + Link + "\">more</a>\r\n";
        for (const std::u16string& address : List) {
            body += TextToUtf8(address) + "\r\n";
        }
        return body;
    };
    struct TCase {
        const char* Name;
        std::optional<int32_t> Cap;  // none: the default
        int HomeCount;
        int MoreCount;
        size_t Kept;
    };
    const TCase cases[] = {
        {"default cap, one page far over it", std::nullopt, 12500, 0, 10000},
        {"cap reached on the second page", 5, 3, 4, 5},
        {"cap reached on the home page", 2, 3, 4, 2},
        {"under the cap", 50, 3, 4, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestWeb web;
        web.AddName(kSite, kSiteIp);
        const std::vector<std::u16string> home = addresses("h", c.HomeCount);
        const std::vector<std::u16string> more = addresses("m", c.MoreCount);
        web.AddPage(kSite, "/", page(home, "more.html"));
        web.AddPage(kSite, "/more.html", page(more, ""));
        TMessageLog log;
        ThreadSearchMail crawler;
        crawler.HomePage = web.HomePage16(kSite);
        crawler.HostIp = Utf8ToText(kSiteIp);
        crawler.GridRow = 1;
        crawler.SearchLevelCount = 1;
        crawler.SearchMaxPageCount = 60;
        crawler.Target = log.Target();
        crawler.Resolver = web.Resolver();
        if (c.Cap) {
            crawler.MaxEmailsPerSite = *c.Cap;
        }
        crawler.Start();
        crawler.WaitFor();

        std::vector<std::u16string> expected = home;
        expected.insert(expected.end(), more.begin(), more.end());
        expected.resize(c.Kept);
        EXPECT_EQ(crawler.EmailList(), expected);
        // Each address event carries its address alone, never the list so far.
        EXPECT_EQ(log.Addresses(1), expected);
        // One message per kept address, besides the row's two states and its pages.
        EXPECT_EQ(log.Count(WM_EMAIL_COUNT), c.Kept);
        EXPECT_EQ(log.Messages().size(), c.Kept + 2 + log.Pages(1).size());
        EXPECT_EQ(log.States(1).back(), THarvestRowState::Finished);
    }
}

// Every form people write addresses in, on a small site: found after the pattern's matches
// of each page, none of the near-misses; with PatternOnly the pattern's matches alone.
TEST_F(CrawlerTest, FindsTheAddressFormsUnlessToldToUseThePatternAlone) {
    testing::AddAddressFormsSite(web_, kSite);
    struct TCase {
        bool PatternOnly;
        std::vector<std::u16string> Expected;
    };
    const TCase cases[] = {
        {false, testing::AddressFormsSiteEmails()},
        {true, testing::AddressFormsSitePatternEmails()},
    };
    for (const TCase& c : cases) {
        auto crawler = MakeCrawler(1);
        crawler->PatternOnly = c.PatternOnly;
        crawler->Start();
        crawler->WaitFor();
        EXPECT_THAT(crawler->EmailList(), ElementsAreArray(c.Expected))
            << "PatternOnly " << c.PatternOnly;
        EXPECT_THAT(
            crawler->SearchedUrlList(),
            ElementsAre(SiteUrl("/contact.html"), web_.HomePage16(kSite), SiteUrl("/team.html")));
    }
}

TEST_F(CrawlerTest, AddressFormsPassTheLengthAndUniquenessRules) {
    const std::string longest = std::string(244, 'k') + "&#64;x-corp.com";
    const std::string tooLong = std::string(245, 'k') + "&#64;x-corp.com";
    web_.AddPage(kSite, "/",
                 "a@x-corp.com, A&#64;X-CORP.COM, b [at] x-corp [dot] com, B@X-CORP.COM\r\n" +
                     longest + "\r\n" + tooLong);

    const auto crawler = Crawl(0);

    EXPECT_THAT(crawler->EmailList(), ElementsAre(u"a@x-corp.com", u"B@X-CORP.COM",
                                                  std::u16string(244, u'k') + u"@x-corp.com"));
    EXPECT_EQ(log_.Count(WM_EMAIL_COUNT), 3u);
}

TEST_F(CrawlerTest, ReportsStartPagesAddressesAndEndInOrder) {
    web_.AddPage(kSite, "/", "info@x-corp.com <a href=\"b.html\"></a>");
    web_.AddPage(kSite, "/b.html", "sales@x-corp.com");

    Crawl(1);

    // One message per event, each address once: no list is sent again.
    struct TExpected {
        TMessageId Msg;
        THarvestEvent Event;
    };
    const std::vector<TExpected> expected = {
        {WM_EMAIL_GRID_CELL, RowState(7, THarvestRowState::Extracting)},
        {WM_EMAIL_GRID_CELL, RHarvestPage{7, web_.HomePage16(kSite)}},
        {WM_EMAIL_COUNT, RHarvestAddress{7, u"info@x-corp.com", web_.HomePage16(kSite)}},
        {WM_EMAIL_GRID_CELL, RHarvestPage{7, SiteUrl("/b.html")}},
        {WM_EMAIL_COUNT, RHarvestAddress{7, u"sales@x-corp.com", SiteUrl("/b.html")}},
        {WM_EMAIL_GRID_CELL, RowState(7, THarvestRowState::Finished)},
    };
    const auto messages = log_.Messages();
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(messages[i].Msg, expected[i].Msg);
        EXPECT_EQ(messages[i].WParam, 0);
        EXPECT_EQ(messages[i].LParam, 0);
        ASSERT_TRUE(messages[i].Event.has_value());
        EXPECT_EQ(*messages[i].Event, expected[i].Event);
    }
}

TEST_F(CrawlerTest, AnAddressCarriesThePageItWasFirstFoundOn) {
    // The contact page is crawled before the home page's other links; an address on several
    // pages goes with the first of them, whatever letter case it is written in there.
    web_.AddPage(kSite, "/",
                 "boss@x-corp.com <a href=\"team.html\"></a> <a href=\"contact.html\"></a>");
    web_.AddPage(kSite, "/contact.html", "sales@x-corp.com BOSS@x-corp.com");
    web_.AddPage(kSite, "/team.html", "sales@x-corp.com jane@x-corp.com");

    Crawl(1);

    std::vector<std::pair<std::u16string, std::u16string>> found;
    for (const auto& m : log_.Messages()) {
        if (const auto* address = m.As<RHarvestAddress>()) {
            EXPECT_EQ(address->Row, 7);
            found.emplace_back(address->Address, address->Page);
        }
    }
    EXPECT_THAT(found, ElementsAre(Pair(u"boss@x-corp.com", web_.HomePage16(kSite)),
                                   Pair(u"sales@x-corp.com", SiteUrl("/contact.html")),
                                   Pair(u"jane@x-corp.com", SiteUrl("/team.html"))));
}

TEST_F(CrawlerTest, FollowsFramesOfAHomePageWithoutLinksOneLevelDeeper) {
    web_.AddPage(kSite, "/",
                 "<frameset><frame src=\"top.html\"><FRAME SRC='main.html'></frameset>"
                 "<a href=\"http://www.other.test/\">elsewhere</a>");
    web_.AddPage(kSite, "/top.html", "top");
    web_.AddPage(kSite, "/main.html", "<a href=\"main-child.html\">child</a>");
    web_.AddPage(kSite, "/main-child.html", "<a href=\"grandchild.html\">no further</a>");

    const auto crawler = Crawl(1);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/top.html", "/main.html", "/main-child.html"));
    EXPECT_EQ(crawler->SearchLevelCount, 2);
}

TEST_F(CrawlerTest, GuessesTheUsualPageNamesWhenTheHomePageLeadsNowhere) {
    web_.AddPage(kSite, "/", "<a href=\"http://www.other.test/\">elsewhere</a>");
    web_.AddPage(kSite, "/index.php", "<a href=\"deeper.html\">one level deeper</a>");
    web_.AddPage(kSite, "/deeper.html", "<a href=\"deepest.html\">not any more</a>");

    const auto crawler = Crawl(1);

    EXPECT_THAT(Fetched(),
                ElementsAre("/", "/index.htm", "/index.html", "/index.asp", "/index.aspx",
                            "/index.php", "/deeper.html", "/default.htm", "/default.html",
                            "/default.asp", "/default.aspx", "/default.php", "/main.htm",
                            "/main.html", "/main.asp", "/main.aspx", "/main.php"));
    // The guesses are not links taken from the site.
    EXPECT_THAT(crawler->UrlList(), ElementsAre(SiteUrl("/deeper.html")));
}

TEST_F(CrawlerTest, TakesAtMostTheCapOfLinksFromOneSite) {
    std::string home;
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        home += "<a href=\"l" + n + ".html\"></a>";
        web_.AddPage(kSite, "/l" + n + ".html", "<a href=\"deep" + n + ".html\"></a>");
        web_.AddPage(kSite, "/deep" + n + ".html", "deep");
    }
    web_.AddPage(kSite, "/", home);

    const auto crawler = Crawl(2, 60);

    // The home page fills the visited list to 60 with 59 links; the first page below it
    // still collects while fewer than 60 links were taken, and stops after one.
    std::vector<std::string> expected = {"/", "/l0.html", "/deep0.html"};
    for (int i = 1; i < 59; ++i) {
        expected.push_back("/l" + std::to_string(i) + ".html");
    }
    EXPECT_THAT(Fetched(), ElementsAreArray(expected));
    EXPECT_EQ(crawler->UrlList().size(), 60u);
}

TEST_F(CrawlerTest, ExaminesAtMost101LinkMatchesOfAPage) {
    std::string home;
    for (int i = 0; i < 100; ++i) {
        home += "<a href=\"http://www.other.test/" + std::to_string(i) + ".html\"></a>";
    }
    home += "<a href=\"in101.html\"></a><a href=\"in102.html\"></a>";
    web_.AddPage(kSite, "/", home);

    Crawl(1);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/in101.html"));
}

// The row still ends as finished when its home page cannot be fetched, and says why: the
// fetch layer's failure kind and reason travel with the end; a later page's failure does not.
TEST_F(CrawlerTest, TheEndCarriesWhyTheHomePageCouldNotBeFetched) {
    struct TCase {
        const char* Name;
        bool HomePage;
        THttpFailure Failure;
    };
    const TCase cases[] = {
        {"home page missing", false, THttpFailure::HttpStatus},
        {"home page there, a linked page missing", true, THttpFailure::None},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestWeb web;
        web.AddName(kSite, kSiteIp);
        if (c.HomePage) {
            web.AddPage(kSite, "/", "<a href=\"gone.html\">gone</a>");
        }
        TMessageLog log;
        ThreadSearchMail crawler;
        crawler.HomePage = web.HomePage16(kSite);
        crawler.HostIp = Utf8ToText(kSiteIp);
        crawler.GridRow = 3;
        crawler.SearchLevelCount = 1;
        crawler.SearchMaxPageCount = 60;
        // The pages pinned here are the classic crawl's, page for page.
        crawler.ClassicCrawl = true;
        crawler.Target = log.Target();
        crawler.Resolver = web.Resolver();
        crawler.Start();
        crawler.WaitFor();
        EXPECT_EQ(web.Targets(kSite).size(), c.HomePage ? 2u : 1u);
        const std::vector<RHarvestRowState> states = log.StateEvents(3);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states.back().State, THarvestRowState::Finished);
        EXPECT_EQ(states.back().Failure, c.Failure);
        EXPECT_EQ(states.back().Reason.empty(), c.Failure == THttpFailure::None);
    }
}

// The end of a crawl carries the name the home page gives the site; a deeper page's name is
// not the site's.
TEST_F(CrawlerTest, TheEndCarriesTheNameTheHomePageGivesTheSite) {
    web_.AddPage(kSite, "/",
                 "<html><head><title>Home | Oak Valves</title></head>"
                 "<a href=\"about.html\">about</a>");
    web_.AddPage(kSite, "/about.html",
                 "<meta property=\"og:site_name\" content=\"Not the home page\">");

    const auto crawler = Crawl(1);

    EXPECT_THAT(Fetched(), ElementsAre("/", "/about.html"));
    const std::vector<RHarvestRowState> states = log_.StateEvents(7);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().State, THarvestRowState::Finished);
    EXPECT_EQ(TextToUtf8(states.back().SiteName), "Oak Valves");
}

TEST_F(CrawlerTest, StartsNoPageOnceItsBudgetIsSpent) {
    std::string home;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/slow" + std::to_string(i) + ".html";
        home += "<a href=\"" + path.substr(1) + "\"></a>";
        web_.AddPage(kSite, path, TTestPage{.Body = "slow", .Delay = 300ms});
    }
    web_.AddPage(kSite, "/", home);
    auto crawler = MakeCrawler(1);
    crawler->CrawlBudget = 1s;
    crawler->Start();
    ASSERT_TRUE(log_.WaitFor(WM_EMAIL_GRID_CELL, kBound));
    crawler->WaitFor();

    // 13 pages take about 4 s; the budget lets a handful start.
    const size_t fetched = Fetched().size();
    EXPECT_GE(fetched, 2u);
    EXPECT_LT(fetched, 13u);
    EXPECT_EQ(log_.States(7).back(), THarvestRowState::Finished);
}

TEST_F(CrawlerTest, TerminateAbortsTheDownloadInFlight) {
    web_.AddPage(kSite, "/", "<a href=\"held.html\"></a><a href=\"after.html\"></a>");
    web_.AddPage(kSite, "/held.html", TTestPage{.Body = "never", .Held = true});
    web_.AddPage(kSite, "/after.html", "after");
    auto crawler = MakeCrawler(1);
    crawler->TimeOut = 60;
    crawler->Start();
    ASSERT_TRUE(web_.WaitForRequests(2, kBound));

    crawler->Terminate();
    crawler->WaitFor();

    EXPECT_THAT(Fetched(), ElementsAre("/", "/held.html"));
    EXPECT_EQ(log_.States(7).back(), THarvestRowState::Finished);
    EXPECT_TRUE(crawler->Finished());
}

TEST(CrawlerControl, HoldsAtACheckPointWhilePausedAndStopsOnStopState) {
    struct TCase {
        int32_t LaterState;
        std::vector<std::string> Fetched;
    };
    const std::vector<TCase> cases = {
        {ThreadSearchMail::kThreadRun, {"/", "/b.html"}},
        {ThreadSearchMail::kThreadStop, {"/"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LaterState);
        TTestWeb web;
        web.AddName(kSite, kSiteIp);
        web.AddPage(kSite, "/",
                    TTestPage{.Body = "x@x-corp.com <a href=\"b.html\"></a>", .Held = true});
        web.AddPage(kSite, "/b.html", "b");
        TMessageLog log;
        ThreadSearchMail crawler;
        crawler.TimeOut = 30;
        crawler.HomePage = web.HomePage16(kSite);
        crawler.HostIp = Utf8ToText(kSiteIp);
        crawler.GridRow = 1;
        crawler.SearchLevelCount = 1;
        crawler.SearchMaxPageCount = 60;
        // The pages pinned here are the classic crawl's, page for page.
        crawler.ClassicCrawl = true;
        crawler.Target = log.Target();
        crawler.Resolver = web.Resolver();
        crawler.Start();
        ASSERT_TRUE(web.WaitForRequests(1, kBound));

        crawler.SetThreadState(ThreadSearchMail::kThreadPause);
        const auto startBefore = crawler.ThreadStartTime();
        web.ReleaseHeld();
        // Held: the home page arrives, but its address is not reported and its link not
        // followed while paused.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(log.Count(WM_EMAIL_COUNT), 0u);
        EXPECT_EQ(web.Requests().size(), 1u);
        EXPECT_FALSE(crawler.Finished());

        crawler.SetThreadState(c.LaterState);
        crawler.WaitFor();
        EXPECT_THAT(web.Targets(kSite), ElementsAreArray(c.Fetched));
        EXPECT_EQ(log.States(1).back(), THarvestRowState::Finished);
        if (c.LaterState == ThreadSearchMail::kThreadRun) {
            // The time held does not count against the budget.
            EXPECT_GE(crawler.ThreadStartTime() - startBefore, 300ms);
            EXPECT_EQ(log.Count(WM_EMAIL_COUNT), 1u);
        }
    }
}

// ---- secure sites ------------------------------------------------------------------------

using testing::TTestCertificate;

TEST(SecureSiteCrawl, RelativeLinksOfAnHttpsPageStayOnHttpsAndItsPort) {
    const TTestCertificate certificate;
    httplib::SSLServer server(certificate.Cert.get(), certificate.Key.get());
    ASSERT_TRUE(server.is_valid());
    std::mutex mutex;
    std::vector<std::string> targets;
    const std::map<std::string, std::string> pages = {
        {"/", "<a href=\"sub/a.html\">a</a> <a href=\"/b.html\">b</a>"},
        {"/sub/a.html", "x@secure-corp.com"},
        {"/b.html", "b"}};
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == TServerRunner::kReadyPath) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            targets.push_back(req.target);
        }
        const auto page = pages.find(req.path);
        if (page == pages.end()) {
            res.status = 404;
            return;
        }
        res.set_content(page->second, "text/html");
    });
    const TServerRunner running(server, "127.0.0.1", true);
    const std::filesystem::path caFile =
        std::filesystem::temp_directory_path() /
        ("mercaro-harvest-ca-" + std::to_string(::getpid()) + ".pem");
    certificate.WritePem(caFile);
    SetDownloadCaFile(caFile.string());

    TMessageLog log;
    ThreadSearchMail crawler;
    crawler.TimeOut = 10;
    crawler.HomePage = Utf8ToText("https://127.0.0.1:" + std::to_string(running.Port()) + "/");
    crawler.HostIp = u"127.0.0.1";
    crawler.GridRow = 1;
    crawler.SearchLevelCount = 1;
    crawler.SearchMaxPageCount = 60;
    // The pages pinned here are the classic crawl's, page for page.
    crawler.ClassicCrawl = true;
    crawler.Target = log.Target();
    crawler.Resolver = [](std::u16string_view host) { return std::u16string(host); };
    crawler.Start();
    crawler.WaitFor();
    SetDownloadCaFile({});
    std::filesystem::remove(caFile);

    std::lock_guard lock(mutex);
    // The site's robots.txt is asked for first, on the same scheme and port (404 here).
    EXPECT_THAT(targets, ElementsAre("/robots.txt", "/", "/sub/a.html", "/b.html"));
    EXPECT_THAT(crawler.EmailList(), ElementsAre(u"x@secure-corp.com"));
}

}  // namespace
}  // namespace mercaro
