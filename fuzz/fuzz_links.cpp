// The address helpers and the crawl's rules on links, as a crawler applies them to one link
// on one page. Input lines: the page's final address, its directory, its origin, then the
// link (the rest of the input).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "fetch/ut_DownLoadHTML.h"
#include "fuzz/fuzz_support.h"
#include "harvest/ut_EmailSearchEngine.h"

namespace {

bool IsPrefix(std::u16string_view Part, std::u16string_view Whole) {
    return Whole.substr(0, Part.size()) == Part;
}

// The encoder's promise: nothing but printable ASCII outside the unsafe set leaves it.
bool IsEncoded(std::u16string_view Url) {
    for (const char16_t c : Url) {
        if (c < 0x21 || c > 0x7F ||
            std::u16string_view(u"*#<> []").find(c) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::string_view input = fuzz::Bytes(Data, Size);
    const std::u16string address = Utf8ToText(fuzz::TakeLine(input));
    RDownloadHtmlResult page;
    page.UrlHost = GetUrlHost(address);
    page.UrlPath = Utf8ToText(fuzz::TakeLine(input));
    page.UrlOrigin = Utf8ToText(fuzz::TakeLine(input));
    const std::u16string link = Utf8ToText(input);

    IsWwwHost(page.UrlHost);
    IsPageUrl(address);
    const std::u16string linkHost = PageLinkHost(page);
    fuzz::Require(linkHost == page.UrlHost || linkHost == page.UrlOrigin,
                  "links resolve against the page's host or its origin");

    const std::u16string cut = CutFragment(link);
    fuzz::Require(IsPrefix(cut, link) && cut.find(u'#') == std::u16string::npos,
                  "the address without its fragment is the part before the first #");
    if (IsWebLink(link)) {
        const std::u16string next = CutFragment(ResolveLink(linkHost, page.UrlPath, link));
        IsPageUrl(next);
        GetUrlHost(next);
        try {
            fuzz::Require(IsEncoded(UrlEncodeUtf8(next)), "the encoded address is plain ASCII");
        } catch (const EUrlEncodeError&) {
        }
    }
    return 0;
}
