#include "harvest/ut_ContactPages.h"

#include <pugixml.hpp>

#include <array>

#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

// The words of a contact or legal-notice page's path, lower case. Each stands for its
// longer forms too: "contact" for contact-us and contacto, "kontakt" for kontakty, "legal"
// for legal-notice, mentions-legales, aviso-legal and note-legali.
constexpr std::array<std::u16string_view, 10> kContactWords = {
    u"contact",
    u"kontakt",
    u"contatt",
    u"impressum",
    u"imprint",
    u"legal",
    u"colofon",
    u"\u8054\u7CFB",                    // 联系
    u"\u554F\u3044\u5408\u308F\u305B",  // 問い合わせ
    u"\u554F\u5408\u305B"};             // 問合せ

constexpr std::array<std::u16string_view, 15> kUsualPaths = {
    u"/contact",
    u"/contact-us",
    u"/kontakt",
    u"/impressum",
    u"/legal",
    u"/legal-notice",
    u"/mentions-legales",
    u"/aviso-legal",
    u"/contacto",
    u"/contatti",
    u"/note-legali",
    u"/colofon",
    u"/kontakty",
    u"/\u8054\u7CFB\u6211\u4EEC",               // 联系我们
    u"/\u304A\u554F\u3044\u5408\u308F\u305B"};  // お問い合わせ

// The path of an absolute or scheme-less address, without query and fragment.
std::u16string_view PathOf(std::u16string_view Url) {
    const size_t scheme = Url.find(u"://");
    const size_t host = scheme == std::u16string_view::npos ? 0 : scheme + 3;
    const size_t path = Url.find_first_of(u"/?#", host);
    if (path == std::u16string_view::npos || Url[path] != u'/') {
        return {};
    }
    const std::u16string_view rest = Url.substr(path);
    return rest.substr(0, rest.find_first_of(u"?#"));
}

// "sm:loc" and "loc" alike: sitemaps are read by their local names.
std::string_view LocalName(const pugi::xml_node& Node) {
    const std::string_view name = Node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

bool IsContactPage(std::u16string_view Url) {
    const std::u16string path = AsciiLowerCase(PercentDecode(PathOf(Url)));
    for (const std::u16string_view word : kContactWords) {
        if (path.find(word) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

std::span<const std::u16string_view> UsualContactPaths() {
    return kUsualPaths;
}

RSitemap ParseSitemap(std::string_view Xml) {
    RSitemap sitemap;
    pugi::xml_document document;
    // A file that breaks off still holds the entries before the break: pugixml keeps the
    // nodes it read before the fault.
    (void)document.load_buffer(Xml.data(), Xml.size(), pugi::parse_default, pugi::encoding_utf8);
    const pugi::xml_node root = document.document_element();
    const std::string_view rootName = LocalName(root);
    sitemap.Index = rootName == "sitemapindex";
    if (!sitemap.Index && rootName != "urlset") {
        return sitemap;
    }
    const std::string_view entryName = sitemap.Index ? "sitemap" : "url";
    for (const pugi::xml_node entry : root.children()) {
        if (sitemap.Locations.size() >= kSitemapMaxEntries) {
            break;
        }
        if (LocalName(entry) != entryName) {
            continue;
        }
        for (const pugi::xml_node field : entry.children()) {
            if (LocalName(field) == "loc") {
                const std::string_view loc = TrimAscii(field.child_value());
                if (!loc.empty()) {
                    sitemap.Locations.emplace_back(loc);
                }
                break;
            }
        }
    }
    return sitemap;
}

}  // namespace mercaro
