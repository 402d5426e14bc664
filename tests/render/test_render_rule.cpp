// Which fetched pages the crawl hands to the browser: the one rule, as a table.
#include <gtest/gtest.h>

#include <string>

#include "render/ut_RenderRule.h"

namespace mercaro::render {
namespace {

// Checks LooksBuiltByScripts against a table of small HTML pages, each paired with whether it
// should go to the browser. Words makes filler text of a chosen length, so the table can put a
// page clearly above or clearly below kLittleVisibleText. A single loop runs the cases and reports
// a wrong answer by the case's name.
std::u16string Words(size_t Count) {
    std::u16string text;
    for (size_t i = 0; i < Count; ++i) {
        text += u"word ";
    }
    return text;
}

TEST(LooksBuiltByScripts, Table) {
    // Sizes follow the threshold, so the table survives a change of it. For a threshold N, N / 4 +
    // 1 words hold more than N letters even after integer division, while N / 8 words stay below N
    // even with their blanks counted.
    const std::u16string enoughText = Words(kLittleVisibleText / 4 + 1);  // 4 letters a word
    const std::u16string littleText = Words(kLittleVisibleText / 8);
    const std::u16string bundle = u"<script src=\"/static/js/main.3f2a.js\"></script>";
    struct RCase {
        const char* Name;
        std::u16string Html;
        bool Render;
    };
    // Cases about a root or a noscript carry enoughText where the text rule must not be what
    // decides.
    const RCase cases[] = {
        {"an empty root", u"<html><body><div id=\"root\"></div></body></html>", true},
        {"an empty app with blanks and attributes", u"<DIV class=x ID='app' data-v>\r\n  </DIV>",
         true},
        {"an empty framework root", u"<div id=\"__next\"></div>" + enoughText, true},
        {"a root that holds the page", u"<div id=\"root\"><h1>Acme</h1></div>", false},
        {"another id that starts like root", u"<div id=\"rooted\"></div>", false},
        {"a noscript asking for JavaScript",
         enoughText + u"<noscript>Please enable JavaScript to use this site.</noscript>", true},
        {"a noscript with a tracking image",
         enoughText + u"<noscript><img src=\"/pixel.gif\"></noscript>", false},
        {"little text and a script bundle", u"<title>Acme</title>" + littleText + bundle, true},
        {"enough text and a script bundle", enoughText + bundle, false},
        {"little text without a script file", littleText + u"<script>var a = 1;</script>", false},
        {"little text that a long inline script does not add to",
         littleText + u"<script>" + Words(400) + u"</script>" + bundle, true},
        {"text in styles and comments is not visible",
         u"<style>" + Words(100) + u"</style><!--" + Words(100) + u"-->" + bundle, true},
        {"a plain short page", u"<p>Call us.</p>", false},
        {"nothing at all", u"", false},
        {"a tag never closed", u"<p>hi <script src=", false},
    };
    for (const RCase& c : cases) {
        EXPECT_EQ(LooksBuiltByScripts(c.Html), c.Render) << c.Name;
    }
}

}  // namespace
}  // namespace mercaro::render
