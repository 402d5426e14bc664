// The Wikidata plug-in's engine: companies with an official website in the countries asked
// for, from a Wikidata query service (GET <Endpoint>?query=<SPARQL>&format=json, answer
// SPARQL 1.1 JSON results). Wikidata's data is CC0. The service refuses requests without a
// User-Agent that names the tool and a contact: the Contact setting gives one.
// One query answers a whole search: only the first page of records has an address.
#pragma once

#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::wikidata {

inline constexpr std::u16string_view kDefaultEndpoint = u"https://query.wikidata.org/sparql";
inline constexpr int32_t kMaxRows = 500;  // the query's LIMIT

// A text as the body of a SPARQL 1.1 string literal between double quotes: backslash,
// quotes, tab, line breaks, backspace and form feed as ECHAR escapes, other control
// characters blanked.
std::u16string SparqlString(std::u16string_view Text);

// The query for Keyword in the countries of Values, labels in the Language setting and
// English; empty for a blank keyword or an invalid Country or Language.
std::u16string WikidataQuery(const json_engine::TSettingValues& Values,
                             std::u16string_view Keyword);

class TWikidataEngine final : public json_engine::TEngine {
public:
    [[nodiscard]] std::u16string_view Code() const override { return u"WIKIDATA"; }
    [[nodiscard]] std::u16string_view DisplayName() const override { return u"Wikidata"; }
    [[nodiscard]] std::span<const json_engine::RSettingDescription> Settings() const override;
    // The service allows a handful of parallel queries per agent; one search is one query.
    [[nodiscard]] int32_t EngineType() const override { return MRC_ENGINE_TYPE_DIRECTORY; }
    [[nodiscard]] int32_t MaxThreadCount() const override { return 2; }
    [[nodiscard]] TStringList PageUrls(const json_engine::TSettingValues& Values, int32_t Start,
                                       int32_t End, std::u16string_view Keyword) const override;
    [[nodiscard]] TStringList RequestHeaders(
        const json_engine::TSettingValues& Values) const override;
    [[nodiscard]] std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const override;
    [[nodiscard]] json_engine::RPageVerdict ClassifyPage(std::u16string_view Page,
                                                         int32_t HttpStatus) const override;
    // Country must be a list of ISO 3166-1 alpha-2 codes (CountryCodes).
    [[nodiscard]] bool AcceptsSetting(std::u16string_view Name,
                                      std::u16string_view Value) const override {
        return Name != u"Country" || json_engine::CountryCodes(Value).has_value();
    }
};

}  // namespace mercaro::wikidata
