// The catalogue client's reading of a service answer: whatever the server sends, the
// parser gives models or its own error, never anything else.
#include <cstddef>
#include <cstdint>

#include "catalogue/TrawlixService.h"
#include "catalogue/ut_TrawlixService.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    try {
        ParseGetTreeSearchEngineAllToListResponse(fuzz::Bytes(Data, Size),
                                                  kDefaultServiceNamespace);
    } catch (const ETrawlixServiceError&) {
    }
    return 0;
}
