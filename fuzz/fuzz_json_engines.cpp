// The SearXNG, Brave and Mojeek answer readers on any answer: the first byte picks the
// engine and the HTTP status, the rest is the page. Every hit has an address, and for a 2xx
// answer the page is classified as holding results exactly when the decoder finds hits.
// The same text is also the keyword of the engine's first page address: its q value holds
// only unreserved characters and escapes, and decodes to the keyword exactly.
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

namespace {

void CheckKeywordValue(const mercaro::json_engine::TEngine& Engine, const std::u16string& Keyword) {
    using namespace mercaro;
    const json_engine::TSettingValues values = {{u"Endpoint", u"http://127.0.0.1:1"},
                                                {u"ApiKey", u"k"}};
    const TStringList urls = Engine.PageUrls(values, 0, 10, Keyword);
    if (urls.empty()) {
        fuzz::Require(TrimText(Keyword).empty(), "a keyword that is not blank gets an address");
        return;
    }
    const std::u16string& url = urls.front();
    const size_t query = url.find(u"?q=");
    fuzz::Require(query != std::u16string::npos, "the address has a q parameter");
    const size_t start = query + 3;
    const size_t end = url.find(u'&', start);
    fuzz::Require(end != std::u16string::npos, "the q value is followed by the other parameters");
    std::string decoded;
    for (size_t i = start; i < end; ++i) {
        const char16_t ch = url[i];
        if (ch == u'%') {
            fuzz::Require(i + 2 < end, "an escape has two digits");
            const int high = fuzz::HexDigit(url[i + 1]);
            const int low = fuzz::HexDigit(url[i + 2]);
            fuzz::Require(high >= 0 && low >= 0, "an escape has two capital hex digits");
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            const bool unreserved = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
                                    (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'.' ||
                                    ch == u'_' || ch == u'~';
            fuzz::Require(unreserved, "the q value holds only unreserved characters raw");
            decoded.push_back(static_cast<char>(ch));
        }
    }
    fuzz::Require(decoded == TextToUtf8(Keyword), "the q value decodes to the keyword");
}

}  // namespace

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
    CheckKeywordValue(engine, page);
    return 0;
}
