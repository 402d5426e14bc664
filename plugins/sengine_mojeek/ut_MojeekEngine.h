// The Mojeek plug-in's engine: the Mojeek Search API (GET <Endpoint>/search?...&fmt=json).
// The key goes in the api_key query parameter, as the service demands, so every page address
// this plug-in makes holds the key: a host never logs or shows these addresses (the request
// log writes only the host). Paging by s (the first result, from 1) and t (results per
// page, 10 being the documented default). The documentation names no maximum for s; the
// plug-in asks no further than record kMaxRecords, a bound of its own against paying for
// pages far past anything useful.
#pragma once

#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::mojeek {

inline constexpr int32_t kPageSize = 10;
inline constexpr int32_t kMaxRecords = 1000;
inline constexpr std::u16string_view kDefaultEndpoint = u"https://www.mojeek.com";

class TMojeekEngine final : public json_engine::TEngine {
public:
    [[nodiscard]] std::u16string_view Code() const override { return u"MOJEEK"; }
    [[nodiscard]] std::u16string_view DisplayName() const override { return u"Mojeek"; }
    [[nodiscard]] std::span<const json_engine::RSettingDescription> Settings() const override;
    [[nodiscard]] int32_t MaxThreadCount() const override { return 1; }
    [[nodiscard]] TStringList PageUrls(const json_engine::TSettingValues& Values, int32_t Start,
                                       int32_t End, std::u16string_view Keyword) const override;
    [[nodiscard]] TStringList RequestHeaders(
        const json_engine::TSettingValues& Values) const override;
    [[nodiscard]] std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const override;
    [[nodiscard]] json_engine::RPageVerdict ClassifyPage(std::u16string_view Page,
                                                         int32_t HttpStatus) const override;
};

}  // namespace mercaro::mojeek
