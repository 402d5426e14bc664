// The SearXNG plug-in's engine: a self-hosted metasearch instance asked for JSON result pages
// (GET /search?q=...&format=json&pageno=N). The instance address is the required setting
// Endpoint; there is no key. The JSON format must be enabled in the instance's settings:
// an instance without it answers 403.
#pragma once

#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::searxng {

// Hits per result page as the plug-in counts records: an instance merges its engines' answers
// and the number varies; pages are numbered from 1.
inline constexpr int32_t kPageSize = 10;

class TSearxngEngine final : public json_engine::TEngine {
public:
    [[nodiscard]] std::u16string_view Code() const override { return u"SEARXNG"; }
    [[nodiscard]] std::u16string_view DisplayName() const override { return u"SearXNG"; }
    [[nodiscard]] std::span<const json_engine::RSettingDescription> Settings() const override;
    [[nodiscard]] int32_t MaxThreadCount() const override { return 2; }
    [[nodiscard]] TStringList PageUrls(const json_engine::TSettingValues& Values, int32_t Start,
                                       int32_t End, std::u16string_view Keyword) const override;
    [[nodiscard]] TStringList RequestHeaders(
        const json_engine::TSettingValues& Values) const override;
    [[nodiscard]] std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const override;
    [[nodiscard]] json_engine::RPageVerdict ClassifyPage(std::u16string_view Page,
                                                         int32_t HttpStatus) const override;
};

}  // namespace mercaro::searxng
