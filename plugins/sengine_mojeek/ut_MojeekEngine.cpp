// Request and answer as the service documents them
// (https://www.mojeek.com/support/api/search/request_parameters.html and
// .../json_response.html): api_key, q, s, t, fmt=json; the answer wrapped in "response"
// with "status" ("OK", or "ERROR: ..." such as "ERROR: Daily Limit Reached") and a
// "results" array of objects with "url", "title" and "desc".
#include "plugins/sengine_mojeek/ut_MojeekEngine.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/ut_TextHelper.h"

namespace mercaro::mojeek {

using namespace json_engine;

namespace {

constexpr std::array kSettings{
    RSettingDescription{u"ApiKey", u"API key", u"API 密钥", u"", true, true},
    RSettingDescription{u"Endpoint", u"Service address", u"服务地址", kDefaultEndpoint, false,
                        false},
};

const nlohmann::json* Response(const nlohmann::json& Answer) {
    if (!Answer.is_object()) {
        return nullptr;
    }
    const auto it = Answer.find("response");
    return it != Answer.end() && it->is_object() ? &*it : nullptr;
}

// The results of an "OK" answer; null when it is not one. An OK answer without results holds
// no hits.
const nlohmann::json* Results(const nlohmann::json& Answer) {
    static const nlohmann::json kNone = nlohmann::json::array();
    const nlohmann::json* response = Response(Answer);
    if (response == nullptr || JsonText(*response, "status") != u"OK") {
        return nullptr;
    }
    const auto it = response->find("results");
    if (it == response->end()) {
        return &kNone;
    }
    return it->is_array() ? &*it : nullptr;
}

}  // namespace

std::span<const RSettingDescription> TMojeekEngine::Settings() const {
    return kSettings;
}

TStringList TMojeekEngine::PageUrls(const TSettingValues& Values, int32_t Start, int32_t End,
                                    std::u16string_view Keyword) const {
    TStringList urls;
    if (TrimText(Keyword).empty() || Start < 0) {
        return urls;
    }
    const std::u16string prefix = EndpointBase(SettingValue(Values, u"Endpoint")) + u"/search?q=" +
                                  QueryValue(Keyword) + u"&fmt=json&t=" + IntToText(kPageSize) +
                                  u"&s=";
    const std::u16string key = u"&api_key=" + QueryValue(SettingValue(Values, u"ApiKey"));
    for (int64_t record = Start; record < End && record < kMaxRecords; record += kPageSize) {
        urls.push_back(prefix + IntToText(record + 1) + key);
    }
    return urls;
}

TStringList TMojeekEngine::RequestHeaders(const TSettingValues&) const {
    return {u"Accept: application/json"};
}

std::vector<RSearchRecord> TMojeekEngine::DecodePage(std::u16string_view Page) const {
    std::vector<RSearchRecord> hits;
    const auto answer = ParseJson(Page);
    const nlohmann::json* results = answer ? Results(*answer) : nullptr;
    if (results == nullptr) {
        return hits;
    }
    for (const nlohmann::json& result : *results) {
        // The service's titles and snippets are HTML: entities, highlighting tags.
        if (auto hit = HtmlHit(JsonText(result, "title"), JsonText(result, "url"),
                               JsonText(result, "desc"))) {
            hits.push_back(std::move(*hit));
        }
    }
    return hits;
}

RPageVerdict TMojeekEngine::ClassifyPage(std::u16string_view Page, int32_t HttpStatus) const {
    const auto answer = ParseJson(Page);
    const nlohmann::json* response = answer ? Response(*answer) : nullptr;
    if (response != nullptr) {
        const std::u16string status = JsonText(*response, "status");
        if (status.starts_with(u"ERROR")) {
            if (PosNoCase(u"limit", status) > 0 || HttpStatus == 429) {
                return {TPageKind::RateLimited, status};
            }
            if (PosNoCase(u"key", status) > 0 || HttpStatus == 401 || HttpStatus == 403) {
                return {TPageKind::KeyRefused, status};
            }
            return {TPageKind::Blocked, status};
        }
    }
    if (HttpStatus != 0 && (HttpStatus < 200 || HttpStatus >= 300)) {
        return StatusVerdict(HttpStatus);
    }
    if (!answer || Results(*answer) == nullptr) {
        return {TPageKind::Unreadable, u"not a search answer"};
    }
    return HitsVerdict(DecodePage(Page).size());
}

}  // namespace mercaro::mojeek
