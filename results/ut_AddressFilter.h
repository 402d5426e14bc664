// Which rows of the per-address table (TEmailGrid::PerAddressTable) the address view shows:
// a text found in any cell, letter case ignored, and each label as asked (a row without the
// label, a find that is no address, passes only Any). The view sorts and shows; this decides.
#pragma once

#include <cstddef>
#include <string>

#include "core/ut_ExportText.h"

namespace mercaro {

enum class TLabelFilter { Any, Yes, No };

struct RAddressFilter {
    std::u16string Text;
    TLabelFilter Role = TLabelFilter::Any;
    TLabelFilter Freemail = TLabelFilter::Any;
    TLabelFilter SameDomain = TLabelFilter::Any;
};

bool AddressRowPasses(const TExportTable& Table, size_t Row, const RAddressFilter& Filter);

}  // namespace mercaro
