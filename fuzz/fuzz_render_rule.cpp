// The rule that sends a fetched page to the browser, on any page a site serves. Input: the
// page, one byte a character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "render/ut_RenderRule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::string_view bytes = fuzz::Bytes(Data, Size);
    const std::u16string page(bytes.begin(), bytes.end());
    const bool render = render::LooksBuiltByScripts(page);
    // Without a tag nothing in it is built by scripts.
    fuzz::Require(page.find(u'<') != std::u16string::npos || !render,
                  "a page without tags is judged built by scripts");
    // An empty application root anywhere needs the browser, whatever stands before it.
    fuzz::Require(render::LooksBuiltByScripts(page + u"<div id=\"root\"></div>"),
                  "an empty root at the end is missed");
    return 0;
}
