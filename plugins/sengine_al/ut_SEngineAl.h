// What the reference plug-in knows about its engine: the result-page addresses for a query
// and a record range, and the hits on one downloaded result page. Value-level functions;
// the exports in sengine_al.cpp only move their results across the plug-in ABI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_Text.h"

namespace mercaro::sengine_al {

// Hits per result page; must equal the template's "n=40".
inline constexpr int32_t kPageSize = 40;

// The result-page address template for an engine whose search lives at `endpoint`
// (scheme and host).
std::u16string SearchUrlTemplate(std::u16string_view endpoint);

// One address per result page covering records iStartRecord up to iEndRecord, in page
// order. Nothing for a blank keyword, a negative start or an empty range. The keyword goes
// in exactly as given; percent-encoding is the downloader's business.
TStringList SearchPageUrls(std::u16string_view urlTemplate, int32_t iStartRecord,
                           int32_t iEndRecord, std::u16string_view keyword);

// The hits of one result page in page order: Title, Url, CompanyRemark filled, all else
// empty or 0. A block whose displayed address is blank gives no hit.
std::vector<RSearchRecord> DecodeResultPage(std::u16string_view page);

}  // namespace mercaro::sengine_al
