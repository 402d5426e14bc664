// The reference catalogue server's reading of a request body, before any credential is
// looked at: any bytes a client sends give a call or the reason it is none.
#include <cstddef>
#include <cstdint>

#include "catalogue/ut_TrawlixService.h"
#include "fuzz/fuzz_support.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const TCatalogueCall call = ReadCatalogueCall(fuzz::Bytes(Data, Size), kDefaultServiceNamespace,
                                                  kDefaultAuthHeaderNamespace);
    if (call.Error != TCatalogueCall::TError::None) {
        fuzz::Require(!call.HasHeader && call.HeaderUserName.empty() &&
                          call.HeaderPassword.empty() && call.Account.empty() &&
                          call.Password.empty(),
                      "a request that is no call carries no credentials");
    }
    return 0;
}
