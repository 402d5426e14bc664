// The OpenStreetMap (Overpass) and Wikidata answer readers on any answer: the first byte picks
// the engine and the HTTP status, the rest is the page. Every row has an address, and for a
// 2xx answer without a run-time remark the page holds results exactly when rows are decoded.
// The same text is also the keyword: in the query it stands only as an escaped string literal
// (no raw quote, backslash only before an escape letter), for Overpass as a regular expression
// whose metacharacters are all escaped, and the address's query value percent-decodes to the
// query exactly. Read as an answer's header lines and as Overpass' status page, the text
// gives a wait of at least -1; Overpass without a wait in the headers names its status page.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "fuzz/fuzz_support.h"
#include "plugins/sengine_overpass/ut_OverpassEngine.h"
#include "plugins/sengine_wikidata/ut_WikidataEngine.h"

namespace {

using namespace mercaro;

std::string PercentDecoded(std::u16string_view Value) {
    std::string decoded;
    for (size_t i = 0; i < Value.size(); ++i) {
        if (Value[i] == u'%') {
            fuzz::Require(i + 2 < Value.size() && fuzz::HexDigit(Value[i + 1]) >= 0 &&
                              fuzz::HexDigit(Value[i + 2]) >= 0,
                          "an escape has two capital hex digits");
            decoded.push_back(static_cast<char>(fuzz::HexDigit(Value[i + 1]) * 16 +
                                                fuzz::HexDigit(Value[i + 2])));
            i += 2;
        } else {
            fuzz::Require(Value[i] < 0x80 && Value[i] != u'&' && Value[i] != u'+' &&
                              Value[i] != u'#' && Value[i] != u' ',
                          "the query value holds no raw delimiter");
            decoded.push_back(static_cast<char>(Value[i]));
        }
    }
    return decoded;
}

// The literal body can never end the literal: a quote only escaped, a backslash only before
// one of the escapes both languages read, no control character raw. Returns it unescaped.
std::u16string CheckLiteral(std::u16string_view Body) {
    constexpr std::u16string_view kEscapes = u"\\\"'nrtbf";
    std::u16string plain;
    for (size_t i = 0; i < Body.size(); ++i) {
        const char16_t ch = Body[i];
        fuzz::Require(ch != u'"' && ch != u'\'' && ch >= u' ', "no raw quote or control");
        if (ch == u'\\') {
            fuzz::Require(i + 1 < Body.size() && kEscapes.find(Body[i + 1]) != std::u16string::npos,
                          "a backslash starts an escape");
            plain += Body[++i];
        } else {
            plain += ch;
        }
    }
    return plain;
}

void CheckRegex(std::u16string_view Regex) {
    constexpr std::u16string_view kMeta = u"\\.[]{}()*+?^$|";
    for (size_t i = 0; i < Regex.size(); ++i) {
        if (Regex[i] == u'\\') {
            fuzz::Require(i + 1 < Regex.size() && kMeta.find(Regex[i + 1]) != std::u16string::npos,
                          "a regex backslash escapes a metacharacter");
            ++i;
        } else {
            fuzz::Require(kMeta.find(Regex[i]) == std::u16string::npos,
                          "no regex metacharacter stands raw");
        }
    }
}

void CheckKeyword(bool Overpass, const std::u16string& Keyword) {
    const json_engine::TSettingValues values = {{u"Endpoint", u"http://127.0.0.1:1"},
                                                {u"Country", u"DE"},
                                                {u"Tags", std::u16string(overpass::kDefaultTags)}};
    const std::u16string query = Overpass ? overpass::OverpassQuery(values, Keyword)
                                          : wikidata::WikidataQuery(values, Keyword);
    fuzz::Require(query.empty() == TrimText(Keyword).empty(), "a keyword gets a query");
    if (query.empty()) {
        return;
    }
    const std::u16string body = Overpass
                                    ? overpass::QlString(overpass::LiteralRegex(TrimText(Keyword)))
                                    : wikidata::SparqlString(TrimText(Keyword));
    const std::u16string plain = CheckLiteral(body);
    if (Overpass) {
        CheckRegex(plain);
    }
    fuzz::Require(query.find(u"\"" + body + u"\"") != std::u16string::npos,
                  "the keyword stands in the query as one literal");

    const TStringList urls = Overpass
                                 ? overpass::TOverpassEngine().PageUrls(values, 0, 10, Keyword)
                                 : wikidata::TWikidataEngine().PageUrls(values, 0, 10, Keyword);
    fuzz::Require(urls.size() == 1, "one address per search");
    const std::u16string_view url = urls.front();
    const std::u16string_view name = Overpass ? u"?data=" : u"?query=";
    const size_t start = url.find(name);
    fuzz::Require(start != std::u16string::npos, "the address has the query parameter");
    const std::u16string_view rest = url.substr(start + name.size());
    fuzz::Require(PercentDecoded(rest.substr(0, rest.find(u'&'))) == TextToUtf8(query),
                  "the query value decodes to the query");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using json_engine::TPageKind;
    static const overpass::TOverpassEngine overpassEngine;
    static const wikidata::TWikidataEngine wikidataEngine;
    static constexpr std::array<int32_t, 7> statuses = {0, 200, 400, 403, 429, 500, 504};
    if (Size == 0) {
        return 0;
    }
    const bool isOverpass = Data[0] % 2 == 0;
    const json_engine::TEngine& engine =
        isOverpass ? static_cast<const json_engine::TEngine&>(overpassEngine) : wikidataEngine;
    const int32_t status = statuses[(Data[0] / 2) % statuses.size()];
    const std::u16string page = Utf8ToText(fuzz::Bytes(Data + 1, Size - 1));

    const std::vector<RSearchRecord> rows = engine.DecodePage(page);
    for (const RSearchRecord& row : rows) {
        fuzz::Require(!TrimText(row.Url).empty(), "every row has an address");
    }
    const json_engine::RPageVerdict verdict = engine.ClassifyPage(page, status);
    if ((status == 0 || status == 200) && verdict.Kind != TPageKind::RateLimited &&
        verdict.Kind != TPageKind::Blocked) {
        fuzz::Require((verdict.Kind == TPageKind::Results) == !rows.empty(),
                      "a page holds results exactly when rows are decoded from it");
    }
    if (verdict.Kind == TPageKind::Empty) {
        fuzz::Require(rows.empty(), "an empty answer gives no rows");
    }
    CheckKeyword(isOverpass, page);

    const json_engine::TSettingValues values = {
        {u"Endpoint", u"http://127.0.0.1:1/api/interpreter"}};
    std::u16string statusUrl;
    const int32_t byHeaders = engine.RetryDelay(values, status, page, {}, statusUrl);
    fuzz::Require(byHeaders >= -1, "a wait is seconds or -1");
    fuzz::Require(!isOverpass || byHeaders >= 0 || statusUrl == u"http://127.0.0.1:1/api/status",
                  "Overpass without a wait asks for its status page");
    std::u16string again;
    fuzz::Require(engine.RetryDelay(values, status, {}, page.empty() ? u" " : page, again) >= -1,
                  "a status page gives seconds or -1");
    return 0;
}
