// The Brave plug-in's engine: the web search of the Brave Search API
// (GET <Endpoint>/res/v1/web/search), JSON, the key in the X-Subscription-Token header.
// Paging by count (at most 20) and offset, counted in pages of count, at most 9: no
// record from 200 on can be asked for.
#pragma once

#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::brave {

inline constexpr int32_t kPageSize = 20;  // count: the documented maximum
inline constexpr int32_t kMaxOffset = 9;  // offset: the documented maximum
inline constexpr std::u16string_view kDefaultEndpoint = u"https://api.search.brave.com";

class TBraveEngine final : public json_engine::TEngine {
public:
    [[nodiscard]] std::u16string_view Code() const override { return u"BRAVE"; }
    [[nodiscard]] std::u16string_view DisplayName() const override { return u"Brave Search"; }
    [[nodiscard]] std::span<const json_engine::RSettingDescription> Settings() const override;
    // The free plan allows one request a second.
    [[nodiscard]] int32_t MaxThreadCount() const override { return 1; }
    [[nodiscard]] TStringList PageUrls(const json_engine::TSettingValues& Values, int32_t Start,
                                       int32_t End, std::u16string_view Keyword) const override;
    [[nodiscard]] TStringList RequestHeaders(
        const json_engine::TSettingValues& Values) const override;
    [[nodiscard]] std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const override;
    [[nodiscard]] json_engine::RPageVerdict ClassifyPage(std::u16string_view Page,
                                                         int32_t HttpStatus) const override;
};

}  // namespace mercaro::brave
