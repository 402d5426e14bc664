/*
 * Turns the settings file into search defaults and company-list rules, and prepares the plug-in of
 * a job's engine. Settings are read leniently: a value that cannot be used leaves the default in
 * place and raises no error. Plug-in preparation runs under one process-wide mutex and branches by
 * engine, either to the local plug-in folder or to the catalogue server. Both branches end in the
 * same record of path, failure reason and checked library.
 */
#include "catalogue/ut_SearchSetup.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "fetch/ut_Http.h"

namespace mercaro {

namespace {

// The default of Number from the text of its key, when the text is a whole number in range.
void ReadNumber(const std::optional<std::string>& Text, RSearchNumber& Number) {
    if (!Text) {
        return;
    }
    int64_t value = 0;
    // The number must fill the whole text: "12" is taken, while "12x", " 12", "+12" and a value
    // too large for 64 bits leave the default alone.
    const auto [end, error] = std::from_chars(Text->data(), Text->data() + Text->size(), value);
    if (error != std::errc() || end != Text->data() + Text->size() || Text->empty()) {
        return;
    }
    // Parsed in 64 bits first, so that a number too large for int32_t is judged by the bounds
    // before it is narrowed.
    if (const std::optional<int32_t> accepted = Number.Accept(value)) {
        Number.Default = *accepted;
    }
}

// One local plug-in file for the whole process: a fetch of a screen that has gone must not
// overwrite it under the fetch of the next one.
std::mutex& SearchEngineFileMutex() {
    // Created at the first call, which the language makes safe when several threads arrive
    // together.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

RSearchSettings ReadSearchSettings(const std::filesystem::path& IniFileName) {
    RSearchSettings settings;
    const std::optional<TIniFile> ini = TIniFile::Load(IniFileName);
    if (!ini) {
        return settings;
    }
    const auto value = [&](std::string_view Key) { return ini->Value(kSearchIniSection, Key); };
    const RSearchSettings defaults;
    ReadNumber(value("StartRecord"), settings.StartRecord);
    ReadNumber(value("EndRecord"), settings.EndRecord);
    // Checked after both keys are read, since one key alone can turn the range round: a
    // StartRecord above the default EndRecord is enough. Both ends go back together, because
    // keeping one could leave the range reversed.
    if (settings.StartRecord.Default > settings.EndRecord.Default) {
        settings.StartRecord = defaults.StartRecord;
        settings.EndRecord = defaults.EndRecord;
    }
    ReadNumber(value("TimeOut"), settings.TimeOut);
    ReadNumber(value("Threads"), settings.Threads);
    // An absent key is parsed as an empty text, so absent and unusable values share one fallback.
    settings.PageMaxSize = ParsePageMaxSize(Utf8ToText(value("PageMaxSize").value_or("")))
                               .value_or(defaults.PageMaxSize);
    return settings;
}

// Merging by domain is set before the early return, so it applies even when every site is kept.
// Without a settings file each key reads as empty, and the shipped list is still used.
TSearchResultRows::RCompanyRules ReadCompanyRules(const std::filesystem::path& IniFileName,
                                                  const std::filesystem::path& DataFolder,
                                                  bool KeepAllSites) {
    TSearchResultRows::RCompanyRules rules;
    rules.MergeDomains = true;
    const std::optional<TIniFile> ini = TIniFile::Load(IniFileName);
    const auto value = [&](std::string_view Key) {
        return ini ? ini->Value(kSearchIniSection, Key).value_or("") : std::string();
    };
    // Only "1", with blanks around it allowed, switches the lists off; "true" or "yes" does not.
    if (KeepAllSites || TrimText(Utf8ToText(value("KeepAllSites"))) == u"1") {
        return rules;
    }
    rules.NonCompanySites.AddFile(DataFolder / kNonCompanySitesFileName);
    if (const std::string own = value("NonCompanyList"); !TrimText(Utf8ToText(own)).empty()) {
        rules.NonCompanySites.AddFile(std::filesystem::path(own));
    }
    return rules;
}

RPluginPreparation PrepareEnginePlugin(const RAppPaths& Paths,
                                       const std::filesystem::path& IniFileName,
                                       const RSearchEngineInfo& Engine,
                                       const std::function<void(TSearchRunStatus)>& OnStatus,
                                       std::stop_token Stop) {
    // Held for the whole preparation, for local and catalogue engines alike, because both may
    // write the same file. A job that waits here does not react to Stop, which only the download
    // receives.
    const std::lock_guard lock(SearchEngineFileMutex());
    if (Engine.LocalPlugin) {
        const RLocalPlugin plugin = PrepareLocalPlugin(Paths, IniFileName, Engine.SearchEngineCode,
                                                       Engine.SearchEngineFileName);
        return {.PluginFile = Utf8ToText(plugin.File.string()),
                .FailureReason = Utf8ToText(plugin.Failure),
                .Checked = plugin.Checked};
    }
    TSearchEngineFileResult result;
    // Creating the service reads the settings and may throw as well, so it belongs inside the try.
    try {
        const TMyTrawlixService service(IniFileName);
        // The update reports one status, as its download begins.
        result = PrepareSearchEngineFile(
            service, Paths.SearchEngineFile, Engine.SearchEngineCode, Engine.SearchEngineFileName,
            [&OnStatus](std::u16string_view) {
                // The update's own text is dropped and replaced by the run's status value; each
                // caller words it for its user.
                if (OnStatus) {
                    OnStatus(TSearchRunStatus::UpdatingSearchEngine);
                }
            },
            std::move(Stop));
    } catch (...) {
        // Nothing usable came: the job fails as a failed download does.
        LogCurrentFailure("plug-in update");
        // An empty result has the state UpdateFailed, so the reason given below is that of a
        // failed download.
        result = {};
    }
    if (!result.Ready()) {
        return {.PluginFile = {}, .FailureReason = Utf8ToText(SearchEngineFileFailureText(result))};
    }
    // The checked library travels with the path, since the next job may replace the file as soon
    // as the mutex is released.
    return {.PluginFile = Utf8ToText(Paths.SearchEngineFile.string()),
            .FailureReason = {},
            .Checked = result.Checked};
}

}  // namespace mercaro
