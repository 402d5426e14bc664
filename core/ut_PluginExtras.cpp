#include "core/ut_PluginExtras.h"

#include <algorithm>
#include <cstdlib>

#include "core/ut_PluginAbi.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"

namespace mercaro {

namespace {

// More settings than any dialog shows: a plug-in that never returns 0 cannot hold the host.
constexpr int32_t kMaxSettings = 64;

// Frees the record's texts however the copy below ends.
struct TSettingInfoGuard {
    MrcSettingInfo Info{};
    ~TSettingInfoGuard() { mrc_setting_info_clear(&Info); }
};

}  // namespace

std::optional<std::u16string> TPluginExtras::EngineCode() const {
    const auto fn = library_.Export<MrcGetEngineCodeFn>("GetEngineCode");
    if (fn == nullptr) {
        return std::nullopt;
    }
    TBStr code;
    fn(code.Out());
    return code.ToText();
}

std::optional<std::vector<RPluginSetting>> TPluginExtras::Settings() const {
    const auto fn = library_.Export<MrcGetSettingInfoFn>("GetSettingInfo");
    if (fn == nullptr) {
        return std::nullopt;
    }
    std::vector<RPluginSetting> settings;
    for (int32_t index = 0; index < kMaxSettings; ++index) {
        TSettingInfoGuard guard;
        if (fn(index, &guard.Info) == 0) {
            break;
        }
        RPluginSetting setting;
        setting.Name = BStrToText(guard.Info.Name);
        setting.Label = BStrToText(guard.Info.Label);
        setting.LabelChinese = BStrToText(guard.Info.LabelChinese);
        setting.DefaultValue = BStrToText(guard.Info.DefaultValue);
        setting.Secret = (guard.Info.Flags & MRC_SETTING_SECRET) != 0;
        setting.Required = (guard.Info.Flags & MRC_SETTING_REQUIRED) != 0;
        settings.push_back(std::move(setting));
    }
    return settings;
}

bool TPluginExtras::SetSettings(const std::map<std::u16string, std::u16string>& Values) const {
    const auto fn = library_.Export<MrcSetEngineSettingsFn>("SetEngineSettings");
    if (fn == nullptr) {
        return false;
    }
    std::vector<TBStr> names;
    std::vector<TBStr> values;
    names.reserve(Values.size());
    values.reserve(Values.size());
    for (const auto& [name, value] : Values) {
        names.emplace_back(name);
        values.emplace_back(value);
    }
    std::vector<MrcBStr> nameRefs;
    std::vector<MrcBStr> valueRefs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        nameRefs.push_back(names[i].Get());
        valueRefs.push_back(values[i].Get());
    }
    fn(static_cast<int32_t>(nameRefs.size()), nameRefs.data(), valueRefs.data());
    return true;
}

std::optional<std::u16string> TPluginExtras::MissingSetting() const {
    const auto fn = library_.Export<MrcGetMissingSettingFn>("GetMissingSetting");
    if (fn == nullptr) {
        return std::nullopt;
    }
    TBStr name;
    fn(name.Out());
    return name.ToText();
}

std::optional<std::vector<std::string>> TPluginExtras::RequestHeaders() const {
    const auto fn = library_.Export<MrcGetRequestHeadersFn>("GetRequestHeaders");
    if (fn == nullptr) {
        return std::nullopt;
    }
    THostStringList lines;
    fn(lines.Variable());
    std::vector<std::string> headers;
    headers.reserve(lines.Items.size());
    for (const std::u16string& line : lines.Items) {
        headers.push_back(TextToUtf8(line));
    }
    return headers;
}

std::optional<RPageClassification> TPluginExtras::Classify(std::u16string_view Page,
                                                           int32_t HttpStatus) const {
    const auto fn = library_.Export<MrcClassifySearchPageFn>("ClassifySearchPage");
    if (fn == nullptr) {
        return std::nullopt;
    }
    const TBStr page(Page);
    TBStr detail;
    const int32_t value = fn(page.Get(), HttpStatus, detail.Out());
    RPageClassification result;
    if (value >= MRC_PAGE_UNKNOWN && value <= MRC_PAGE_UNREADABLE) {
        result.Class = static_cast<TPageClass>(value);
    }
    result.Detail = detail.ToText();
    return result;
}

std::optional<bool> TPluginExtras::UrlsEncoded() const {
    const auto fn = library_.Export<MrcGetUrlsEncodedFn>("GetUrlsEncoded");
    if (fn == nullptr) {
        return std::nullopt;
    }
    return fn() != 0;
}

std::optional<TPluginExtras::RRetry> TPluginExtras::RetryDelay(
    int32_t HttpStatus, std::u16string_view Headers, std::u16string_view StatusPage) const {
    const auto fn = library_.Export<MrcGetRetryDelayFn>("GetRetryDelay");
    if (fn == nullptr) {
        return std::nullopt;
    }
    const TBStr headers(Headers);
    const TBStr statusPage(StatusPage);
    TBStr statusUrl;
    RRetry retry;
    retry.Seconds =
        std::max<int32_t>(fn(HttpStatus, headers.Get(), statusPage.Get(), statusUrl.Out()), -1);
    retry.StatusUrl = statusUrl.ToText();
    return retry;
}

std::u16string MissingSettingMessage(std::u16string_view EngineCode,
                                     std::u16string_view SettingName) {
    return u"the " + std::u16string(EngineCode) + u" engine needs its " +
           std::u16string(SettingName) + u" setting";
}

namespace {

// The value as a plug-in puts it into a query: UTF-8 with every byte but the unreserved
// ones percent-encoded.
std::u16string PercentEncoded(std::u16string_view Value) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (const char ch : TextToUtf8(Value)) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            out.push_back(static_cast<char16_t>(byte));
        } else {
            out.push_back(u'%');
            out.push_back(static_cast<char16_t>(kHex[byte >> 4]));
            out.push_back(static_cast<char16_t>(kHex[byte & 0x0F]));
        }
    }
    return out;
}

void ReplaceAll(std::u16string& Text, std::u16string_view What) {
    if (What.empty()) {
        return;
    }
    for (size_t at = Text.find(What); at != std::u16string::npos; at = Text.find(What, at + 3)) {
        Text.replace(at, What.size(), u"***");
    }
}

}  // namespace

std::u16string HideUrlKeys(std::u16string_view Url, const std::vector<std::u16string>& Secrets) {
    static constexpr std::u16string_view kKeyNames[] = {u"api_key", u"apikey", u"key", u"token",
                                                        u"access_token"};
    std::u16string out;
    const size_t query = Url.find(u'?');
    if (query == std::u16string_view::npos) {
        out = Url;
    } else {
        out = Url.substr(0, query + 1);
        size_t at = query + 1;
        while (at <= Url.size()) {
            size_t end = Url.find_first_of(u"&#", at);
            if (end == std::u16string_view::npos) {
                end = Url.size();
            }
            const std::u16string_view pair = Url.substr(at, end - at);
            const size_t equals = pair.find(u'=');
            const std::u16string name = AsciiLowerCase(pair.substr(0, equals));
            const bool secret =
                equals != std::u16string_view::npos &&
                std::find(std::begin(kKeyNames), std::end(kKeyNames), name) != std::end(kKeyNames);
            out +=
                secret ? std::u16string(pair.substr(0, equals + 1)) + u"***" : std::u16string(pair);
            if (end == Url.size() || Url[end] == u'#') {
                out += Url.substr(end);
                break;
            }
            out += u'&';
            at = end + 1;
        }
    }
    // The longest first, so that a secret inside another one leaves none of the longer one.
    std::vector<std::u16string> forms;
    for (const std::u16string& secret : Secrets) {
        forms.push_back(secret);
        forms.push_back(PercentEncoded(secret));
    }
    std::sort(forms.begin(), forms.end(),
              [](const std::u16string& A, const std::u16string& B) { return A.size() > B.size(); });
    for (const std::u16string& form : forms) {
        ReplaceAll(out, form);
    }
    return out;
}

std::vector<std::u16string> SecretSettingValues(
    std::u16string_view EngineCode, const std::vector<RPluginSetting>& Settings,
    const std::map<std::u16string, std::u16string>& Given) {
    std::vector<std::u16string> values;
    const auto keep = [&](std::u16string_view Value) {
        if (!TrimText(Value).empty()) {
            values.emplace_back(TrimText(Value));
        }
    };
    for (const RPluginSetting& setting : Settings) {
        if (!setting.Secret) {
            continue;
        }
        // Each source the plug-in may take the value from: they all may reach an address.
        if (const char* variable =
                std::getenv(EngineSettingVariable(EngineCode, setting.Name).c_str());
            variable != nullptr) {
            keep(Utf8ToText(variable));
        }
        if (const auto given = Given.find(setting.Name); given != Given.end()) {
            keep(given->second);
        }
        keep(setting.DefaultValue);
    }
    return values;
}

}  // namespace mercaro
