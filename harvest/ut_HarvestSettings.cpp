/*
 * Turns key-value text into the harvest's settings record and holds the one process-wide source
 * that new harvests draw their settings from. The readers start from a record of defaults and
 * overwrite just what the lookup states acceptably, so bad text costs one setting and not the
 * whole read. The source is a function behind a mutex: setting one replaces the last, and the
 * politeness calls go through that same slot.
 */
#include "harvest/ut_HarvestSettings.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::mutex sourceMutex;

// Built on first use, so it exists even for a caller that runs during static initialisation. Hold
// sourceMutex while using the reference.
std::function<RHarvestSettings()>& SettingsSource() {
    static std::function<RHarvestSettings()> source;
    return source;
}

// The whole number a key holds when Bound takes it.
std::optional<int32_t> BoundSetting(const THarvestSettingLookup& Setting, std::string_view Key,
                                    const RHarvestBound& Bound) {
    const std::string text = Setting(Key);
    const std::string_view value = TrimAscii(text);
    int64_t number = 0;
    // from_chars stops at the first character it can't use, so "12x" parses as 12 and is refused
    // by the end check. Reading into 64 bits lets 3000000000 reach Bound and be refused there,
    // before the narrowing cast.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        !Bound.Holds(number)) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number);
}

bool FlagSetting(const THarvestSettingLookup& Setting, std::string_view Key) {
    return TrimAscii(Setting(Key)) == "1";
}

}  // namespace

std::string_view RenderModeName(TRenderMode Mode) {
    switch (Mode) {
        case TRenderMode::Auto:
            return "auto";
        case TRenderMode::Always:
            return "always";
        case TRenderMode::Never:
            return "never";
    }
    return "auto";
}

std::optional<TRenderMode> ParseRenderMode(std::string_view Text) {
    const std::string word = AsciiLowerCase(TrimAscii(Text));
    for (const TRenderMode mode : {TRenderMode::Auto, TRenderMode::Always, TRenderMode::Never}) {
        if (word == RenderModeName(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

TRenderMode DefaultRenderMode() {
    const char* mode = std::getenv("MERCARO_RENDER");
    // A string_view can't be built from a null pointer, so an unset variable becomes the empty
    // word, which names no mode.
    return ParseRenderMode(mode != nullptr ? mode : "").value_or(TRenderMode::Auto);
}

RCrawlPoliteness ReadCrawlPoliteness(const THarvestSettingLookup& Setting) {
    RCrawlPoliteness politeness;
    if (!Setting) {
        return politeness;
    }
    politeness.IgnoreRobots = FlagSetting(Setting, "IgnoreRobots");
    // On by default: a missing key reads as empty, which is not "0".
    politeness.RefusePrivateRedirects = TrimAscii(Setting("RefusePrivateRedirects")) != "0";
    politeness.MaxHostConnections =
        BoundSetting(Setting, "MaxHostConnections", kHarvestMaxHostConnections)
            .value_or(politeness.MaxHostConnections);
    if (const auto delay = BoundSetting(Setting, "HostDelayMs", kHarvestHostDelayMs)) {
        politeness.HostDelay = std::chrono::milliseconds(*delay);
    }
    return politeness;
}

RHarvestSettings ReadHarvestSettings(const THarvestSettingLookup& Setting) {
    RHarvestSettings settings;
    if (!Setting) {
        return settings;
    }
    settings.PatternOnly = FlagSetting(Setting, "PatternOnly");
    settings.FindContacts = TrimAscii(Setting("Contacts")) != "0";
    settings.ClassicCrawl = FlagSetting(Setting, "ClassicCrawl");
    settings.MaxEmailsPerSite = BoundSetting(Setting, "MaxEmailsPerSite", kHarvestMaxEmailsPerSite)
                                    .value_or(settings.MaxEmailsPerSite);
    settings.Politeness = ReadCrawlPoliteness(Setting);
    // A missing or unknown word keeps the mode DefaultRenderMode put in the record.
    settings.Render = ParseRenderMode(Setting("Render")).value_or(settings.Render);
    settings.Browser = std::string(TrimAscii(Setting("Browser")));
    return settings;
}

void SetHarvestSettingsSource(std::function<RHarvestSettings()> Source) {
    std::lock_guard lock(sourceMutex);
    SettingsSource() = std::move(Source);
}

RHarvestSettings CurrentHarvestSettings() {
    std::function<RHarvestSettings()> source;
    {
        std::lock_guard lock(sourceMutex);
        // Copied under the lock but called after it, so a slow source holds up nobody and one that
        // sets a new source doesn't deadlock.
        source = SettingsSource();
    }
    return source ? source() : RHarvestSettings{};
}

void SetCrawlPolitenessSource(std::function<RCrawlPoliteness()> Source) {
    // Tested before wrapping: the lambda below would count as a set source and throw when it
    // called an empty function.
    if (!Source) {
        SetHarvestSettingsSource(nullptr);
        return;
    }
    SetHarvestSettingsSource([Source = std::move(Source)] {
        RHarvestSettings settings;
        settings.Politeness = Source();
        return settings;
    });
}

RCrawlPoliteness CurrentCrawlPoliteness() {
    return CurrentHarvestSettings().Politeness;
}

}  // namespace mercaro
