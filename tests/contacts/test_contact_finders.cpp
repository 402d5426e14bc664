// The finders on whole pages: schema.org data (JSON-LD with @graph and arrays, microdata),
// tel: and WhatsApp links, icons and labels, what scripts and styles hold, and the country
// national numbers are read for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contacts/ut_ContactFinders.h"
#include "core/ut_Text.h"

namespace mercaro::contacts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "kind value" of each find, in the order returned.
std::vector<std::string> Finds(std::string_view Html, std::string_view Host = "www.acme.com",
                               std::string SiteCountry = {}) {
    const std::u16string html = Utf8ToText(Html);
    const std::u16string host = Utf8ToText(Host);
    const std::u16string url = u"http://" + host + u"/";
    std::vector<std::string> found;
    for (const RContactFind& find :
         FindPageContacts(
             {.Html = html, .Url = url, .SiteHost = host, .SiteCountry = std::move(SiteCountry)})
             .Finds) {
        found.push_back(std::string(FindKindName(find.Kind)) + " " + TextToUtf8(find.Value));
    }
    return found;
}

TEST(FindPageContacts, JsonLdGraphWithArraysNestedNodesAndItsAddressCountry) {
    // The address says Germany, so the national numbers are German on a .com site; the finds
    // come in the order the data writes them, nested nodes in their place.
    const std::string html = R"(<html><head><script type="application/ld+json">
{"@context":"https://schema.org","@graph":[
  {"@type":"WebSite","url":"https://www.acme.com/"},
  {"@type":["Organization","Corporation"],"name":"Acme GmbH",
   "telephone":["030 12345678","+49 151 23456789"],"faxNumber":"030 12345679",
   "email":"mailto:info@acme.com",
   "address":{"@type":"PostalAddress","addressCountry":"DE","postalCode":"10115"},
   "contactPoint":[{"@type":"ContactPoint","telephone":"0800 1234567","contactType":"sales"}],
   "sameAs":["https://www.linkedin.com/company/acme-gmbh/","https://twitter.com/acmegmbh",
             "https://www.youtube.com/@AcmeGmbH"]}]}
</script></head><body><p>Order 2023-10-05</p></body></html>)";
    EXPECT_THAT(
        Finds(html),
        ElementsAre("phone +493012345678", "phone +4915123456789", "fax +493012345679",
                    "email info@acme.com", "phone +498001234567",
                    "linkedin https://www.linkedin.com/company/acme-gmbh",
                    "x https://x.com/acmegmbh", "youtube https://www.youtube.com/@acmegmbh"));
    const std::u16string page = Utf8ToText(html);
    EXPECT_EQ(
        FindPageContacts({.Html = page, .Url = u"", .SiteHost = u"www.acme.com", .SiteCountry = {}})
            .SchemaCountry,
        "DE");
}

TEST(FindPageContacts, JsonLdOfPeopleAndWritingIsNotTheCompanys) {
    // The reviewer's and the author's profiles are theirs; the publisher is the company.
    const std::string html = R"(<script type="application/ld+json">
{"@type":"Article","author":{"@type":"Person","sameAs":"https://www.facebook.com/jane.doe",
 "telephone":"+49 151 11111111"},
 "publisher":{"@type":"Organization","sameAs":["https://www.facebook.com/acmegmbh"]},
 "review":[{"@type":"Review","author":{"@type":["Person"],"sameAs":"https://x.com/critic"}}]}
</script>)";
    EXPECT_THAT(Finds(html), ElementsAre("facebook https://www.facebook.com/acmegmbh"));
}

TEST(FindPageContacts, LocalBusinessAsATopLevelArrayAndBrokenJsonLd) {
    const std::string html = R"(<script type="application/ld+json">[
  {"@type":"Dentist","telephone":"+33 1 23 45 67 89","sameAs":"https://m.facebook.com/cabinet.dupont/"}]
</script><script type="application/ld+json">{"telephone": "+33 1 23 45 67 80",</script>)";
    EXPECT_THAT(Finds(html), ElementsAre("phone +33123456789",
                                         "facebook https://www.facebook.com/cabinet.dupont"));
}

TEST(FindPageContacts, MicrodataFromContentHrefAndText) {
    const std::string html = R"(<html lang="it"><body>
<div itemscope itemtype="https://schema.org/LocalBusiness">
  <span itemprop="name">Rossi Srl</span>
  <span itemprop="telephone"><b>02</b> 1234 5678</span>
  <meta itemprop="faxNumber" content="02 1234 5679">
  <a itemprop="email" href="mailto:vendite@rossi.it">scrivici</a>
  <link itemprop="sameAs" href="https://www.instagram.com/rossi_srl/">
</div></body></html>)";
    EXPECT_THAT(Finds(html),
                ElementsAre("phone +390212345678", "fax +390212345679", "email vendite@rossi.it",
                            "instagram https://www.instagram.com/rossi_srl"));
}

TEST(FindPageContacts, FooterOfTelLinksWhatsAppButtonsAndSocialIcons) {
    const std::string html = R"(<html lang="en"><body><footer>
<p><i class="fa fa-phone"></i> <a href="tel:+97142345678">+971 4 234 5678</a></p>
<p><i class="fa fa-fax"></i> +971 4 234 5679</p>
<p>Fax: <a href="tel:+97142345670">+971 4 234 5670</a></p>
<a class="btn" href="https://wa.me/971501234567?text=Hello">Chat with us</a>
<a href="https://api.whatsapp.com/send?phone=971501234568">WhatsApp</a>
<a href="https://www.facebook.com/sharer.php?u=https://www.acme.ae/">Share</a>
<a href="https://twitter.com/intent/tweet?url=x">Tweet</a>
<a href="https://www.linkedin.com/shareArticle?url=x">Share</a>
<a href="https://www.facebook.com/acme.ae?utm_source=site"><i class="icon-facebook"></i></a>
<a href="https://www.instagram.com/acme.ae/#"><svg></svg></a>
<a href="https://www.facebook.com/policies/cookies/">Cookies</a>
</footer></body></html>)";
    EXPECT_THAT(Finds(html, "www.acme.ae"),
                ElementsAre("phone +97142345678", "fax +97142345679", "fax +97142345670",
                            "whatsapp +971501234567", "whatsapp +971501234568",
                            "facebook https://www.facebook.com/acme.ae",
                            "instagram https://www.instagram.com/acme.ae"));
}

TEST(FindPageContacts, ScriptsStylesCommentsAndAttributesHoldNoNumbers) {
    const std::string html = R"(<html lang="de"><head>
<script>var tel = "Tel: 030 12345678"; // Fax: 030 12345679</script>
<SCRIPT type="text/javascript">window.x = "Telefon 030 22222222";</SCRIPT>
<style>.tel::before { content: "Tel 030 33333333"; }</style></head><body>
<!-- Tel: 030 44444444 -->
<div data-phone="Tel 030 55555555" title="Tel 030 66666666">Impressum</div>
<p>Telefon: 030 77777777</p></body></html>)";
    EXPECT_THAT(Finds(html), ElementsAre("phone +493077777777"));
}

TEST(FindPageContacts, AFaxIsNeverAPhoneOnItsPage) {
    // The same number as the fax of the page, once a tel: link, once in schema.org data, once
    // behind "Tel/Fax": it is the fax, and no phone.
    const std::string html = R"(<html lang="de-DE"><body>
<script type="application/ld+json">{"@type":"Organization","faxNumber":"030 12345679"}</script>
<p>Tel/Fax: 030 12345670</p>
<p>Zentrale: <a href="tel:03012345679">030 12345679</a></p>
<p>Telefon 030 12345678, Telefax 030 12345679</p></body></html>)";
    EXPECT_THAT(Finds(html, "www.muster.com"),
                ElementsAre("fax +493012345679", "fax +493012345670", "phone +493012345678"));
}

TEST(FindPageContacts, NationalNumbersNeedACountry) {
    const std::string html = "<p>Tel: 030 12345678 / +44 20 7946 0958</p>";
    // No schema address, a .com host, no language: only the international number counts.
    EXPECT_THAT(Finds(html), ElementsAre("phone +442079460958"));
    EXPECT_THAT(Finds(html, "www.muster.de"),
                ElementsAre("phone +493012345678", "phone +442079460958"));
    // Without the site's host, the page's own address tells the ccTLD.
    const std::u16string page = Utf8ToText(html);
    const RContactPage onItsOwn{.Html = page,
                                .Url = u"https://www.muster.de:8443/kontakt",
                                .SiteHost = u"",
                                .SiteCountry = {}};
    EXPECT_THAT(FindPageContacts(onItsOwn).Finds,
                ElementsAre(RContactFind{TFindKind::Phone, u"+493012345678"},
                            RContactFind{TFindKind::Phone, u"+442079460958"}));
    // A country an earlier page's schema.org address named reads them too.
    EXPECT_THAT(Finds(html, "www.acme.com", "DE"),
                ElementsAre("phone +493012345678", "phone +442079460958"));
}

TEST(FindPageContacts, EntitiesAndWideFormsOfNumbers) {
    const std::string html =
        "<html lang=\"zh-CN\"><p>电话&#xFF1A;021&nbsp;5555&#8209;0000</p>"
        "<p>传真：０２１－５５５５ ０００１</p><p>Tel&amp;Fax 021 5555 0002</p></html>";
    EXPECT_THAT(Finds(html, "www.acme.com"),
                ElementsAre("phone +862155550000", "fax +862155550001", "fax +862155550002"));
}

TEST(FindPageContacts, PagesWithoutContacts) {
    for (const char* html : {"", "<", "<html>", "<a href=\"tel:\">x</a>", "<p>Tel:</p>",
                             "<script type=\"application/ld+json\">",
                             "<a href=\"https://wa.me/123\">x</a>", "<!-- Tel: 030 12345678"}) {
        EXPECT_THAT(Finds(html, "www.muster.de"), IsEmpty()) << html;
    }
}

}  // namespace
}  // namespace mercaro::contacts
