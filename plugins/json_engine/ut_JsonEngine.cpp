#include "plugins/json_engine/ut_JsonEngine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/ut_PluginAbi.h"
#include "core/ut_TextHelper.h"
#include "core/ut_UserAgent.h"
#include "plugins/sengine_al/ut_HtmlToText.h"

namespace mercaro::json_engine {

std::string EnvironmentName(std::u16string_view Code, std::u16string_view Setting) {
    return EngineSettingVariable(Code, Setting);
}

TSettingValues EffectiveSettings(const TEngine& Engine, const TSettingValues& FromHost) {
    TSettingValues values;
    for (const RSettingDescription& setting : Engine.Settings()) {
        // Read on every call, so a variable set while the plug-in is loaded counts at once.
        const char* fromEnvironment =
            std::getenv(EnvironmentName(Engine.Code(), setting.Name).c_str());
        std::u16string value;
        if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
            value = Utf8ToText(fromEnvironment);
        } else if (const auto it = FromHost.find(setting.Name);
                   it != FromHost.end() && !TrimText(it->second).empty()) {
            value = it->second;
        } else {
            value = setting.DefaultValue;
        }
        if (!TrimText(value).empty()) {
            values.emplace(std::u16string(setting.Name), std::u16string(TrimText(value)));
        }
    }
    return values;
}

std::u16string MissingSetting(const TEngine& Engine, const TSettingValues& Effective) {
    for (const RSettingDescription& setting : Engine.Settings()) {
        const auto it = Effective.find(setting.Name);
        if (it == Effective.end() ? setting.Required
                                  : !Engine.AcceptsSetting(setting.Name, it->second)) {
            return std::u16string(setting.Name);
        }
    }
    return {};
}

std::u16string SettingValue(const TSettingValues& Values, std::u16string_view Name) {
    const auto it = Values.find(Name);
    return it == Values.end() ? std::u16string() : it->second;
}

std::u16string EndpointBase(std::u16string_view Endpoint) {
    while (!Endpoint.empty() && Endpoint.back() == u'/') {
        Endpoint.remove_suffix(1);
    }
    return std::u16string(Endpoint);
}

void THostSettings::Replace(TSettingValues Values) {
    const std::lock_guard lock(mutex_);
    values_ = std::move(Values);
}

TSettingValues THostSettings::Get() const {
    const std::lock_guard lock(mutex_);
    return values_;
}

std::u16string QueryValue(std::u16string_view Text) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char ch : TextToUtf8(Text)) {
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::u16string EscapedLiteral(std::u16string_view Text, std::u16string_view Controls) {
    std::u16string out;
    out.reserve(Text.size());
    for (const char16_t ch : Text) {
        constexpr std::u16string_view kControls = u"\n\r\t\b\f";
        constexpr std::u16string_view kLetters = u"nrtbf";
        if (ch == u'\\' || ch == u'"' || ch == u'\'') {
            out += u'\\';
            out += ch;
        } else if (const std::size_t at = kControls.find(ch);
                   at != std::u16string_view::npos &&
                   Controls.find(ch) != std::u16string_view::npos) {
            out += u'\\';
            out += kLetters[at];
        } else {
            out += ch < u' ' || ch == 0x7F ? u' ' : ch;
        }
    }
    return out;
}

std::optional<TStringList> CountryCodes(std::u16string_view Text) {
    TStringList codes;
    TStringList items;
    SplitText(items, Text, u",");
    for (const std::u16string& item : items) {
        const std::u16string_view code = TrimText(item);
        if (code.empty()) {
            continue;  // "DE," or "DE,,AT": a slip of the hand, not another code
        }
        const auto letter = [](char16_t Ch) {
            return (Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z');
        };
        if (code.size() != 2 || !letter(code[0]) || !letter(code[1])) {
            return std::nullopt;
        }
        codes.push_back(AsciiUpperCase(code));
    }
    if (codes.empty()) {
        return std::nullopt;
    }
    return codes;
}

std::optional<std::u16string> ContactUserAgentHeader(std::u16string_view Contact) {
    const std::string agent = UserAgentWithContact(TextToUtf8(TrimText(Contact)));
    if (agent == DefaultUserAgent()) {
        return std::nullopt;  // the host's agent says as much
    }
    return u"User-Agent: " + Utf8ToText(agent);
}

TStringList AcceptAndContactHeaders(std::u16string AcceptLine, std::u16string_view Contact) {
    TStringList headers{std::move(AcceptLine)};
    if (auto agent = ContactUserAgentHeader(Contact)) {
        headers.push_back(std::move(*agent));
    }
    return headers;
}

std::vector<int64_t> PageIndexes(int32_t Start, int32_t End, int32_t PageSize, int64_t MaxPages) {
    std::vector<int64_t> pages;
    if (Start < 0 || End <= Start || PageSize <= 0) {
        return pages;
    }
    const int64_t first = Start / PageSize;
    const int64_t last =
        std::min<int64_t>((static_cast<int64_t>(End) - 1) / PageSize, MaxPages - 1);
    for (int64_t page = first; page <= last; ++page) {
        pages.push_back(page);
    }
    return pages;
}

std::optional<nlohmann::json> ParseJson(std::u16string_view Page) {
    nlohmann::json parsed = nlohmann::json::parse(TextToUtf8(Page), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::u16string JsonText(const nlohmann::json& Object, const char* Member) {
    if (!Object.is_object()) {
        return {};
    }
    const auto it = Object.find(Member);
    if (it == Object.end() || !it->is_string()) {
        return {};
    }
    return Utf8ToText(it->get_ref<const std::string&>());
}

RPageVerdict StatusVerdict(int32_t HttpStatus) {
    const std::u16string detail = HttpStatus != 0 ? u"HTTP " + IntToText(HttpStatus) : u"";
    switch (HttpStatus) {
        case 401:
        case 403:
            return {TPageKind::KeyRefused, detail};
        case 429:
            return {TPageKind::RateLimited, detail};
        default:
            break;
    }
    if (HttpStatus == 0 || (HttpStatus >= 200 && HttpStatus < 300)) {
        return {TPageKind::Unreadable, detail};
    }
    return {TPageKind::Unknown, detail};
}

namespace {

// The value of the header Name (ASCII case-blind) among the lines, trimmed; the last one
// counts, as that of the final answer.
std::optional<std::u16string> HeaderValue(std::u16string_view Headers, std::u16string_view Name) {
    std::optional<std::u16string> value;
    TStringList lines;
    SplitText(lines, Headers, u"\n");
    for (const std::u16string& line : lines) {
        const std::size_t colon = line.find(u':');
        if (colon != std::u16string::npos &&
            AsciiLowerCase(TrimText(std::u16string_view(line).substr(0, colon))) ==
                AsciiLowerCase(Name)) {
            value = std::u16string(TrimText(std::u16string_view(line).substr(colon + 1)));
        }
    }
    return value;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form RFC 9110 says to send, in
// seconds since the epoch. Kept in seconds: a date centuries away does not fit the clock's
// nanoseconds.
std::optional<int64_t> HttpDateSeconds(const std::string& Text) {
    std::tm parts{};
    const char* end = ::strptime(Text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    const std::time_t when = ::timegm(&parts);
    if (when == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(when);
}

}  // namespace

std::optional<int32_t> TEngine::RetryAfterSeconds(std::u16string_view Headers,
                                                  std::chrono::system_clock::time_point Now) {
    const std::optional<std::u16string> value = HeaderValue(Headers, u"Retry-After");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    if (std::all_of(value->begin(), value->end(),
                    [](char16_t Ch) { return Ch >= u'0' && Ch <= u'9'; })) {
        // Days of seconds are as good as "not again"; the host bounds the wait anyway.
        return value->size() > 9 ? INT32_MAX : static_cast<int32_t>(std::stol(TextToUtf8(*value)));
    }
    const std::optional<int64_t> when = HttpDateSeconds(TextToUtf8(*value));
    if (!when) {
        return std::nullopt;
    }
    // Whole seconds up to the date: the date less the second Now is in.
    const int64_t now = std::chrono::floor<std::chrono::seconds>(Now.time_since_epoch()).count();
    return static_cast<int32_t>(std::clamp<int64_t>(*when - now, 0, INT32_MAX));
}

RPageVerdict HitsVerdict(std::size_t Hits) {
    return {Hits > 0 ? TPageKind::Results : TPageKind::Empty, {}};
}

std::optional<RSearchRecord> Hit(std::u16string Title, std::u16string Url,
                                 std::u16string Description) {
    if (TrimText(Url).empty()) {
        return std::nullopt;
    }
    RSearchRecord hit;
    hit.Title = std::move(Title);
    hit.Url = std::move(Url);
    hit.CompanyRemark = std::move(Description);
    return hit;
}

std::optional<RSearchRecord> HtmlHit(std::u16string_view Title, std::u16string Url,
                                     std::u16string_view Description) {
    const auto text = [](std::u16string_view Html) {
        return std::u16string(TrimText(sengine_al::HtmlToText(Html)));
    };
    return Hit(text(Title), std::move(Url), text(Description));
}

}  // namespace mercaro::json_engine
