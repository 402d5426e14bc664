// The search driver for an engine whose knowledge lives in a plug-in library: loads the
// library by path, reads the engine's configuration from its optional exports and answers
// the driver's engine operations by calling its exports.
//
// A C++ exception thrown out of the plug-in's DecodeSearchPage is caught and the page has
// no hits. A crash inside a plug-in (an invalid memory access, an abort) cannot be caught
// portably: it ends the process, as it would for any code loaded into it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_PluginLibrary.h"
#include "search/ut_HttpSearchEngine.h"

namespace mercaro {

// The host's own setting of an engine: "1" lets a job send the engine's secret settings (a
// key) as plain http:// to a host off this machine; otherwise such a job fails before any
// request, with a sentence that says so.
inline constexpr std::u16string_view kAllowPlainHttpSetting = u"AllowPlainHttp";

class THttpSearchEngineDll final : public THttpSearchEngine {
public:
    // Loads the library at mDllFileName (a name without a folder means the current one) and
    // reads its configuration. Never fails: a file that does not load leaves every preset
    // (worker limit 20) and the adapter unloaded.
    explicit THttpSearchEngineDll(std::u16string_view mDllFileName);
    // The same for a plug-in file that was opened and checked (Checked, not null), which is
    // what loads; mDllFileName only names it.
    THttpSearchEngineDll(std::u16string_view mDllFileName,
                         std::shared_ptr<const TPluginFile> Checked);
    // Ends the search threads, then unloads the library.
    ~THttpSearchEngineDll() override;

    [[nodiscard]] const std::u16string& DllFileName() const { return FDllFileName; }
    [[nodiscard]] bool IsLoaded() const { return _Dllhandle != nullptr; }

    // Without a loaded library these try to load it once more.
    std::u16string GetKeywordByKeywordInfo(const RKeywordInfo& mKeywordInfo,
                                           RHttpFilterInfo& mFilterInfo) override;
    void GetSearchHttps(TStringList& mUrlList, int32_t iStartRecord, int32_t iEndRecord,
                        std::u16string_view mKeyWord) override;
    // No second load attempt here: workers call it concurrently.
    std::optional<std::vector<RSearchRecord>> DecodeSearchPage(
        std::u16string_view PageHTMLStr) override;
    [[nodiscard]] std::vector<std::string> RequestHeaders() const override;
    [[nodiscard]] std::optional<RPageClassification> ClassifyPage(
        std::u16string_view Page, int32_t HttpStatus) const override;
    [[nodiscard]] std::optional<TPluginExtras::RRetry> RetryDelay(
        int32_t HttpStatus, std::u16string_view Headers,
        std::u16string_view StatusPage) const override;

    // The engine's code as the plug-in names it (else empty) and the names of its settings
    // (none for a plug-in without them).
    [[nodiscard]] std::u16string PluginEngineCode() const;
    [[nodiscard]] std::vector<std::u16string> SettingNames() const;
    // Hands the engine's settings to the plug-in. Returns the sentence that names a required
    // setting still missing ("the BRAVE engine needs its ApiKey setting"), or empty.
    std::u16string ApplyEngineSettings(const std::map<std::u16string, std::u16string>& Values);
    // With the search set up: the sentence for a result page that would carry a secret
    // setting (a key, in its address or its headers) as plain http:// to a host off this
    // machine, or empty. EngineCode names the engine in it.
    [[nodiscard]] std::u16string PlainSecretRefusal(std::u16string_view EngineCode);

private:
    bool LoadDll();
    void ReadConfiguration();

    std::unique_ptr<TPluginLibrary> _Dllhandle;
    std::u16string FDllFileName;
    std::shared_ptr<const TPluginFile> FChecked;
};

}  // namespace mercaro
