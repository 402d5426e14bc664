// The address forms people write (character references, mailto links, spelled-out and
// full-width forms, hex-protected links, text split by tags) over any page: each find must be
// one well-formed address that the address check keeps as it stands, found once, in page
// order, and no longer than an address may be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/ut_CheckEmail.h"
#include "core/ut_EmailForms.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::u16string text = Utf8ToText(fuzz::Bytes(Data, Size));
    std::unordered_set<std::u16string> seen;
    size_t last = 0;
    for (const REmailFormFind& find : FindEmailForms(text)) {
        fuzz::Require(find.Address.find(u'@') != std::u16string::npos, "a find has its @");
        fuzz::Require(find.Address.size() <= 2 * kMaxFormSide + 1, "a find is bounded");
        fuzz::Require(AcceptedEmail(find.Address) == find.Address, "a find is kept whole");
        fuzz::Require(seen.insert(AsciiLowerCase(find.Address)).second, "each find once");
        fuzz::Require(find.Pos >= last && find.Pos <= text.size(), "finds in page order");
        last = find.Pos;
    }
    return 0;
}
