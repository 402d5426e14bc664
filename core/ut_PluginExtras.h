// The optional plug-in exports (plugin_abi.h, minor versions 1 and 2) seen from the host: the
// engine's code, its settings for a dialog, handing the settings over, the request headers of
// its result pages, the classification of a downloaded page and whether its page addresses
// are percent-encoded already. Each call says "not provided"
// (std::nullopt, false) when the plug-in lacks that export, so an older plug-in keeps
// working. Calls go into the library the caller keeps loaded; the object only borrows it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_PluginLibrary.h"

namespace mercaro {

// One setting of an engine as a settings dialog shows it.
struct RPluginSetting {
    std::u16string Name;
    std::u16string Label;
    std::u16string LabelChinese;  // empty: the plug-in gave none (show Label)
    std::u16string DefaultValue;
    bool Secret = false;    // masked in the dialog, never logged
    bool Required = false;  // no page addresses while it has no value

    bool operator==(const RPluginSetting&) const = default;
};

// MrcPageClass as a C++ value; the numbers are the ABI's.
enum class TPageClass {
    Unknown = 0,
    Results = 1,
    Empty = 2,
    KeyRefused = 3,
    RateLimited = 4,
    Blocked = 5,
    Unreadable = 6,
};

struct RPageClassification {
    TPageClass Class = TPageClass::Unknown;
    std::u16string Detail;  // the engine's own error code or message; never a key
};

class TPluginExtras {
public:
    explicit TPluginExtras(const TPluginLibrary& Library) : library_(Library) {}

    // The engine's short code in capitals ("BRAVE").
    [[nodiscard]] std::optional<std::u16string> EngineCode() const;

    // The settings in dialog order; an engine without settings gives an empty list.
    [[nodiscard]] std::optional<std::vector<RPluginSetting>> Settings() const;

    // Hands the settings over (replacing what the plug-in held); false when not provided.
    bool SetSettings(const std::map<std::u16string, std::u16string>& Values) const;

    // The first required setting without a value, or an empty text when none is missing.
    [[nodiscard]] std::optional<std::u16string> MissingSetting() const;

    // "Name: value" lines for RHttpRequest::Headers (UTF-8). A line may hold a key: pass it
    // to the transfer only.
    [[nodiscard]] std::optional<std::vector<std::string>> RequestHeaders() const;

    // What a downloaded page is; HttpStatus 0 when unknown. A value outside the enum reads
    // as Unknown.
    [[nodiscard]] std::optional<RPageClassification> Classify(std::u16string_view Page,
                                                              int32_t HttpStatus) const;

    // True when the plug-in's page addresses are percent-encoded already and go out as they
    // stand (GetUrlsEncoded, minor version 2).
    [[nodiscard]] std::optional<bool> UrlsEncoded() const;

    // GetRetryDelay (minor version 3): the seconds to wait before the page is asked for again
    // after an answer with HttpStatus and its header lines, or -1 for not again; with
    // StatusUrl the address of the service's status page the plug-in wants to read first
    // (then pass its body as StatusPage).
    struct RRetry {
        int32_t Seconds = -1;
        std::u16string StatusUrl;
    };
    [[nodiscard]] std::optional<RRetry> RetryDelay(int32_t HttpStatus, std::u16string_view Headers,
                                                   std::u16string_view StatusPage) const;

private:
    const TPluginLibrary& library_;
};

// The address with the values of query parameters that carry a key ("api_key", "apikey",
// "key", "token", "access_token", any letter case) replaced by "***", and so every place that
// holds one of Secrets (the values of the settings a plug-in marks secret), as it stands or
// percent-encoded, wherever the plug-in put it: for showing an address a plug-in built (a
// service such as Mojeek takes its key in the address).
std::u16string HideUrlKeys(std::u16string_view Url,
                           const std::vector<std::u16string>& Secrets = {});

// The values of Settings' secret ones that the plug-in may be using: what Given holds for
// them, else what the environment's variable for the setting holds (EngineSettingVariable),
// else their default. Blank values are left out.
std::vector<std::u16string> SecretSettingValues(
    std::u16string_view EngineCode, const std::vector<RPluginSetting>& Settings,
    const std::map<std::u16string, std::u16string>& Given = {});

// "the BRAVE engine needs its ApiKey setting": the sentence for a missing required setting.
std::u16string MissingSettingMessage(std::u16string_view EngineCode,
                                     std::u16string_view SettingName);

}  // namespace mercaro
