// Request and answer as the instance's search API documents them
// (https://docs.searxng.org/dev/search_api.html): parameters q, format, pageno; the JSON
// answer's "results" array of objects with "title", "url" and "content".
#include "plugins/sengine_searxng/ut_SearxngEngine.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/ut_PluginAbi.h"
#include "core/ut_TextHelper.h"

namespace mercaro::searxng {

using namespace json_engine;

namespace {

constexpr std::array kSettings{
    RSettingDescription{u"Endpoint", u"Instance address", u"实例地址", u"", false, true},
};

// The "results" array of an answer, or null when the answer has none.
const nlohmann::json* ResultArray(const nlohmann::json& Answer) {
    if (!Answer.is_object()) {
        return nullptr;
    }
    const auto it = Answer.find("results");
    return it != Answer.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::span<const RSettingDescription> TSearxngEngine::Settings() const {
    return kSettings;
}

TStringList TSearxngEngine::PageUrls(const TSettingValues& Values, int32_t Start, int32_t End,
                                     std::u16string_view Keyword) const {
    TStringList urls;
    if (TrimText(Keyword).empty()) {
        return urls;
    }
    // The API names no last page; the host's own bound on record numbers is the limit.
    const std::u16string prefix = EndpointBase(SettingValue(Values, u"Endpoint")) + u"/search?q=" +
                                  QueryValue(Keyword) + u"&format=json&pageno=";
    for (const int64_t page : PageIndexes(Start, End, kPageSize, kMaxSearchRecord / kPageSize)) {
        urls.push_back(prefix + IntToText(page + 1));
    }
    return urls;
}

TStringList TSearxngEngine::RequestHeaders(const TSettingValues&) const {
    return {u"Accept: application/json"};
}

std::vector<RSearchRecord> TSearxngEngine::DecodePage(std::u16string_view Page) const {
    std::vector<RSearchRecord> hits;
    const auto answer = ParseJson(Page);
    const nlohmann::json* results = answer ? ResultArray(*answer) : nullptr;
    if (results == nullptr) {
        return hits;
    }
    for (const nlohmann::json& result : *results) {
        if (auto hit = Hit(JsonText(result, "title"), JsonText(result, "url"),
                           JsonText(result, "content"))) {
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

RPageVerdict TSearxngEngine::ClassifyPage(std::u16string_view Page, int32_t HttpStatus) const {
    if (HttpStatus == 403) {
        // The documented answer when the format asked for is not enabled on the instance.
        return {TPageKind::Blocked, u"the instance does not serve the JSON format"};
    }
    if (HttpStatus == 429) {
        return {TPageKind::RateLimited, u"HTTP 429"};
    }
    if (HttpStatus != 0 && (HttpStatus < 200 || HttpStatus >= 300)) {
        return StatusVerdict(HttpStatus);
    }
    const auto answer = ParseJson(Page);
    if (!answer || ResultArray(*answer) == nullptr) {
        return {TPageKind::Unreadable, u"not a JSON result page"};
    }
    return HitsVerdict(DecodePage(Page).size());
}

}  // namespace mercaro::searxng
