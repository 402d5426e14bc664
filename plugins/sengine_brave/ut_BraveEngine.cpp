// Request and answer as the service documents them
// (https://api-dashboard.search.brave.com/app/documentation/web-search/query and
// .../web-search/responses): q, count (max 20), offset (max 9); a WebSearchApiResponse of
// type "search" whose web.results hold "title", "url" and "description"; refusals
// (a bad subscription token, rate limits) as an ErrorResponse with error.code and
// error.detail.
#include "plugins/sengine_brave/ut_BraveEngine.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/ut_TextHelper.h"

namespace mercaro::brave {

using namespace json_engine;

namespace {

constexpr std::array kSettings{
    RSettingDescription{u"ApiKey", u"API key", u"API 密钥", u"", true, true},
    RSettingDescription{u"Endpoint", u"Service address", u"服务地址", kDefaultEndpoint, false,
                        false},
};

// The web results of a "search" answer; null when the answer is not one (an empty array
// when it has no web part: no hits).
const nlohmann::json* WebResults(const nlohmann::json& Answer) {
    static const nlohmann::json kNone = nlohmann::json::array();
    if (!Answer.is_object() || JsonText(Answer, "type") != u"search") {
        return nullptr;
    }
    const auto web = Answer.find("web");
    if (web == Answer.end() || !web->is_object()) {
        return &kNone;
    }
    const auto results = web->find("results");
    if (results == web->end()) {
        return &kNone;
    }
    return results->is_array() ? &*results : nullptr;
}

}  // namespace

std::span<const RSettingDescription> TBraveEngine::Settings() const {
    return kSettings;
}

TStringList TBraveEngine::PageUrls(const TSettingValues& Values, int32_t Start, int32_t End,
                                   std::u16string_view Keyword) const {
    TStringList urls;
    if (TrimText(Keyword).empty()) {
        return urls;
    }
    const std::u16string prefix = EndpointBase(SettingValue(Values, u"Endpoint")) +
                                  u"/res/v1/web/search?q=" + QueryValue(Keyword) + u"&count=" +
                                  IntToText(kPageSize) + u"&offset=";
    for (const int64_t page : PageIndexes(Start, End, kPageSize, kMaxOffset + 1)) {
        urls.push_back(prefix + IntToText(page));
    }
    return urls;
}

TStringList TBraveEngine::RequestHeaders(const TSettingValues& Values) const {
    TStringList headers{u"Accept: application/json"};
    const std::u16string key = SettingValue(Values, u"ApiKey");
    if (!key.empty()) {
        headers.push_back(u"X-Subscription-Token: " + key);
    }
    return headers;
}

std::vector<RSearchRecord> TBraveEngine::DecodePage(std::u16string_view Page) const {
    std::vector<RSearchRecord> hits;
    const auto answer = ParseJson(Page);
    const nlohmann::json* results = answer ? WebResults(*answer) : nullptr;
    if (results == nullptr) {
        return hits;
    }
    for (const nlohmann::json& result : *results) {
        // The service marks the query's words in its snippets with HTML.
        if (auto hit = HtmlHit(JsonText(result, "title"), JsonText(result, "url"),
                               JsonText(result, "description"))) {
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

RPageVerdict TBraveEngine::ClassifyPage(std::u16string_view Page, int32_t HttpStatus) const {
    const auto answer = ParseJson(Page);
    if (answer && answer->is_object()) {
        const auto error = answer->find("error");
        if (JsonText(*answer, "type") == u"ErrorResponse" ||
            (error != answer->end() && error->is_object())) {
            const nlohmann::json& body =
                error != answer->end() ? *error : static_cast<const nlohmann::json&>(*answer);
            const std::u16string code = JsonText(body, "code");
            std::u16string detail = code;
            if (const std::u16string text = JsonText(body, "detail"); !text.empty()) {
                detail += (detail.empty() ? u"" : u": ") + text;
            }
            if (code == u"RATE_LIMITED" || HttpStatus == 429) {
                return {TPageKind::RateLimited, detail};
            }
            if (code.find(u"SUBSCRIPTION_TOKEN") != std::u16string::npos || HttpStatus == 401 ||
                HttpStatus == 403) {
                return {TPageKind::KeyRefused, detail};
            }
            return {TPageKind::Blocked, detail};
        }
    }
    if (HttpStatus != 0 && (HttpStatus < 200 || HttpStatus >= 300)) {
        return StatusVerdict(HttpStatus);
    }
    if (!answer || WebResults(*answer) == nullptr) {
        return {TPageKind::Unreadable, u"not a web search answer"};
    }
    return HitsVerdict(DecodePage(Page).size());
}

}  // namespace mercaro::brave
