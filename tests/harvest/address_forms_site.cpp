#include "tests/harvest/address_forms_site.h"

namespace mercaro::testing {

namespace {

constexpr const char* kHead =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

}  // namespace

void AddAddressFormsSite(TTestWeb& Web, const std::string& Host) {
    // The pattern's address, one by character references, and the near-misses: in script
    // and style, a version string, a host without a domain, an image name, a CSS rule, an
    // npm scope, a price and prose.
    Web.AddPage(Host, "/",
                std::string(kHead) +
                    "<style>@media screen { p { margin: 0 } }</style>"
                    "<script>var s = get(at)window.top; var t = \"x&#64;example.com\";</script>"
                    "</head><body><p>Sales: sales@forms.example.com</p>"
                    "<p>Info: info&#64;forms.example.com</p>"
                    "<p><a href=\"contact.html\">Contact</a> <a href=\"team.html\">Team</a></p>"
                    "<p>ntpd 4.2.8p3-RC1@1.3349, ssh user@localhost, <img src=\"logo@2x.png\">,"
                    " npm i @types/node, 5 [at] 9 [dot] 99, visit us at acme dot com</p>"
                    "</body></html>");
    // A mailto: link with percent-encoding, a query and a copy address; the spelled-out
    // and full-width forms; both hex-protected forms; an address split by tags.
    Web.AddPage(Host, "/contact.html",
                std::string(kHead) +
                    "</head><body>"
                    "<a href=\"mailto:hr%40forms.example.com?subject=Job&amp;cc=jobs@forms."
                    "example.com\">HR</a>"
                    "<p>Export: export [at] forms [dot] example [dot] com</p>"
                    "<p>销售：xiaoshou＠forms．example．com，谢谢</p>"
                    "<a href=\"/cdn-cgi/l/email-protection#3c4f494c4c534e487c5a534e514f1259445d51"
                    "4c5059125f5351\">Support</a>"
                    "<p>Press: <span class=\"__cf_email__\" "
                    "data-cfemail=\"9eeeecfbededdef8f1ecf3edb0fbe6fff3eef2fbb0fdf1f3\">"
                    "[email&#160;protected]</span></p>"
                    "<p>Office: office<span>@</span>forms.example.com</p>"
                    "</body></html>");
    Web.AddPage(Host, "/team.html",
                std::string(kHead) +
                    "</head><body>"
                    "<p>Chen: chen(at)forms.example.com</p>"
                    "<p>Li: <em>li.ming</em>@<em>forms.example.com</em></p>"
                    "<p>Wang: &#119;&#97;&#110;&#103;&#64;forms&#46;example&#46;com</p>"
                    "<p>Again: INFO&#64;FORMS.EXAMPLE.COM</p>"
                    "</body></html>");
}

std::vector<std::u16string> AddressFormsSiteEmails() {
    return {// The home page: the pattern's match, then the other forms.
            u"sales@forms.example.com", u"info@forms.example.com",
            // The contact page (taken before the team page): the copy address in the link is
            // the pattern's.
            u"jobs@forms.example.com", u"hr@forms.example.com", u"export@forms.example.com",
            u"xiaoshou@forms.example.com", u"support@forms.example.com", u"press@forms.example.com",
            u"office@forms.example.com",
            // The team page; its last address was found on the home page.
            u"chen@forms.example.com", u"li.ming@forms.example.com", u"wang@forms.example.com"};
}

std::vector<std::u16string> AddressFormsSitePatternEmails() {
    return {u"sales@forms.example.com", u"jobs@forms.example.com"};
}

}  // namespace mercaro::testing
