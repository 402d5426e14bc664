// Where a company writes its contacts beyond its links: which addresses are contact or
// legal-notice pages, what a sitemap lists, and the sitemap lines of robots.txt. No network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/ut_Text.h"
#include "harvest/ut_ContactPages.h"
#include "harvest/ut_RobotsTxt.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ContactPages, TheRuleReadsThePathInEveryMarketsWords) {
    struct TCase {
        const char16_t* Url;
        bool Contact;
    };
    const TCase cases[] = {
        {u"http://www.a.test/contact.htm", true},
        {u"www.a.test/de/Impressum", true},
        {u"https://www.a.test:8080/mentions-legales/", true},
        {u"http://www.a.test/es/aviso-legal.html", true},
        {u"http://www.a.test/it/note-legali", true},
        {u"http://www.a.test/CONTATTI.php", true},
        {u"http://www.a.test/nl/colofon", true},
        {u"http://www.a.test/pl/kontakty", true},
        {u"http://www.a.test/en/imprint", true},
        {u"http://www.a.test/%E8%81%94%E7%B3%BB%E6%88%91%E4%BB%AC.html", true},
        {u"http://www.a.test/\u8054\u7CFB\u6211\u4EEC", true},
        {u"http://www.a.test/%E3%81%8A%E5%95%8F%E3%81%84%E5%90%88%E3%82%8F%E3%81%9B", true},
        // The host, the query and the fragment say nothing of the page.
        {u"http://contact.a.test/", false},
        {u"http://www.a.test/products?tab=contact", false},
        {u"http://www.a.test/#impressum", false},
        {u"http://www.a.test/about-us.html", false},
        {u"http://www.a.test/", false},
        {u"www.a.test", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsContactPage(c.Url), c.Contact) << TextToUtf8(c.Url);
    }
}

// The paths tried are the rule's own pages: a path the rule missed would be fetched and then
// not count as the contact page it is.
TEST(ContactPages, EveryUsualPathIsAContactPage) {
    ASSERT_GE(UsualContactPaths().size(), 15U);
    for (const std::u16string_view path : UsualContactPaths()) {
        EXPECT_TRUE(IsContactPage(u"http://www.a.test" + std::u16string(path))) << TextToUtf8(path);
        EXPECT_TRUE(path.starts_with(u'/'));
    }
}

TEST(ContactPages, ASitemapGivesItsPagesOrTheSitemapsOfAnIndex) {
    const RSitemap pages = ParseSitemap(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
        "<url><loc> http://www.a.test/a?x=1&amp;y=2 </loc><lastmod>2026-01-01</lastmod></url>\n"
        "<url><lastmod>2026-01-01</lastmod><loc><![CDATA[http://www.a.test/impressum]]></loc>"
        "</url>\n"
        "<url><loc></loc></url><image><loc>http://www.a.test/not-a-url-entry</loc></image>\n"
        "</urlset>");
    EXPECT_FALSE(pages.Index);
    EXPECT_THAT(pages.Locations,
                ElementsAre("http://www.a.test/a?x=1&y=2", "http://www.a.test/impressum"));

    const RSitemap index = ParseSitemap(
        "<sm:sitemapindex xmlns:sm=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
        "<sm:sitemap><sm:loc>http://www.a.test/s1.xml</sm:loc></sm:sitemap>"
        "<sm:sitemap><sm:loc>http://www.a.test/s2.xml</sm:loc></sm:sitemap>"
        "</sm:sitemapindex>");
    EXPECT_TRUE(index.Index);
    EXPECT_THAT(index.Locations,
                ElementsAre("http://www.a.test/s1.xml", "http://www.a.test/s2.xml"));
}

TEST(ContactPages, ABrokenOrForeignSitemapGivesWhatItHoldsBeforeTheFault) {
    EXPECT_THAT(ParseSitemap("<urlset><url><loc>http://www.a.test/1</loc></url><url><lo").Locations,
                ElementsAre("http://www.a.test/1"));
    EXPECT_THAT(ParseSitemap("<html><body>Not found</body></html>").Locations, IsEmpty());
    EXPECT_THAT(ParseSitemap("\x1f\x8b\x08 not XML at all").Locations, IsEmpty());
    EXPECT_THAT(ParseSitemap("").Locations, IsEmpty());
}

TEST(ContactPages, ASitemapGivesAtMostItsCapOfEntries) {
    std::string xml = "<urlset>";
    for (size_t i = 0; i < kSitemapMaxEntries + 5; ++i) {
        xml += "<url><loc>http://www.a.test/p" + std::to_string(i) + "</loc></url>";
    }
    const RSitemap sitemap = ParseSitemap(xml + "</urlset>");
    ASSERT_EQ(sitemap.Locations.size(), kSitemapMaxEntries);
    EXPECT_EQ(sitemap.Locations.back(),
              "http://www.a.test/p" + std::to_string(kSitemapMaxEntries - 1));
}

// Sitemap lines stand outside the groups: each counts, whichever group it sits in, and none
// is a rule.
TEST(RobotsTxt, SitemapLinesCountInAnyGroupUpToTheirCap) {
    std::string text =
        "Sitemap: http://www.a.test/first.xml\n"
        "User-agent: other\nDisallow: /\nSITEMAP:   http://www.a.test/second.xml  \n"
        "User-agent: *\nsitemap:\nDisallow: /private/\nSitemap: http://www.a.test/third.xml\n";
    const TRobotsRules rules = TRobotsRules::Parse(text);
    EXPECT_THAT(rules.Sitemaps(),
                ElementsAre("http://www.a.test/first.xml", "http://www.a.test/second.xml",
                            "http://www.a.test/third.xml"));
    EXPECT_EQ(rules.RuleCount(), 1U);
    EXPECT_TRUE(rules.Allowed("/contact"));
    EXPECT_FALSE(rules.Allowed("/private/x"));

    for (size_t i = 0; i < kRobotsMaxSitemaps + 3; ++i) {
        text += "Sitemap: http://www.a.test/s" + std::to_string(i) + ".xml\n";
    }
    EXPECT_EQ(TRobotsRules::Parse(text).Sitemaps().size(), kRobotsMaxSitemaps);
    EXPECT_THAT(TRobotsRules::DisallowAll().Sitemaps(), IsEmpty());
}

}  // namespace
}  // namespace mercaro
