// The code-page decoder as the downloader uses it: a charset name as a page or server
// states it picks the code page, the byte-order mark is skipped, the rest decoded. Input:
// the charset name on the first line, the page's bytes after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ut_HtmlCodePage.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"

namespace {

// No unpaired surrogate: whatever the bytes, the decoder hands on well-formed UTF-16.
bool IsWellFormed(std::u16string_view Text) {
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == Text.size() || Text[i + 1] < 0xDC00 || Text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::string_view input = fuzz::Bytes(Data, Size);
    const std::u16string charSet = Utf8ToText(fuzz::TakeLine(input));
    const int32_t codePage = TsHtmlCodePage::GetCodePageByCharSet(charSet);
    const std::string_view body = SkipByteOrderMark(codePage, input);
    fuzz::Require(body.data() + body.size() == input.data() + input.size(),
                  "skipping the byte-order mark keeps the end");
    fuzz::Require(IsWellFormed(DecodeCodePage(codePage, body)), "decoded text is UTF-16");
    return 0;
}
