#include "catalogue/ut_SearchEngineUpdate.h"

#include <stdexcept>
#include <system_error>

#include "catalogue/ut_TrawlixFac.h"
#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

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

}  // namespace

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
                               std::u16string_view SearchEngineFileName) {
    const std::u16string url =
        SearchEngineFileUrl(Service.SearchEnginePath(), SearchEngineFileName);
    if (!IsHttpAddress(url))
        return 0;
    const std::u16string target = Utf8ToText(LocalFile.string());
    for (int attempt = 0; attempt < kSearchEngineDownloadAttempts && !FileExists(LocalFile);
         ++attempt) {
        // Nothing larger than a plug-in may be is worth the disk it would fill.
        DownloadToFile(url, target, kMaxPluginFileBytes);
    }
    return 0;
}

TSearchEngineFileResult PrepareSearchEngineFile(
    const TMyTrawlixService& Service, const std::filesystem::path& LocalFile,
    std::u16string_view SearchEngineFileName,
    const std::function<void(std::u16string_view)>& OnStatus) {
    std::error_code ignored;
    std::filesystem::remove(LocalFile, ignored);
    if (!FileExists(LocalFile)) {
        if (OnStatus)
            OnStatus(kStatusUpdatingSearchEngine);
        UpdateSearchEngineFile(Service, LocalFile, SearchEngineFileName);
    }
    TSearchEngineFileResult result;
    if (!FileExists(LocalFile))
        return result;
    const std::vector<TPluginPublicKey> trusted =
        ParsePluginPublicKeys(Service.Settings().PluginPublicKey);
    result.Check = CheckSearchEngineFile(LocalFile, trusted);
    result.State = result.Check == TPluginCheck::Trusted ? TSearchEngineFileState::Ready
                                                         : TSearchEngineFileState::Rejected;
    return result;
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

RSearchEngineInfo FetchCatalogueEngine(const std::filesystem::path& IniFileName,
                                       const std::filesystem::path& LocalFile,
                                       const RUserInfo& UserInfo, std::u16string_view VerNo,
                                       std::u16string_view EngineCode,
                                       const std::function<void(std::u16string_view)>& OnStatus) {
    // A category node has no code; an empty code would pick the first category.
    if (EngineCode.empty())
        throw std::runtime_error("the search engine code is empty");
    TTrawlixFac fac(IniFileName);
    ArrayOfTree_SearchEngineModel models =
        fac.GetTreeSearchEngineAllToList(UserInfo.LoginAccount, UserInfo.LoginPassword, VerNo);
    TDataTable table;
    TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &table, true);

    for (size_t row = 0; row < table.RecordCount(); ++row) {
        if (table.AsString(row, u"SearchEngineCode") != EngineCode)
            continue;
        RSearchEngineInfo engine;
        engine.SearchEngineCode = table.AsString(row, u"SearchEngineCode");
        engine.SearchEngineName = table.AsString(row, u"CatalogName");
        engine.SearchEngineFileName = table.AsString(row, u"SearchEngineFile");
        engine.SearchEngineFileVerNo = table.AsString(row, u"VerNo");
        const TSearchEngineFileResult result =
            PrepareSearchEngineFile(fac, LocalFile, engine.SearchEngineFileName, OnStatus);
        if (!result.Ready()) {
            throw std::runtime_error(TextToUtf8(kStatusUpdateSearchEngineFailed) + ": " +
                                     SearchEngineFileFailureText(result));
        }
        return engine;
    }
    throw std::runtime_error("the catalogue has no search engine with the code '" +
                             TextToUtf8(EngineCode) + "'");
}

}  // namespace mercaro
