// The sites a harvest starts from, read from what users have at hand: a plain list of
// addresses (one per line, or "company<TAB>address"), the tables of `mercaro search` (printed
// or written with -o), and the desktop's website exports ("导出到文件", UTF-16 with its
// byte-order mark; "只导出网址", UTF-8 with a header). Header lines are recognised by their
// captions and skipped, the address column found by its caption. Sites that are one site
// spelled differently (scheme left out or in capitals, host in capitals, the default port,
// a trailing slash) are merged before the crawl, the first spelling kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

struct RSiteEntry {
    std::u16string Company;
    std::u16string Website;  // as written in the input
    int32_t Line = 0;        // the input's line number, from 1
};

struct RSiteList {
    std::vector<RSiteEntry> Sites;
    size_t Merged = 0;         // lines dropped as another spelling of a site already listed
    bool HeaderFound = false;  // the first line was a header and named the address column
};

// The input's text: UTF-16 (little- or big-endian) when it starts with that byte-order mark,
// else UTF-8 (a UTF-8 byte-order mark is dropped).
std::u16string DecodeSiteListBytes(std::string_view Bytes);

// Why the input cannot be read as text, in words for the user ("a workbook (xlsx or another
// zip file)", "a binary file"); empty when it can. A UTF-16 input is text by its byte-order
// mark; any other input with a NUL byte in its first 4 KiB is not.
std::string BinarySiteListKind(std::string_view Bytes);

// The sites of the input, blank lines skipped; a line with a company and no site is kept (as
// a row that cannot be crawled) and never merged.
RSiteList ReadSiteList(std::string_view Bytes);

// The form under which spellings of one site compare equal: scheme (http when none is
// written) and host in lower case, the scheme's default port and a bare "/" path dropped,
// the rest (path, query) as written.
std::u16string SiteKey(std::u16string_view Address);

}  // namespace mercaro
