// The plug-in update before each search job: the local plug-in file is discarded, the job's
// plug-in is downloaded from the catalogue server's plug-in folder, and only a file that
// passes the signature check (ut_PluginSignature.h), is signed for the job's engine and is
// not older than the version already trusted for that engine is left in place for the
// plug-in host to load. The trusted versions are kept per engine code in a small file beside
// the plug-in. All of it happens under the plug-in folder's lock (core/ut_FileLock.h), held
// exclusively, so that two processes sharing the folder update one after the other and no
// load sees a plug-in that is being replaced. The screen and the command line show the
// status texts; these functions only do the file work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_PluginSignature.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_DataType.h"

namespace mercaro {

// The one local path every job's plug-in is stored at. A job loads the bytes it checked, held
// for it in memory (TSearchEngineFileResult::Checked), never what this file holds by then.
inline constexpr char kSearchEngineFileName[] = "SearchEngine.dll";
// Beside it: the newest version trusted so far for each engine code.
inline constexpr char kTrustedPluginVersionsFileName[] = "SearchEngine.versions";
inline constexpr int kSearchEngineDownloadAttempts = 5;

// Status texts of the job start.
inline constexpr char16_t kStatusUpdatingSearchEngine[] = u"正在更新搜索引擎...";
inline constexpr char16_t kStatusUpdateSearchEngineFailed[] = u"更新搜索引擎失败";

std::filesystem::path SearchEngineFile(const std::filesystem::path& AppPath);

// The plug-in's address: SearchEnginePath, the file-name part of the catalogue's file name
// (after its last "\", ":" or "/"), then "01".
std::u16string SearchEngineFileUrl(std::u16string_view SearchEnginePath,
                                   std::u16string_view SearchEngineFileName);

// Downloads the plug-in into LocalFile, up to kSearchEngineDownloadAttempts attempts back to
// back, stopping at the first that leaves a file there or at Stop. All attempts together
// are bounded by the service's time-out plus 5 s. Always 0.
int32_t UpdateSearchEngineFile(const TMyTrawlixService& Service,
                               const std::filesystem::path& LocalFile,
                               std::u16string_view SearchEngineFileName, std::stop_token Stop = {});

// The trusted versions file beside LocalFile. One line per engine: code, a tab, version.
std::filesystem::path TrustedPluginVersionsFile(const std::filesystem::path& LocalFile);
// Engine code (UTF-8) to version; empty when the file is missing or unreadable, and lines
// that are not a code and a version are skipped.
std::map<std::string, std::string> ReadTrustedPluginVersions(const std::filesystem::path& File);
// Replaces the file in one step (readers see the old or the new list).
bool WriteTrustedPluginVersions(const std::filesystem::path& File,
                                const std::map<std::string, std::string>& Versions);

enum class TSearchEngineFileState {
    Ready,         // LocalFile holds the checked plug-in, trailer removed
    UpdateFailed,  // no file could be downloaded
    Rejected,      // a file came but failed the check; it is gone
};

struct TSearchEngineFileResult {
    TSearchEngineFileState State = TSearchEngineFileState::UpdateFailed;
    TPluginCheck Check = TPluginCheck::Unreadable;  // the check's verdict when one was made
    // When Ready: the checked library, for this job alone to load (a job for another engine
    // may replace LocalFile before this one loads).
    std::shared_ptr<const TPluginFile> Checked;
    [[nodiscard]] bool Ready() const { return State == TSearchEngineFileState::Ready; }
};

// The file work of a job start, all under the plug-in folder's lock (exclusive; waits for
// another update or load in the folder to end): delete LocalFile; when it is gone, report
// kStatusUpdatingSearchEngine through OnStatus and download the plug-in to a private name
// beside LocalFile; check it against the PluginPublicKey keys of the service's settings, the
// engine code SearchEngineCode and the version trusted for it, record its version as trusted
// and only then move it to LocalFile; the checked bytes are the result's Checked. A file that could
// not be deleted is checked where it is (and so is never loaded unchecked). A folder that cannot be
// locked fails the update.
TSearchEngineFileResult PrepareSearchEngineFile(
    const TMyTrawlixService& Service, const std::filesystem::path& LocalFile,
    std::u16string_view SearchEngineCode, std::u16string_view SearchEngineFileName,
    const std::function<void(std::u16string_view)>& OnStatus = {}, std::stop_token Stop = {});

// The same check and placement for a plug-in file on this machine that the program did not
// install (a user's plug-in folder): Source is copied to a private name beside LocalFile and
// goes there only when it passes the check against the PluginPublicKey keys of IniFileName.
// Source itself is never loaded.
TSearchEngineFileResult PrepareSignedPluginFile(const std::filesystem::path& IniFileName,
                                                const std::filesystem::path& Source,
                                                const std::filesystem::path& LocalFile,
                                                std::u16string_view SearchEngineCode);

// A readable sentence for a failed preparation.
std::string SearchEngineFileFailureText(const TSearchEngineFileResult& Result);

// The plug-in of the service's catalogue node Node, prepared at LocalFile as a search job
// prepares it; the job's engine record, and the checked library in Checked (when given).
// Throws std::runtime_error when it cannot be had.
RSearchEngineInfo PrepareCatalogueEngine(
    const TMyTrawlixService& Service, const std::filesystem::path& LocalFile,
    const RCatalogueNode& Node, const std::function<void(std::u16string_view)>& OnStatus = {},
    std::shared_ptr<const TPluginFile>* Checked = nullptr);

// For the command line: reads the catalogue with the account, finds the engine whose
// SearchEngineCode is EngineCode (the first in catalogue order) and prepares its plug-in at
// LocalFile. Returns the job's engine record (code, name, file name, version). Throws
// ETrawlixServiceError when the catalogue call fails and std::runtime_error when the engine
// is not in the catalogue or its plug-in cannot be had.
RSearchEngineInfo FetchCatalogueEngine(
    const std::filesystem::path& IniFileName, const std::filesystem::path& LocalFile,
    const RUserInfo& UserInfo, std::u16string_view VerNo, std::u16string_view EngineCode,
    const std::function<void(std::u16string_view)>& OnStatus = {});

}  // namespace mercaro
