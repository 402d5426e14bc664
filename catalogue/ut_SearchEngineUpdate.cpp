#include "catalogue/ut_SearchEngineUpdate.h"

#include <unistd.h>

#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include "catalogue/ut_AtomicFile.h"
#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_TrawlixFac.h"
#include "core/ut_FileLock.h"
#include "core/ut_Text.h"
#include "fetch/ut_HttpFile.h"

namespace mercaro {

namespace {

// Without a configured base the address is relative; a download would have the HTTP client
// guess a scheme and look the first path segment up as a host name. It fails either way.
bool IsHttpAddress(std::u16string_view url) {
    const std::u16string lower = AsciiLowerCase(url.substr(0, 8));
    return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

bool FileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(file, ignored));
}

// Where a download waits for its check: a private name beside the load path, so that no
// process ever finds unchecked bytes at the path it loads from.
std::filesystem::path UnverifiedFile(const std::filesystem::path& LocalFile) {
    return LocalFile.parent_path() /
           ("." + LocalFile.filename().string() + ".unverified-" + std::to_string(::getpid()));
}

// Far more than any number of engines needs.
constexpr size_t kMaxTrustedVersionsBytes = 1u << 20;

}  // namespace

std::filesystem::path TrustedPluginVersionsFile(const std::filesystem::path& LocalFile) {
    return LocalFile.parent_path() / kTrustedPluginVersionsFileName;
}

std::map<std::string, std::string> ReadTrustedPluginVersions(const std::filesystem::path& File) {
    std::map<std::string, std::string> versions;
    const std::optional<std::string> text = ReadFileBytes(File, kMaxTrustedVersionsBytes);
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0 || !IsPluginVersion(line.substr(tab + 1))) {
            continue;
        }
        versions[std::string(line.substr(0, tab))] = std::string(line.substr(tab + 1));
    }
    return versions;
}

bool WriteTrustedPluginVersions(const std::filesystem::path& File,
                                const std::map<std::string, std::string>& Versions) {
    std::string text;
    for (const auto& [code, version] : Versions) {
        text.append(code).append("\t").append(version).append("\n");
    }
    return ReplaceFileContents(File, text, 0644);
}

std::filesystem::path SearchEngineFile(const std::filesystem::path& AppPath) {
    return AppPath / kSearchEngineFileName;
}

std::u16string SearchEngineFileUrl(std::u16string_view SearchEnginePath,
                                   std::u16string_view SearchEngineFileName) {
    const size_t cut = SearchEngineFileName.find_last_of(u"\\:/");
    const std::u16string_view name = cut == std::u16string_view::npos
                                         ? SearchEngineFileName
                                         : SearchEngineFileName.substr(cut + 1);
    std::u16string url(SearchEnginePath);
    url += name;
    url += u"01";
    return url;
}

int32_t UpdateSearchEngineFile(const TMyTrawlixService& Service,
                               const std::filesystem::path& LocalFile,
                               std::u16string_view SearchEngineFileName, std::stop_token Stop) {
    const std::u16string url =
        SearchEngineFileUrl(Service.SearchEnginePath(), SearchEngineFileName);
    if (!IsHttpAddress(url)) {
        return 0;
    }
    // Bounded like a catalogue call, so that a server that trickles cannot hold a job (or
    // the program's end) for longer.
    const auto timeOut = std::max<std::chrono::milliseconds>(Service.Settings().ServiceTimeOut,
                                                             std::chrono::seconds(1));
    RFileDownload options;
    options.MaxBytes = kMaxPluginFileBytes;  // nothing larger is worth the disk it would fill
    options.ConnectTimeOut = std::chrono::ceil<std::chrono::seconds>(timeOut);
    options.StallTimeOut = std::chrono::ceil<std::chrono::seconds>(timeOut);
    // One bound for all the attempts together, not one each.
    const auto until = std::chrono::steady_clock::now() + timeOut + std::chrono::seconds(5);
    const std::string address = TextToUtf8(url);
    for (int attempt = 0; attempt < kSearchEngineDownloadAttempts && !FileExists(LocalFile) &&
                          !Stop.stop_requested();
         ++attempt) {
        options.Deadline =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (options.Deadline.count() <= 0) {
            break;
        }
        const RHttpResult result = DownloadUrlToFile(address, LocalFile, options, Stop);
        if (!result.Ok()) {
            LogWorkerFailure("plug-in download", result.Reason);
        }
    }
    return 0;
}

namespace {

// The check-and-place step both roads share, under the folder's lock: Fetch puts the
// candidate at the private name it is given, and only a candidate that passes the check goes
// to LocalFile.
TSearchEngineFileResult PlaceCheckedPlugin(
    std::span<const std::string> PublicKeys, const std::filesystem::path& LocalFile,
    std::u16string_view SearchEngineCode,
    const std::function<void(const std::filesystem::path&)>& Fetch,
    const std::function<void(std::u16string_view)>& OnStatus) {
    TSearchEngineFileResult result;
    std::string lockError;
    const std::optional<TFileLock> lock = TFileLock::Acquire(
        PluginFolderLockFile(LocalFile), TFileLock::TMode::Exclusive, true, &lockError);
    if (!lock) {
        LogWorkerFailure("plug-in update", lockError);
        return result;
    }
    std::error_code ignored;
    std::filesystem::remove(LocalFile, ignored);
    // A file that would not go is checked where it is; a download is checked before it
    // reaches the load path.
    std::filesystem::path checked = LocalFile;
    if (!FileExists(LocalFile)) {
        if (OnStatus) {
            OnStatus(kStatusUpdatingSearchEngine);
        }
        checked = UnverifiedFile(LocalFile);
        std::filesystem::remove(checked, ignored);
        Fetch(checked);
    }
    if (!FileExists(checked)) {
        return result;
    }
    const std::vector<TPluginPublicKey> trusted = ParsePluginPublicKeys(PublicKeys);
    const std::filesystem::path versionsFile = TrustedPluginVersionsFile(LocalFile);
    std::map<std::string, std::string> versions = ReadTrustedPluginVersions(versionsFile);
    RPluginExpectation expected{.SearchEngineCode = TextToUtf8(SearchEngineCode),
                                .TrustedVersion = std::nullopt};
    if (const auto it = versions.find(expected.SearchEngineCode); it != versions.end()) {
        expected.TrustedVersion = it->second;
    }
    RPluginManifest manifest;
    result.Check = CheckSearchEngineFile(checked, trusted, expected, &manifest, &result.Checked);
    if (result.Check == TPluginCheck::Trusted) {
        // Remembered before the plug-in is in place: a version that could not be remembered
        // would let an older one in later.
        std::string& known = versions[manifest.SearchEngineCode];
        if (known.empty() || !IsPluginVersion(known) ||
            ComparePluginVersions(manifest.Version, known) > 0) {
            known = manifest.Version;
            if (!WriteTrustedPluginVersions(versionsFile, versions)) {
                result.Check = TPluginCheck::NotReplaced;
            }
        }
    }
    if (result.Check == TPluginCheck::Trusted && checked != LocalFile) {
        std::filesystem::rename(checked, LocalFile, ignored);
        if (ignored) {
            result.Check = TPluginCheck::NotReplaced;
        }
    }
    if (result.Check != TPluginCheck::Trusted) {
        std::filesystem::remove(checked, ignored);
        result.Checked.reset();
    }
    result.State = result.Check == TPluginCheck::Trusted ? TSearchEngineFileState::Ready
                                                         : TSearchEngineFileState::Rejected;
    return result;
}

}  // namespace

TSearchEngineFileResult PrepareSearchEngineFile(
    const TMyTrawlixService& Service, const std::filesystem::path& LocalFile,
    std::u16string_view SearchEngineCode, std::u16string_view SearchEngineFileName,
    const std::function<void(std::u16string_view)>& OnStatus, std::stop_token Stop) {
    return PlaceCheckedPlugin(
        Service.Settings().PluginPublicKey, LocalFile, SearchEngineCode,
        [&](const std::filesystem::path& To) {
            UpdateSearchEngineFile(Service, To, SearchEngineFileName, Stop);
        },
        OnStatus);
}

TSearchEngineFileResult PrepareSignedPluginFile(const std::filesystem::path& IniFileName,
                                                const std::filesystem::path& Source,
                                                const std::filesystem::path& LocalFile,
                                                std::u16string_view SearchEngineCode) {
    return PlaceCheckedPlugin(
        ReadTrawlixSettings(IniFileName).PluginPublicKey, LocalFile, SearchEngineCode,
        [&](const std::filesystem::path& To) {
            std::error_code error;
            std::filesystem::copy_file(Source, To,
                                       std::filesystem::copy_options::overwrite_existing, error);
            if (error) {
                LogWorkerFailure("plug-in copy", error.message());
            }
        },
        {});
}

std::string SearchEngineFileFailureText(const TSearchEngineFileResult& Result) {
    switch (Result.State) {
        case TSearchEngineFileState::Ready:
            return {};
        case TSearchEngineFileState::UpdateFailed:
            return "the plug-in could not be downloaded from the catalogue server";
        case TSearchEngineFileState::Rejected:
            return "the downloaded plug-in was rejected and deleted: " +
                   PluginCheckText(Result.Check);
    }
    return {};
}

RSearchEngineInfo PrepareCatalogueEngine(const TMyTrawlixService& Service,
                                         const std::filesystem::path& LocalFile,
                                         const RCatalogueNode& Node,
                                         const std::function<void(std::u16string_view)>& OnStatus,
                                         std::shared_ptr<const TPluginFile>* Checked) {
    RSearchEngineInfo engine = CatalogueEngineInfo(Node);
    const TSearchEngineFileResult result = PrepareSearchEngineFile(
        Service, LocalFile, engine.SearchEngineCode, engine.SearchEngineFileName, OnStatus);
    if (!result.Ready()) {
        throw std::runtime_error(TextToUtf8(kStatusUpdateSearchEngineFailed) + ": " +
                                 SearchEngineFileFailureText(result));
    }
    if (Checked != nullptr) {
        *Checked = result.Checked;
    }
    return engine;
}

RSearchEngineInfo FetchCatalogueEngine(const std::filesystem::path& IniFileName,
                                       const std::filesystem::path& LocalFile,
                                       const RUserInfo& UserInfo, std::u16string_view VerNo,
                                       std::u16string_view EngineCode,
                                       const std::function<void(std::u16string_view)>& OnStatus) {
    // A category node has no code; an empty code would pick the first category.
    if (EngineCode.empty()) {
        throw std::runtime_error("the search engine code is empty");
    }
    TTrawlixFac fac(IniFileName);
    const std::vector<RCatalogueNode> catalogue = CatalogueNodesFromModels(
        fac.GetTreeSearchEngineAllToList(UserInfo.LoginAccount, UserInfo.LoginPassword, VerNo));
    if (const RCatalogueNode* node = FindCatalogueEngine(catalogue, EngineCode)) {
        return PrepareCatalogueEngine(fac, LocalFile, *node, OnStatus);
    }
    throw std::runtime_error("the catalogue has no search engine with the code '" +
                             TextToUtf8(EngineCode) + "'");
}

}  // namespace mercaro
