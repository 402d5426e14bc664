// Request and answer as the Overpass API documents them (wiki.openstreetmap.org,
// "Overpass API/Overpass QL" and "Overpass API/Language Guide"): the settings [out:json] and
// [timeout:N], a country's area by its "ISO3166-1" tag at admin_level 2, tag filters with
// quoted keys and values (escapes \" \\ \n \t), a value regex "~" with ",i" for case
// insensitivity, "out center tags" for tags and a centre of ways and relations. The JSON
// answer ("OSM JSON", wiki "OSM JSON") holds "elements" of type node, way or relation with
// "tags" and, for ways and relations, "center"; a run-time error answers 200 with a "remark"
// ("runtime error: Query timed out ..."); a syntax error answers 400 with an HTML page whose
// <strong>Error</strong> paragraphs name the fault; the rate limit answers 429 and a busy
// server 504 ("Overpass API/Commons", "Dispatcher"). The status page (wiki "Overpass API",
// its section on rate limiting: GET /api/status) says per slot "N slots available now." or
// "Slot available after: <time>, in N seconds.".
#include "plugins/sengine_overpass/ut_OverpassEngine.h"

#include <algorithm>
#include <array>
#include <climits>
#include <nlohmann/json.hpp>

#include "core/ut_TextHelper.h"
#include "plugins/sengine_al/ut_HtmlToText.h"

namespace mercaro::overpass {

using namespace json_engine;

namespace {

constexpr std::array kSettings{
    RSettingDescription{u"Country", u"Countries (ISO codes, e.g. DE,AT)",
                        u"国家（ISO 代码，如 DE,AT）", u"", false, true},
    RSettingDescription{u"Tags", u"Business tags", u"商业标签", kDefaultTags, false, false},
    RSettingDescription{u"Contact", u"Contact for the User-Agent", u"User-Agent 中的联系方式", u"",
                        false, false},
    RSettingDescription{u"Endpoint", u"Service address", u"服务地址", kDefaultEndpoint, false,
                        false},
};

// The tags whose text the keyword is looked for in, as a key regex.
constexpr std::u16string_view kTextTagsRegex = u"^(name|description|product)$";
constexpr std::array<std::u16string_view, 2> kWebsiteTags{u"website", u"contact:website"};
// The tags that say what a business is, the description of a row without one of its own.
constexpr std::array<std::u16string_view, 6> kBusinessTags{u"office", u"craft",    u"industrial",
                                                           u"shop",   u"man_made", u"product"};

std::u16string Quoted(std::u16string_view Text) {
    return u"\"" + QlString(Text) + u"\"";
}

// "office=company" as ["office"="company"], "craft" as ["craft"] (the key present).
std::optional<std::u16string> TagFilter(std::u16string_view Entry) {
    const std::u16string_view entry = TrimText(Entry);
    const std::size_t equals = entry.find(u'=');
    const std::u16string_view key = TrimText(entry.substr(0, equals));
    if (key.empty()) {
        return std::nullopt;
    }
    if (equals == std::u16string_view::npos) {
        return u"[" + Quoted(key) + u"]";
    }
    const std::u16string_view value = TrimText(entry.substr(equals + 1));
    if (value.empty()) {
        return u"[" + Quoted(key) + u"]";
    }
    return u"[" + Quoted(key) + u"=" + Quoted(value) + u"]";
}

std::u16string TagText(const nlohmann::json& Tags, std::u16string_view Name) {
    return JsonText(Tags, TextToUtf8(Name).c_str());
}

// The first of the tags that has a value; OpenStreetMap separates several values with ";".
std::u16string FirstValue(const nlohmann::json& Tags,
                          std::initializer_list<std::u16string_view> Names) {
    for (const std::u16string_view name : Names) {
        std::u16string value = TagText(Tags, name);
        value = std::u16string(TrimText(value.substr(0, value.find(u';'))));
        if (!value.empty()) {
            return value;
        }
    }
    return {};
}

// A website tag's value as an address: mappers sometimes leave the scheme out.
std::u16string WebsiteUrl(std::u16string Site) {
    if (!Site.empty() && Site.find(u"://") == std::u16string::npos) {
        Site.insert(0, u"http://");
    }
    return Site;
}

std::u16string JoinNonEmpty(std::initializer_list<std::u16string> Parts,
                            std::u16string_view Separator) {
    std::u16string out;
    for (const std::u16string& part : Parts) {
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += Separator;
        }
        out += part;
    }
    return out;
}

// "Hauptstraße 5, 10115 Berlin" from the addr:* tags.
std::u16string Address(const nlohmann::json& Tags) {
    return JoinNonEmpty(
        {JoinNonEmpty({TagText(Tags, u"addr:street"), TagText(Tags, u"addr:housenumber")}, u" "),
         JoinNonEmpty({TagText(Tags, u"addr:postcode"), TagText(Tags, u"addr:city")}, u" ")},
        u", ");
}

std::u16string BusinessDescription(const nlohmann::json& Tags) {
    std::u16string own = TagText(Tags, u"description");
    if (!own.empty()) {
        return own;
    }
    std::u16string out;
    for (const std::u16string_view key : kBusinessTags) {
        const std::u16string value = TagText(Tags, key);
        if (!value.empty()) {
            out += (out.empty() ? u"" : u"; ") + std::u16string(key) + u"=" + value;
        }
    }
    return out;
}

std::optional<RSearchRecord> ElementRow(const nlohmann::json& Element) {
    if (!Element.is_object()) {
        return std::nullopt;
    }
    const auto tags = Element.find("tags");
    if (tags == Element.end() || !tags->is_object()) {
        return std::nullopt;
    }
    const std::u16string site = FirstValue(*tags, {u"website", u"contact:website"});
    const std::u16string name = TagText(*tags, u"name");
    auto row = Hit(name, WebsiteUrl(site), BusinessDescription(*tags));
    if (!row) {
        return std::nullopt;
    }
    row->CompanyName = name;
    row->Tel = FirstValue(*tags, {u"phone", u"contact:phone"});
    row->EMail = FirstValue(*tags, {u"email", u"contact:email"});
    row->Address = Address(*tags);
    return row;
}

const nlohmann::json* Elements(const nlohmann::json& Answer) {
    if (!Answer.is_object()) {
        return nullptr;
    }
    const auto elements = Answer.find("elements");
    return elements != Answer.end() && elements->is_array() ? &*elements : nullptr;
}

// The <strong>Error</strong> paragraphs of the interpreter's HTML error page, as text.
std::u16string ErrorPageText(std::u16string_view Page) {
    constexpr std::u16string_view kMark = u"Error</strong>:";
    std::u16string out;
    for (std::size_t at = Page.find(kMark); at != std::u16string_view::npos;
         at = Page.find(kMark, at)) {
        at += kMark.size();
        const std::size_t end = Page.find(u"</p>", at);
        const std::u16string text(TrimText(sengine_al::HtmlToText(Page.substr(
            at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at))));
        if (!text.empty()) {
            out += (out.empty() ? u"" : u"; ") + text;
        }
    }
    return out;
}

}  // namespace

std::u16string QlString(std::u16string_view Text) {
    return EscapedLiteral(Text, u"\n\t");
}

std::u16string LiteralRegex(std::u16string_view Keyword) {
    constexpr std::u16string_view kMeta = u"\\.[]{}()*+?^$|";
    std::u16string out;
    out.reserve(Keyword.size());
    for (const char16_t ch : Keyword) {
        if (kMeta.find(ch) != std::u16string_view::npos) {
            out += u'\\';
        }
        out += ch;
    }
    return out;
}

std::u16string OverpassQuery(const TSettingValues& Values, std::u16string_view Keyword) {
    const std::u16string_view keyword = TrimText(Keyword);
    const auto countries = CountryCodes(SettingValue(Values, u"Country"));
    TStringList entries;
    SplitText(entries, SettingValue(Values, u"Tags"), u",");
    TStringList filters;
    for (const std::u16string& entry : entries) {
        if (auto filter = TagFilter(entry)) {
            filters.push_back(std::move(*filter));
        }
    }
    if (keyword.empty() || !countries || filters.empty()) {
        return {};
    }
    std::u16string query = u"[out:json][timeout:" + IntToText(kQueryTimeOut) + u"];\n(";
    for (const std::u16string& country : *countries) {
        query += u"area[\"ISO3166-1\"=" + Quoted(country) + u"][admin_level=2];";
    }
    query += u")->.a;\n(\n";
    // One key-regex filter for the text tags keeps the address short (a GET), whatever the
    // number of business tags.
    const std::u16string match =
        u"[~" + Quoted(kTextTagsRegex) + u"~" + Quoted(LiteralRegex(keyword)) + u",i]";
    for (const std::u16string& filter : filters) {
        for (const std::u16string_view website : kWebsiteTags) {
            query += u"nwr(area.a)" + filter + match + u"[" + Quoted(website) + u"];\n";
        }
    }
    query += u");\nout center tags " + IntToText(kMaxRows) + u";";
    return query;
}

std::u16string StatusAddress(std::u16string_view Endpoint) {
    std::u16string base = EndpointBase(Endpoint);
    const std::size_t query = base.find(u'?');
    if (query != std::u16string::npos) {
        base.resize(query);
    }
    const std::size_t slash = base.rfind(u'/');
    const std::size_t scheme = base.find(u"://");
    if (slash == std::u16string::npos || (scheme != std::u16string::npos && slash < scheme + 3)) {
        return base + u"/status";
    }
    return base.substr(0, slash) + u"/status";
}

std::optional<int32_t> SlotWait(std::u16string_view StatusPage) {
    if (StatusPage.find(u"available now") != std::u16string_view::npos) {
        return 0;
    }
    std::optional<int32_t> least;
    constexpr std::u16string_view kIn = u", in ";
    for (std::size_t at = StatusPage.find(kIn); at != std::u16string_view::npos;
         at = StatusPage.find(kIn, at + 1)) {
        std::size_t end = at + kIn.size();
        int64_t seconds = 0;
        while (end < StatusPage.size() && StatusPage[end] >= u'0' && StatusPage[end] <= u'9' &&
               seconds < INT32_MAX) {
            seconds = seconds * 10 + (StatusPage[end] - u'0');
            ++end;
        }
        if (end > at + kIn.size() && StatusPage.substr(end).starts_with(u" second")) {
            const auto wait = static_cast<int32_t>(std::min<int64_t>(seconds, INT32_MAX));
            least = least ? std::min(*least, wait) : wait;
        }
    }
    return least;
}

int32_t TOverpassEngine::RetryDelay(const TSettingValues& Values, int32_t /*HttpStatus*/,
                                    std::u16string_view Headers, std::u16string_view StatusPage,
                                    std::u16string& StatusUrl) const {
    if (const auto after = RetryAfterSeconds(Headers, std::chrono::system_clock::now())) {
        return *after;
    }
    if (StatusPage.empty()) {
        StatusUrl = StatusAddress(SettingValue(Values, u"Endpoint"));
        return -1;
    }
    return SlotWait(StatusPage).value_or(-1);
}

std::span<const RSettingDescription> TOverpassEngine::Settings() const {
    return kSettings;
}

TStringList TOverpassEngine::PageUrls(const TSettingValues& Values, int32_t Start, int32_t End,
                                      std::u16string_view Keyword) const {
    TStringList urls;
    const std::u16string query = OverpassQuery(Values, Keyword);
    if (query.empty() || PageIndexes(Start, End, kMaxRows, 1).empty()) {
        return urls;
    }
    urls.push_back(EndpointBase(SettingValue(Values, u"Endpoint")) + u"?data=" + QueryValue(query));
    return urls;
}

TStringList TOverpassEngine::RequestHeaders(const TSettingValues& Values) const {
    return AcceptAndContactHeaders(u"Accept: application/json", SettingValue(Values, u"Contact"));
}

std::vector<RSearchRecord> TOverpassEngine::DecodePage(std::u16string_view Page) const {
    std::vector<RSearchRecord> rows;
    const auto answer = ParseJson(Page);
    const nlohmann::json* elements = answer ? Elements(*answer) : nullptr;
    if (elements == nullptr) {
        return rows;
    }
    for (const nlohmann::json& element : *elements) {
        if (auto row = ElementRow(element)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

RPageVerdict TOverpassEngine::ClassifyPage(std::u16string_view Page, int32_t HttpStatus) const {
    const std::u16string status = u"HTTP " + IntToText(HttpStatus);
    switch (HttpStatus) {
        case 429:
            return {TPageKind::RateLimited, status + u": too many requests, the slots are taken"};
        case 504:
            return {TPageKind::RateLimited, status + u": the server is busy"};
        case 400: {
            const std::u16string text = ErrorPageText(Page);
            return {TPageKind::Blocked, text.empty() ? status : status + u": " + text};
        }
        default:
            break;
    }
    if (HttpStatus != 0 && (HttpStatus < 200 || HttpStatus >= 300)) {
        return StatusVerdict(HttpStatus);
    }
    const auto answer = ParseJson(Page);
    if (!answer || Elements(*answer) == nullptr) {
        return {TPageKind::Unreadable, u"not an Overpass JSON answer"};
    }
    if (const std::u16string remark = JsonText(*answer, "remark");
        remark.find(u"runtime error") != std::u16string::npos) {
        // The server's time or memory limit: a narrower query or a later try may pass.
        const bool limit = remark.find(u"timed out") != std::u16string::npos ||
                           remark.find(u"out of memory") != std::u16string::npos;
        return {limit ? TPageKind::RateLimited : TPageKind::Blocked, remark};
    }
    return HitsVerdict(DecodePage(Page).size());
}

}  // namespace mercaro::overpass
