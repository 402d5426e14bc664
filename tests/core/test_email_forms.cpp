// The address forms beside the pattern: for every form a table of what it must find and of
// the near-misses that must give nothing, then the one scan of a page in both modes.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/ut_EmailForms.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

using Addresses = std::vector<std::u16string>;

struct TCase {
    std::u16string_view Html;
    Addresses Expected;  // empty: a near-miss
};

std::string Shown(std::u16string_view Text) {
    return TextToUtf8(Text);
}

// Every case gives exactly its addresses, each found as Form.
void ExpectFinds(const std::vector<TCase>& Cases, TEmailForm Form) {
    for (const TCase& c : Cases) {
        const std::vector<REmailFormFind> finds = FindEmailForms(c.Html);
        Addresses found;
        for (const REmailFormFind& find : finds) {
            found.push_back(find.Address);
            EXPECT_EQ(find.Form, Form) << Shown(c.Html) << " gave " << Shown(find.Address);
        }
        EXPECT_EQ(found, c.Expected) << Shown(c.Html);
    }
}

// Near-misses that every form must leave alone: none of them is an address a person wrote.
const std::vector<TCase> kCommonNearMisses = {
    {u"ntpd 4.2.8p3-RC1@1.3349 released", {}},
    {u"ssh user@localhost", {}},
    {u"<img src=\"logo@2x.png\" srcset=\"logo@3x.jpg 3x\">", {}},
    {u"<style>@media screen and (max-width: 600px) { a { color: red } }</style>", {}},
    {u"npm install --save-dev @types/node", {}},
    {u"5 [at] 9 [dot] 99", {}},
    {u"visit us at acme dot com", {}},
    {u"plain sales@example.com is the pattern's", {}},
};

TEST(EmailForms, CommonNearMissesGiveNothing) {
    ExpectFinds(kCommonNearMisses, TEmailForm::CharRef);
}

TEST(EmailForms, CharacterReferences) {
    ExpectFinds(
        {
            {u"info&#64;example.com", {u"info@example.com"}},
            {u"info&#064;example.com", {u"info@example.com"}},
            {u"info&#x40;example.com", {u"info@example.com"}},
            {u"info&#X40;example.org", {u"info@example.org"}},
            {u"info&commat;example&period;com", {u"info@example.com"}},
            {u"sales@example&#46;co&#x2e;uk", {u"sales@example.co.uk"}},
            {u"first&#46;last&#x40;mail.example.net", {u"first.last@mail.example.net"}},
            // Every character encoded.
            {u"&#105;&#110;&#102;&#111;&#64;&#101;&#120;&#97;&#109;&#112;&#108;&#101;&#46;&#99;"
             u"&#111;&#109;",
             {u"info@example.com"}},
            {u"<p>E-mail：john_smith&#64;example.de，电话</p>", {u"john_smith@example.de"}},
            {u"a&#64;example.com b&#64;example.com A&#64;EXAMPLE.COM",
             {u"a@example.com", u"b@example.com"}},
            // A tag after a label ends the address: the next link's text is not more of it.
            {u"<a>info&#64;example.net</a><a>work</a>", {u"info@example.net"}},
            // Near-misses.
            {u"4.2.8p3-RC1&#64;1.3349", {}},
            {u"user&#64;localhost", {}},
            {u"logo&#64;2x.png", {}},
            {u"&#64;media print", {}},
            {u"&#64;types/node", {}},
            {u"info&#64example.com", {}},       // no ";": not a reference
            {u"info&amp;#64;example.com", {}},  // the text "&#64;" written out
            {u"info.&#64;example.com", {}},
            {u"info&#64;.example.com", {}},
            {u"info&#64;example..com", {}},
            {u"info&#64;example&#46;&#46;com", {}},
            {u"info&#64;example.c", {}},
            {u"&#64;example.com", {}},
            {u"info&#65;example.com", {}},  // "A", not "@"
        },
        TEmailForm::CharRef);
}

TEST(EmailForms, MailtoLinks) {
    ExpectFinds(
        {
            {u"<a href=\"mailto:info%40example.com\">write</a>", {u"info@example.com"}},
            {u"<a href='MAILTO:%69%6E%66%6F%40example.com'>x</a>", {u"info@example.com"}},
            {u"<a href=\"mailto:sales@example.com?subject=Price%20list&amp;body=Hi\">",
             {u"sales@example.com"}},
            {u"<a href=\"mailto:a%40example.com%2C%20b%40example.org;c@example.net\">",
             {u"a@example.com", u"b@example.org", u"c@example.net"}},
            {u"<a href=\"mailto:a@example.com?cc=c@example.net&amp;BCC=d%40example.biz\">",
             {u"a@example.com", u"c@example.net", u"d@example.biz"}},
            {u"<a href=\"mailto:?to=a%40example.com&cc=b%40example.com\">",
             {u"a@example.com", u"b@example.com"}},
            {u"<a href=\"mailto:John%20Doe%20%3Cjohn@example.com%3E\">", {u"john@example.com"}},
            {u"<a href=\"mailto:info&#64;example.com\">", {u"info@example.com"}},
            {u"write to mailto:info%40example.com today", {u"info@example.com"}},
            // Near-misses.
            // Written without escapes or references, a link's addresses are the pattern's.
            {u"<a href=\"mailto:a@example.com,b@example.org?cc=c@example.net\">", {}},
            // A reference right after the link is no part of it.
            {u"<a href=\"mailto:a@example.com\">&amp;</a>", {}},
            {u"<a href=\"mailto:user@localhost\">", {}},
            {u"<a href=\"mailto:logo%402x.png\">", {}},
            {u"<a href=\"mailto:info%40example\">", {}},
            {u"<a href=\"mailto:%40example.com\">", {}},
            {u"<a href=\"mailto:?subject=Re%3A%20a%40example.com\">", {}},  // no recipient
            {u"<a href=\"mailto:info%40example.com%2e\">", {}},
            {u"<a href=\"xmailto:info%40example.com\">", {}},
        },
        TEmailForm::Mailto);
}

TEST(EmailForms, SpelledOutAndFullWidth) {
    ExpectFinds(
        {
            {u"info [at] example [dot] com", {u"info@example.com"}},
            {u"info[at]example[dot]com", {u"info@example.com"}},
            {u"info(at)example.com", {u"info@example.com"}},
            {u"info {at} example {dot} co {dot} uk", {u"info@example.co.uk"}},
            {u"INFO [AT] EXAMPLE [DOT] COM", {u"INFO@EXAMPLE.COM"}},
            {u"Mail: john [dot] smith (At) example (Dot) org.", {u"john.smith@example.org"}},
            {u"info [ at ] example [ dot ] com", {u"info@example.com"}},
            {u"info&nbsp;[at]&nbsp;example&nbsp;[dot]&nbsp;com", {u"info@example.com"}},
            {u"info@example [dot] com", {u"info@example.com"}},
            {u"Contact us [at] example [dot] com", {u"us@example.com"}},
            {u"sales（at）example．com", {u"sales@example.com"}},
            {u"联系：sales＠example．cn，谢谢", {u"sales@example.cn"}},
            {u"邮箱 sales ＠ example.com.cn", {u"sales@example.com.cn"}},
            {u"sales［at］example.com.cn", {u"sales@example.com.cn"}},
            // Near-misses.
            {u"销售（AT）factory（dot）com", {}},  // a local part of Chinese characters
            {u"visit us at acme dot com", {}},
            {u"Contact us at info dot example dot com", {}},
            {u"5 [at] 9 [dot] 99", {}},
            {u"dinner (at) 19 (dot) 30", {}},
            {u"user [at] localhost", {}},
            {u"price (at) 9.99", {}},
            {u"info [at] example", {}},
            {u"logo [at] 2x [dot] png", {}},
            {u"meet [at] noon", {}},
            {u"list[at].length", {}},
            {u"info (at) example dot com", {}},
            {u"info [dot] [at] example.com", {}},
            {u"info [at] example [dot] [dot] com", {}},
            {u"info [att] example.com", {}},
            {u"info (at] example.com", {}},
            {u"info [at]] example.com", {}},
            {u"<script>var s = get(at)window.top;</script>", {}},
            {u"<STYLE>a{at}b.com</STYLE>", {}},
        },
        TEmailForm::Spelled);
}

// Hex vectors made outside this code (key first, each further byte XOR the key); the scheme
// as described at https://luyuhuang.tech/2022/03/03/jekyll-email-protection.html and in
// https://xvezda.com/analyzing-cloudflare-email-protection-algorithm.html (email-decode.js:
// key = first byte, every following hex pair XOR key, then UTF-8; the link's text is what
// followed "mailto:").
TEST(EmailForms, HexProtectedAddresses) {
    ExpectFinds(
        {
            {u"<span class=\"__cf_email__\" "
             u"data-cfemail=\"5a293b363f291a3f223b372a363f74393537\">[email&#160;protected]</span>",
             {u"sales@example.com"}},
            {u"<a "
             u"href=\"/cdn-cgi/l/"
             u"email-protection#c3b0b6b3b3acb1b783a6bba2aeb3afa6eda0acaeeda0ad\">",
             {u"support@example.com.cn"}},
            // The link keeps the query of the mailto: link it replaced.
            {u"<a "
             u"href=\"/cdn-cgi/l/email-protection#234a4d454c63465b424e534f460d4c51441c50564149464"
             u"0571e72564c5746061113534f46425046\">",
             {u"info@example.org"}},
            // Both forms of one address give it once.
            {u"<a href=\"/cdn-cgi/l/email-protection#5a293b363f291a3f223b372a363f74393537\"><span "
             u"data-cfemail=\"5a293b363f291a3f223b372a363f74393537\">x</span></a>",
             {u"sales@example.com"}},
            // Near-misses.
            {u"<span data-cfemail=\"4134322433012d2e22202d292e3235\">", {}},       // user@localhost
            {u"<span data-cfemail=\"177b78707857256f39677970\">", {}},             // logo@2x.png
            {u"<span data-cfemail=\"11787f777e517370753f3f727e7c\">", {}},         // info@bad..com
            {u"<span data-cfemail=\"5a293b363f291a3f223b372a363f7439353\">", {}},  // odd length
            {u"<span data-cfemail=\"5a\">", {}},
            {u"<span data-cfemail=\"\">", {}},
            {u"<a href=\"/l/protection#5a293b363f291a3f223b372a363f74393537\">", {}},
        },
        TEmailForm::CfEmail);
}

TEST(EmailForms, AddressesSplitByTags) {
    ExpectFinds(
        {
            {u"info<span>@</span>example.com", {u"info@example.com"}},
            {u"<span>info</span><span>@</span><span>example.com</span>", {u"info@example.com"}},
            {u"info<!-- x -->@<!-- y -->example<b>.</b>com", {u"info@example.com"}},
            {u"sales@<b></b>example.com", {u"sales@example.com"}},
            {u"<b>info</b>@example<span class=\"d\">.com</span> more", {u"info@example.com"}},
            {u"<p>Mail: <em>john.smith</em>@<em>example.co.uk</em></p>",
             {u"john.smith@example.co.uk"}},
            // Near-misses.
            {u"<b>Contact</b>info@example.com", {}},  // the pattern's own match, not more
            {u"<td>info</td><td>@</td><td>example.com</td>", {}},
            {u"info<br>@example.com", {}},
            {u"info<div>@</div>example.com", {}},
            {u"info<span>@</span>localhost", {}},
            {u"logo<span>@</span>2x.png", {}},
            {u"<span>@</span>media", {}},
            {u"info<bx>@</bx>example.com", {}},
            {u"info<span>@</span>example<span>..</span>com", {}},
        },
        TEmailForm::SplitByTags);
}

TEST(EmailForms, FindsInPageOrderEachOnce) {
    const std::u16string page =
        u"<p>b&#64;example.com</p><a href=\"mailto:a%40example.com\">a</a>"
        u"<p>c [at] example [dot] com, again B&#64;EXAMPLE.COM</p>"
        u"<span data-cfemail=\"5a293b363f291a3f223b372a363f74393537\"></span>";
    Addresses found;
    std::vector<TEmailForm> forms;
    size_t lastPos = 0;
    for (const REmailFormFind& find : FindEmailForms(page)) {
        found.push_back(find.Address);
        forms.push_back(find.Form);
        EXPECT_GE(find.Pos, lastPos);
        lastPos = find.Pos;
    }
    EXPECT_EQ(found, (Addresses{u"b@example.com", u"a@example.com", u"c@example.com",
                                u"sales@example.com"}));
    EXPECT_EQ(forms, (std::vector<TEmailForm>{TEmailForm::CharRef, TEmailForm::Mailto,
                                              TEmailForm::Spelled, TEmailForm::CfEmail}));
}

TEST(EmailForms, LongSidesAndRunsStayBounded) {
    // A side longer than any address kept is no address, and a page of brackets or
    // references is read once.
    const std::u16string longLocal = std::u16string(300, u'k') + u"&#64;example.com";
    EXPECT_TRUE(FindEmailForms(longLocal).empty());
    const std::u16string longDomain = u"k&#64;" + std::u16string(300, u'd') + u".com";
    EXPECT_TRUE(FindEmailForms(longDomain).empty());
    std::u16string brackets;
    for (int i = 0; i < 20000; ++i) {
        brackets += u"a[at]";
    }
    EXPECT_TRUE(FindEmailForms(brackets).empty());
    const std::u16string blanks(100000, u' ');
    EXPECT_TRUE(FindEmailForms(u"x" + blanks + u"a@example.com" + blanks + u"y").empty());
    EXPECT_TRUE(FindEmailForms(u"&#").empty());
    EXPECT_TRUE(FindEmailForms(u"mailto:").empty());
    EXPECT_TRUE(FindEmailForms(u"x[at").empty());
    EXPECT_TRUE(FindEmailForms(u"<span").empty());
}

// A page of finds with few or no tags: the elements a find might stand in are looked for
// from where the last look ended, so the page is read through for them once, not once per
// find. Script and style still hide what they hold wherever they stand.
TEST(EmailForms, ThePageIsLookedThroughForElementsOnce) {
    const std::u16string find = u"a&#64;bb.com ";
    for (const std::u16string_view tail : {u"", u" <b>x</b>", u"<script>c&#64;dd.com</script>"}) {
        std::u16string page;
        for (int i = 0; i < 4000; ++i) {
            page += find;
        }
        page += tail;
        REmailFormsWork work;
        const std::vector<REmailFormFind> finds = FindEmailForms(page, work);
        ASSERT_EQ(finds.size(), 1u) << "each address once";
        EXPECT_EQ(finds[0].Address, u"a@bb.com");
        EXPECT_LE(work.ElementUnits, page.size()) << Shown(tail);
    }
    const std::u16string hidden = u"<style>x</style>a&#64;bb.com <script>c&#64;dd.com</script>";
    const std::vector<REmailFormFind> finds = FindEmailForms(hidden + hidden);
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].Address, u"a@bb.com");
}

// Random pages of finds among script and style elements, their look-alikes and other tags:
// a find is kept exactly when it stands outside script and style, wherever the tags fall
// between the finds.
TEST(EmailForms, FindsInScriptAndStyleAreLeftOutOnRandomPages) {
    enum class TOpen { None, Script, Style };
    const std::u16string_view tags[] = {u"<script>", u"</script>", u"<style>",   u"</style>",
                                        u"<b>x</b>", u"<scripts>", u"<STYLE a>", u"text "};
    std::mt19937 random(29);
    for (int page = 0; page < 500; ++page) {
        std::u16string html;
        Addresses expected;
        TOpen open = TOpen::None;
        for (int part = 0; part < 40; ++part) {
            const size_t pick = random() % (std::size(tags) + 2);
            if (pick >= std::size(tags)) {
                const std::u16string n = Utf8ToText(std::to_string(part));
                html += u" a" + n + u"&#64;bb.com ";
                if (open == TOpen::None) {
                    expected.push_back(u"a" + n + u"@bb.com");
                }
                continue;
            }
            const std::u16string_view tag = tags[pick];
            html += tag;
            if (open == TOpen::None &&
                (tag == u"<script>" || tag == u"<style>" || tag == u"<STYLE a>")) {
                open = tag == u"<script>" ? TOpen::Script : TOpen::Style;
            } else if ((open == TOpen::Script && tag == u"</script>") ||
                       (open == TOpen::Style && tag == u"</style>")) {
                open = TOpen::None;
            }
        }
        Addresses found;
        for (const REmailFormFind& find : FindEmailForms(html)) {
            found.push_back(find.Address);
        }
        ASSERT_EQ(found, expected) << Shown(html);
    }
}

// The pass looks at thirty-two units at a time, each with its neighbours, and at the first
// unit and the last ones one by one: a form is found wherever it stands in a block or across
// two, before short and long rests of the page, after text with and without look-alikes of the
// characters that begin forms (and of their neighbours: "o:", "l=", "n#", "&x", "(b").
TEST(EmailForms, FindsAFormAtEveryOffset) {
    const std::u16string_view snippets[] = {
        u" info&#64;example.com ",
        u" info&commat;example.com ",
        u" info(at)example.com ",
        u" info{at}example.com ",
        u" info[AT]example.com ",
        u" sales＠example．com ",
        u" sales（at）example.com ",
        u" <a href=\"mailto:info%40example.com\">",
        u" info [at] example.com",
        u" info<span>@</span>example.com ",
        u" first.last-name_0123456789<span>@</span>example.com ",
        u" <span data-cfemail=\"5a293b363f291a3f223b372a363f74393537\">x</span>",
        u" <a href=\"/cdn-cgi/l/email-protection#5a293b363f291a3f223b372a363f74393537\">x</a>"};
    for (const std::u16string_view filler : {u"x", u"$%'-;", u"中，", u"o:l=n#&x(b"}) {
        for (size_t offset = 0; offset < 80; ++offset) {
            for (const size_t rest : {offset % 17, 40 + offset % 17}) {
                for (const std::u16string_view snippet : snippets) {
                    std::u16string page;
                    while (page.size() < offset) {
                        page += filler;
                    }
                    page.resize(offset);
                    page += snippet;
                    page += u" " + std::u16string(rest, u'y');
                    const std::vector<REmailFormFind> finds = FindEmailForms(page);
                    ASSERT_EQ(finds.size(), 1u) << Shown(page);
                    EXPECT_EQ(AsciiLowerCase(finds[0].Address).substr(finds[0].Address.find(u'@')),
                              u"@example.com")
                        << Shown(page);
                }
            }
        }
    }
}

// ---- the one scan of a page --------------------------------------------------------------

Addresses PageEmails(std::u16string_view Html, TEmailForms Forms) {
    Addresses out;
    ForEachPageEmail(Html, Forms, [&](std::u16string_view candidate) {
        out.emplace_back(candidate);
        return true;
    });
    return out;
}

TEST(EmailForms, PageScanGivesThePatternsMatchesFirstThenTheForms) {
    const std::u16string page =
        u"info&#64;example.com first, then sales@example.com and logo@2x.png, "
        u"<a href=\"mailto:sales@example.com\">x</a> and hr [at] example [dot] com";
    EXPECT_EQ(PageEmails(page, TEmailForms::PatternOnly),
              (Addresses{u"sales@example.com", u"logo@2x.png", u"sales@example.com"}));
    EXPECT_EQ(PageEmails(page, TEmailForms::All),
              (Addresses{u"sales@example.com", u"logo@2x.png", u"sales@example.com",
                         u"info@example.com", u"hr@example.com"}));
}

TEST(EmailForms, PageScanStopsWhenAsked) {
    const std::u16string page = u"a@example.com b&#64;example.com c&#64;example.com";
    for (const size_t stopAfter : {1u, 2u}) {
        size_t seen = 0;
        ForEachPageEmail(page, TEmailForms::All,
                         [&](std::u16string_view) { return ++seen < stopAfter; });
        EXPECT_EQ(seen, stopAfter);
    }
}

}  // namespace
}  // namespace mercaro
