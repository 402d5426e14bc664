// The pages a company writes its contacts on when its links do not lead there: a contact or
// legal-notice page listed only in the site's sitemap, or found only at one of the paths
// such pages usually have in the languages of the markets. What counts as such a page is
// decided here alone (IsContactPage), for the crawl and for anyone who asks.
// Text in, answers out: no network, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

// Bytes of one sitemap file that are read; a larger file is read as far as that.
inline constexpr int64_t kSitemapMaxSize = int64_t{4} * 1024 * 1024;
// Addresses taken from one sitemap file (the first ones), and sitemap files of an index
// followed (its first ones, one level: an index named by an index is not read).
inline constexpr size_t kSitemapMaxEntries = 10000;
inline constexpr size_t kSitemapMaxChildren = 4;
// Contact and legal-notice pages of a sitemap that the crawl fetches.
inline constexpr size_t kSitemapMaxContactPages = 3;

// True when the path of Url (percent escapes decoded, any letter case) names a contact or
// legal-notice page: "/contact-us.html", "/de/impressum", "/mentions-legales/",
// "/%E8%81%94%E7%B3%BB%E6%88%91%E4%BB%AC". The host and the query do not count.
bool IsContactPage(std::u16string_view Url);

// The paths tried under a site's root when neither its links nor its sitemap show such a
// page, in the order tried; the downloader percent-encodes them as UTF-8.
std::span<const std::u16string_view> UsualContactPaths();

// What one sitemap file lists: the addresses of its pages ("urlset") or, for an index
// ("sitemapindex"), of further sitemaps; each "loc" as written, blanks trimmed, at most
// kSitemapMaxEntries. A file that is not XML, or is cut off, gives what it holds before the
// fault.
struct RSitemap {
    bool Index = false;
    std::vector<std::string> Locations;
};
RSitemap ParseSitemap(std::string_view Xml);

}  // namespace mercaro
