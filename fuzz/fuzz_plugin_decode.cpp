// The reference plug-in's result-page decoder as the host calls it: the page goes in as a
// transfer text through the DecodeSearchPage export, the records come back in slot form
// and TakeSearchRecords takes them over. The round trip through the ABI must give the
// same records as the decoder's own value form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ut_PluginAbi.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "mercaro/plugin_abi.h"
#include "plugins/sengine_al/ut_SEngineAl.h"

// The export, linked in from the plug-in's own source; the type check keeps it on the ABI.
extern "C" MrcPointerList* DecodeSearchPage(MrcBStr page);
static_assert(std::is_same_v<decltype(&DecodeSearchPage), MrcDecodeSearchPageFn>);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::u16string page = Utf8ToText(fuzz::Bytes(Data, Size));
    const TBStr transfer(page);
    const std::vector<RSearchRecord> hits = TakeSearchRecords(DecodeSearchPage(transfer.Get()));
    fuzz::Require(hits == sengine_al::DecodeResultPage(page),
                  "the ABI round trip keeps every record as decoded");
    return 0;
}
