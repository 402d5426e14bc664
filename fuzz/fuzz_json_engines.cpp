// The SearXNG, Brave and Mojeek answer readers on any answer: the first byte picks the
// engine and the HTTP status, the rest is the page. Every hit has an address, and for a 2xx
// answer the page is classified as holding results exactly when the decoder finds hits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "fuzz/fuzz_support.h"
#include "plugins/sengine_brave/ut_BraveEngine.h"
#include "plugins/sengine_mojeek/ut_MojeekEngine.h"
#include "plugins/sengine_searxng/ut_SearxngEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    using json_engine::TPageKind;
    static const searxng::TSearxngEngine searxngEngine;
    static const brave::TBraveEngine braveEngine;
    static const mojeek::TMojeekEngine mojeekEngine;
    static const std::array<const json_engine::TEngine*, 3> engines = {&searxngEngine, &braveEngine,
                                                                       &mojeekEngine};
    static constexpr std::array<int32_t, 6> statuses = {0, 200, 401, 403, 429, 500};
    if (Size == 0) {
        return 0;
    }
    const json_engine::TEngine& engine = *engines[Data[0] % engines.size()];
    const int32_t status = statuses[(Data[0] / engines.size()) % statuses.size()];
    const std::u16string page = Utf8ToText(fuzz::Bytes(Data + 1, Size - 1));

    const std::vector<RSearchRecord> hits = engine.DecodePage(page);
    for (const RSearchRecord& hit : hits) {
        fuzz::Require(!TrimText(hit.Url).empty(), "every hit has an address");
    }
    const json_engine::RPageVerdict verdict = engine.ClassifyPage(page, status);
    if (status == 0 || status == 200) {
        fuzz::Require((verdict.Kind == TPageKind::Results) == !hits.empty(),
                      "a page holds results exactly when hits are decoded from it");
    }
    if (verdict.Kind == TPageKind::Empty) {
        fuzz::Require(hits.empty(), "an empty answer gives no hits");
    }
    return 0;
}
