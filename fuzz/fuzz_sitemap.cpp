// The reading of a site's sitemap and the rule on contact pages over what it lists. Input:
// the sitemap file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "harvest/ut_ContactPages.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::string_view input = fuzz::Bytes(Data, Size);
    const RSitemap sitemap = ParseSitemap(input);
    fuzz::Require(sitemap.Locations.size() <= kSitemapMaxEntries, "at most the cap of entries");
    for (const std::string& location : sitemap.Locations) {
        fuzz::Require(!location.empty() && !IsBlank(location.front()) && !IsBlank(location.back()),
                      "an entry is its address without blanks");
        const std::u16string url = Utf8ToText(location);
        const bool contact = IsContactPage(url);
        fuzz::Require(IsContactPage(url + u"?contact#impressum") == contact,
                      "the query and the fragment do not make a contact page");
    }
    return 0;
}
