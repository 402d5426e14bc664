// The OpenStreetMap plug-in's engine: businesses with a website in the countries asked for,
// from an Overpass API interpreter (GET <Endpoint>?data=<Overpass QL>, answer [out:json]).
// OpenStreetMap data is (c) OpenStreetMap contributors, under the ODbL.
// One query answers a whole search: only the first page of records has an address.
#pragma once

#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::overpass {

inline constexpr std::u16string_view kDefaultEndpoint = u"https://overpass-api.de/api/interpreter";
inline constexpr std::u16string_view kDefaultTags =
    u"office=company,craft,industrial,shop,man_made=works";
inline constexpr int32_t kQueryTimeOut = 90;  // seconds, the [timeout:] of every query
inline constexpr int32_t kMaxRows = 500;      // the count of the out statement

// A text as an Overpass QL string between double quotes: backslash, quotes and line breaks
// escaped, other control characters blanked.
std::u16string QlString(std::u16string_view Text);

// A keyword as a regular expression that matches it literally: every metacharacter of a
// POSIX extended expression escaped with a backslash (to be put into QlString after).
std::u16string LiteralRegex(std::u16string_view Keyword);

// The query for Keyword in the countries and business tags of Values; empty for a blank
// keyword, an invalid Country or no usable tag.
std::u16string OverpassQuery(const json_engine::TSettingValues& Values,
                             std::u16string_view Keyword);

// The status page's address for an interpreter's: "/api/interpreter" becomes "/api/status";
// an endpoint of another form gets "/status" beside its last part.
std::u16string StatusAddress(std::u16string_view Endpoint);

// The seconds until a slot is free by an interpreter's status page: 0 for "N slots
// available now", else the least of its "Slot available after: ..., in N seconds."; nullopt
// for a page that says neither.
std::optional<int32_t> SlotWait(std::u16string_view StatusPage);

class TOverpassEngine final : public json_engine::TEngine {
public:
    [[nodiscard]] std::u16string_view Code() const override { return u"OVERPASS"; }
    [[nodiscard]] std::u16string_view DisplayName() const override { return u"OpenStreetMap"; }
    [[nodiscard]] std::span<const json_engine::RSettingDescription> Settings() const override;
    // The public instance's usage policy: two slots per user.
    [[nodiscard]] int32_t EngineType() const override { return MRC_ENGINE_TYPE_DIRECTORY; }
    [[nodiscard]] int32_t MaxThreadCount() const override { return 2; }
    [[nodiscard]] TStringList PageUrls(const json_engine::TSettingValues& Values, int32_t Start,
                                       int32_t End, std::u16string_view Keyword) const override;
    [[nodiscard]] TStringList RequestHeaders(
        const json_engine::TSettingValues& Values) const override;
    [[nodiscard]] std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const override;
    [[nodiscard]] json_engine::RPageVerdict ClassifyPage(std::u16string_view Page,
                                                         int32_t HttpStatus) const override;
    // The Retry-After of the answer when it has one, else what the interpreter's status page
    // (/api/status beside /api/interpreter) says of the next free slot.
    [[nodiscard]] int32_t RetryDelay(const json_engine::TSettingValues& Values, int32_t HttpStatus,
                                     std::u16string_view Headers, std::u16string_view StatusPage,
                                     std::u16string& StatusUrl) const override;
    // Country must be a list of ISO 3166-1 alpha-2 codes (CountryCodes).
    [[nodiscard]] bool AcceptsSetting(std::u16string_view Name,
                                      std::u16string_view Value) const override {
        return Name != u"Country" || json_engine::CountryCodes(Value).has_value();
    }
};

}  // namespace mercaro::overpass
