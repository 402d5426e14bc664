// The name a company's site gives itself on its home page, for the company cell of a row that
// has only a search hit's title ("Ball valves for industry - Oak Valves Corp, since 1962").
//
// In this order, the first that names something:
//   1. <meta property="og:site_name" content="...">, the name a site gives the pages it shares;
//   2. the "name" of a schema.org Organization or LocalBusiness (or one of their common kinds)
//      in a JSON-LD script, at its top, in a list or in an "@graph";
//   3. the page's <title>, cut at its separators (" | ", " - ", " – ", " — ", "｜", "_"): the
//      first piece that is not a page word such as "Home" or "首页".
// Character references are decoded and runs of blanks fold into one. A page that names nothing
// gives the empty text.
#pragma once

#include <string>
#include <string_view>

namespace mercaro {

// Pages are read as far as this; a home page names itself in its head.
inline constexpr size_t kSiteNameReadLimit = size_t{512} * 1024;

std::u16string SiteNameOf(std::u16string_view HomePage);

// Step 3 alone: the site's name in a page title.
std::u16string SiteNameOfTitle(std::u16string_view Title);

}  // namespace mercaro
