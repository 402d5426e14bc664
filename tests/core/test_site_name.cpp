/*
 * Checks how a company's name is taken from the markup of its home page, and how a bare title is
 * reduced to a name. The first table sends whole pages through SiteNameOf and fixes the order of
 * the sources: og:site_name, then a JSON-LD organisation, then the title. The second gives titles
 * alone to SiteNameOfTitle and covers the separators and filler words in detail. An empty text is
 * the answer when nothing usable is found.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ut_SiteName.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

// A blank or broken source is no error; the next one is tried. References are decoded before the
// title is cut: in the Ash's Bakery case &#x2013; becomes an en dash between blanks, which then
// ends the name. Runs of blanks and line breaks inside a name shrink to one blank.
TEST(SiteName, TheHomePageNamesItsSite) {
    const struct {
        const char* Name;
        std::u16string Page;
        std::u16string Expected;
    } cases[] = {
        {"og:site_name before everything",
         u"<html><head><title>Valves - Oak</title>"
         u"<script type=\"application/ld+json\">{\"@type\":\"Organization\",\"name\":\"Oak "
         u"Ld\"}</script><META Property='og:site_name' CONTENT='Oak Valves &amp; Co.'>",
         u"Oak Valves & Co."},
        {"og:site_name given as name=, unquoted", u"<meta name=og:site_name content=Pinecraft>",
         u"Pinecraft"},
        {"an empty og:site_name gives way",
         u"<meta property=\"og:site_name\" content=\"  \"><title>Elm Tools | Saws</title>",
         u"Elm Tools"},
        {"JSON-LD Organization",
         u"<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
         u"\"@type\":\"Organization\",\"name\":\"Birch  Lighting\\nLtd\"}</script>",
         u"Birch Lighting Ltd"},
        {"JSON-LD LocalBusiness in an @graph, after a WebPage",
         u"<script type='application/ld+json'>{\"@graph\":[{\"@type\":\"WebPage\",\"name\":"
         u"\"Home\"},{\"@type\":[\"Thing\",\"LocalBusiness\"],\"name\":\"深圳光明电器\"}]}"
         u"</script><title>x</title>",
         u"深圳光明电器"},
        {"JSON-LD in a list, type as a schema.org address",
         u"<script type=\"application/ld+json\">[{\"@type\":\"https://schema.org/Corporation\","
         u"\"name\":\"Cedar AG\"}]</script>",
         u"Cedar AG"},
        {"broken JSON-LD falls back to the title",
         u"<script type=\"application/ld+json\">{\"@type\":\"Organization\",</script>"
         u"<title>Fir Pumps — Home</title>",
         u"Fir Pumps"},
        {"a WebSite's name is not the company's",
         u"<script type=\"application/ld+json\">{\"@type\":\"WebSite\",\"name\":\"Search\"}"
         u"</script><title>Maple Inc</title>",
         u"Maple Inc"},
        {"a title tag with attributes and references",
         u"<title lang=\"en\">\n  Ash&#39;s  Bakery &#x2013; bread\n</title>", u"Ash's Bakery"},
        {"<titles> is not a title", u"<titles>Not this</titles>", u""},
        {"nothing named", u"<html><body>hello</body></html>", u""},
        {"an unclosed title names nothing", u"<title>Oak", u""},
    };
    for (const auto& c : cases) {
        // Both sides are turned into UTF-8 so that a failure prints readable text.
        EXPECT_EQ(TextToUtf8(SiteNameOf(c.Page)), TextToUtf8(c.Expected)) << c.Name;
    }
}

// The first piece that is neither blank nor a filler word wins: "Home - Oak Valves" skips Home,
// and the title Home alone leaves nothing. The full-width bar and the underscore separate even
// without blanks around them, unlike the hyphen.
TEST(SiteName, ATitleIsCutAtItsSeparators) {
    const struct {
        std::u16string Title;
        std::u16string Expected;
    } cases[] = {
        {u"Oak Valves | Ball valves for industry", u"Oak Valves"},
        {u"Home - Oak Valves", u"Oak Valves"},
        {u"Oak Valves \u2013 Since 1962", u"Oak Valves"},
        {u"Welcome \u2014 Oak Valves \u2014 Valves", u"Oak Valves"},
        {u"首页\uFF5C深圳光明电器有限公司", u"深圳光明电器有限公司"},
        {u"光明电器_官网", u"光明电器"},
        // A hyphen inside a word, or a dash without blanks around it, is part of the name.
        {u"Rolls-Royce Power", u"Rolls-Royce Power"},
        {u"Oak-Valves-Corp", u"Oak-Valves-Corp"},
        {u" | Oak", u"Oak"},
        {u"Home", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToUtf8(SiteNameOfTitle(c.Title)), TextToUtf8(c.Expected))
            << TextToUtf8(c.Title);
    }
}

}  // namespace
}  // namespace mercaro
