#include <gtest/gtest.h>

#include "core/ut_Text.h"
#include "plugins/sengine_al/ut_HtmlToText.h"

namespace mercaro::sengine_al {
namespace {

struct THtmlCase {
    const char* Html;
    const char16_t* Text;
};

std::ostream& operator<<(std::ostream& os, const THtmlCase& c) {
    return os << c.Html;
}

class HtmlToTextCase : public ::testing::TestWithParam<THtmlCase> {};

TEST_P(HtmlToTextCase, GivesPlainText) {
    EXPECT_EQ(HtmlToText(Utf8ToText(GetParam().Html)), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    LineBreaks, HtmlToTextCase,
    ::testing::Values(THtmlCase{"a<br>b", u"a\r\nb"}, THtmlCase{"a<BR>b", u"a\r\nb"},
                      THtmlCase{"a<br/>b", u"a\r\nb"}, THtmlCase{"a<Br />b", u"a\r\nb"},
                      THtmlCase{"a<BR />b", u"a\r\nb"}, THtmlCase{"a</p>b", u"a\r\nb"},
                      THtmlCase{"a</P>b", u"a\r\nb"}, THtmlCase{"a</div>b", u"a\r\nb"},
                      THtmlCase{"a</DIV>b", u"a\r\nb"}, THtmlCase{"a</HEAD>b", u"a\r\nb"},
                      // Not one of the written forms: an ordinary tag that goes away.
                      THtmlCase{"a<br  />b", u"ab"}, THtmlCase{"a<p>b", u"ab"},
                      THtmlCase{"a</pre>b", u"ab"}, THtmlCase{"a<div>b", u"ab"},
                      THtmlCase{"a</header>b", u"ab"}));

INSTANTIATE_TEST_SUITE_P(
    Tags, HtmlToTextCase,
    ::testing::Values(THtmlCase{"<h3><a href=\"x\">Title</a></h3>", u"Title"},
                      THtmlCase{"<B>bold</B> and <i>italic</i>", u"bold and italic"},
                      THtmlCase{"<a\nhref=\"x\"\n>spans lines</a>", u"spans lines"},
                      // Shortest tag: the text between two tags survives.
                      THtmlCase{"<b>x</b> > <i>y</i>", u"x > y"}, THtmlCase{"1 < 2", u"1 < 2"},
                      THtmlCase{"a < b > c", u"a  c"},
                      THtmlCase{"  untrimmed \r\n", u"  untrimmed \r\n"}, THtmlCase{"", u""}));

INSTANTIATE_TEST_SUITE_P(
    Entities, HtmlToTextCase,
    ::testing::Values(THtmlCase{"a&nbsp;b", u"a b"}, THtmlCase{"a&NBSP;b", u"a b"},
                      THtmlCase{"&ldquo;q&rdquo;", u"\u201Cq\u201D"},
                      THtmlCase{"&LSQUO;q&Rsquo;", u"\u2018q\u2019"},
                      THtmlCase{"a&mdash;b&middot;c&hellip;", u"a\u2014b\u00B7c\u2026"},
                      THtmlCase{"A&amp;B", u"A&B"}, THtmlCase{"A&AMP;B", u"A&B"},
                      THtmlCase{"1&ndash;2", u"1-2"}, THtmlCase{"a&#160;b", u"ab"},
                      // "&amp;" is replaced after "&nbsp;" but before "&ndash;" and "&#160;".
                      THtmlCase{"&amp;nbsp;", u"&nbsp;"}, THtmlCase{"&amp;ndash;", u"-"},
                      THtmlCase{"&amp;#160;", u""},
                      // Inserted text is not searched again.
                      THtmlCase{"&amp;amp;", u"&amp;"},
                      THtmlCase{"&amp;amp;ndash;", u"&amp;ndash;"},
                      THtmlCase{"&AMP;NDASH;x&Amp;#160;y", u"-xy"},
                      THtmlCase{"&amp;&nbsp;&&amp;mdash;&amp;", u"& &&mdash;&"},
                      THtmlCase{"&nbsp&nbsp;&#160&#160;;", u"&nbsp &#160;"},
                      // Tags go first, so an entity split by a tag is joined up again.
                      THtmlCase{"&am<b></b>p;", u"&"},
                      // Entities outside the list stay.
                      THtmlCase{"&copy; &lt;x&gt; &#8211; &nbsp",
                                u"&copy; &lt;x&gt; &#8211; &nbsp"}));

}  // namespace
}  // namespace mercaro::sengine_al
