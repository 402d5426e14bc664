#include "search/ut_HttpSearchEngineDll.h"

#include <algorithm>

#include "core/ut_PluginAbi.h"
#include "core/ut_Resolve.h"
#include "fetch/ut_Http.h"
#include "mercaro/plugin_abi.h"

namespace mercaro {

namespace {

template <class Fn>
std::optional<std::u16string> TextExport(const TPluginLibrary& library, const char* name) {
    const auto fn = library.Export<Fn>(name);
    if (fn == nullptr) {
        return std::nullopt;
    }
    TBStr text;
    fn(text.Out());
    return text.ToText();
}

template <class Fn>
std::optional<int32_t> IntExport(const TPluginLibrary& library, const char* name) {
    const auto fn = library.Export<Fn>(name);
    if (fn == nullptr) {
        return std::nullopt;
    }
    return fn();
}

}  // namespace

THttpSearchEngineDll::THttpSearchEngineDll(std::u16string_view mDllFileName)
    : THttpSearchEngineDll(mDllFileName, nullptr) {}

THttpSearchEngineDll::THttpSearchEngineDll(std::u16string_view mDllFileName,
                                           std::shared_ptr<const TPluginFile> Checked)
    : FDllFileName(mDllFileName), FChecked(std::move(Checked)) {
    if (LoadDll()) {
        ReadConfiguration();
    } else {
        _SearchEngineInfo.ThreadCount = kDefaultMaxThreadCount;
    }
}

THttpSearchEngineDll::~THttpSearchEngineDll() {
    // Workers call into the library and hold records it made: they go first.
    EndSearchThreads();
    _Dllhandle.reset();
}

bool THttpSearchEngineDll::LoadDll() {
    if (FChecked != nullptr) {
        _Dllhandle = TPluginLibrary::Load(FChecked);
        return _Dllhandle != nullptr;
    }
    std::string path = TextToUtf8(FDllFileName);
    // The loader would search its library path for a bare name; the file is meant here.
    if (!path.empty() && path.find('/') == std::string::npos) {
        path.insert(0, "./");
    }
    _Dllhandle = TPluginLibrary::Load(path);
    return _Dllhandle != nullptr;
}

void THttpSearchEngineDll::ReadConfiguration() {
    const TPluginLibrary& dll = *_Dllhandle;
    if (auto name = TextExport<MrcGetSearchEngineNameFn>(dll, "GetSearchEngineName")) {
        _SearchEngineInfo.SearchEngineName = std::move(*name);
    }
    if (auto check = IntExport<MrcGetCheckHttpFn>(dll, "GetCheckHttp")) {
        _CheckHttp = *check;
    }
    if (auto encoding = TextExport<MrcGetURLEncodeTypeFn>(dll, "GetURLEncodeType")) {
        _DownloadHtmlPara.UrlEncodeTpye = std::move(*encoding);
    }
    _DownloadHtmlPara.UrlEncoded = TPluginExtras(dll).UrlsEncoded().value_or(false);
    if (auto encoding = TextExport<MrcGetEncodeTypeFn>(dll, "GetEncodeType")) {
        _DownloadHtmlPara.HtmlEncodeTpye = std::move(*encoding);
    }
    if (auto submit = IntExport<MrcGetSubmitTypeFn>(dll, "GetSubmitType")) {
        _DownloadHtmlPara.SubmitType = *submit;
    }
    if (auto kind = IntExport<MrcGetSearchEngineTypeFn>(dll, "GetSearchEngineType")) {
        SetSearchEngineType(*kind);
    }
    if (auto cookieUrl = TextExport<MrcGetCookieUrlFunFn>(dll, "GetCookieUrlFun")) {
        _DownloadHtmlPara.GetCookieUrl = std::move(*cookieUrl);
    }
    _SearchEngineInfo.ThreadCount = IntExport<MrcGetMaxThreadCountFn>(dll, "GetMaxThreadCount")
                                        .value_or(kDefaultMaxThreadCount);
}

std::u16string THttpSearchEngineDll::GetKeywordByKeywordInfo(const RKeywordInfo& mKeywordInfo,
                                                             RHttpFilterInfo& mFilterInfo) {
    if (!IsLoaded()) {
        LoadDll();
    }
    if (!IsLoaded()) {
        return {};
    }
    const auto fn = _Dllhandle->Export<MrcGetKeywordByKeywordInfoFn>("GetKeywordByKeywordInfo");
    if (fn == nullptr) {
        return {};
    }
    MrcSText result = nullptr;
    const TAbiKeywordInfo keywordInfo(mKeywordInfo);
    TAbiHttpFilterInfo filterInfo(mFilterInfo);
    fn(&result, keywordInfo.Get(), filterInfo.Get());
    std::u16string text = STextToText(result);
    mrc_stext_release(result);
    mFilterInfo = HttpFilterInfoFromAbi(*filterInfo.Get());
    return text;
}

void THttpSearchEngineDll::GetSearchHttps(TStringList& mUrlList, int32_t iStartRecord,
                                          int32_t iEndRecord, std::u16string_view mKeyWord) {
    if (!IsLoaded()) {
        LoadDll();
    }
    if (!IsLoaded()) {
        return;
    }
    const auto fn = _Dllhandle->Export<MrcGetSearchHttpsFn>("GetSearchHttps");
    if (fn == nullptr) {
        return;
    }
    THostStringList urls;
    urls.Items = mUrlList;
    const TBStr keyword(mKeyWord);
    fn(urls.Variable(), iStartRecord, iEndRecord, keyword.Get());
    mUrlList = std::move(urls.Items);
}

std::optional<std::vector<RSearchRecord>> THttpSearchEngineDll::DecodeSearchPage(
    std::u16string_view PageHTMLStr) {
    if (!IsLoaded()) {
        return std::nullopt;
    }
    const auto fn = _Dllhandle->Export<MrcDecodeSearchPageFn>("DecodeSearchPage");
    if (fn == nullptr) {
        return std::nullopt;
    }
    try {
        const TBStr page(PageHTMLStr);
        MrcPointerList* list = fn(page.Get());
        if (list == nullptr) {
            return std::nullopt;
        }
        return TakeSearchRecords(list);
    } catch (...) {
        LogCurrentFailure("result page decoding");
        return std::nullopt;
    }
}

std::vector<std::string> THttpSearchEngineDll::RequestHeaders() const {
    if (_Dllhandle == nullptr) {
        return {};
    }
    return TPluginExtras(*_Dllhandle).RequestHeaders().value_or(std::vector<std::string>{});
}

std::optional<RPageClassification> THttpSearchEngineDll::ClassifyPage(std::u16string_view Page,
                                                                      int32_t HttpStatus) const {
    if (_Dllhandle == nullptr) {
        return std::nullopt;
    }
    return TPluginExtras(*_Dllhandle).Classify(Page, HttpStatus);
}

std::optional<TPluginExtras::RRetry> THttpSearchEngineDll::RetryDelay(
    int32_t HttpStatus, std::u16string_view Headers, std::u16string_view StatusPage) const {
    if (_Dllhandle == nullptr) {
        return std::nullopt;
    }
    return TPluginExtras(*_Dllhandle).RetryDelay(HttpStatus, Headers, StatusPage);
}

std::u16string THttpSearchEngineDll::PluginEngineCode() const {
    if (_Dllhandle == nullptr) {
        return {};
    }
    return TPluginExtras(*_Dllhandle).EngineCode().value_or(std::u16string());
}

std::vector<std::u16string> THttpSearchEngineDll::SettingNames() const {
    std::vector<std::u16string> names;
    if (_Dllhandle == nullptr) {
        return names;
    }
    for (const RPluginSetting& setting :
         TPluginExtras(*_Dllhandle).Settings().value_or(std::vector<RPluginSetting>{})) {
        names.push_back(setting.Name);
    }
    return names;
}

std::u16string THttpSearchEngineDll::ApplyEngineSettings(
    const std::map<std::u16string, std::u16string>& Values) {
    if (_Dllhandle == nullptr) {
        return {};
    }
    const TPluginExtras extras(*_Dllhandle);
    extras.SetSettings(Values);
    const std::u16string missing = extras.MissingSetting().value_or(std::u16string());
    if (missing.empty()) {
        return {};
    }
    std::u16string code = PluginEngineCode();
    if (code.empty()) {
        code = _SearchEngineInfo.SearchEngineCode;
    }
    return MissingSettingMessage(code, missing);
}

std::u16string THttpSearchEngineDll::PlainSecretRefusal(std::u16string_view EngineCode) {
    if (_Dllhandle == nullptr) {
        return {};
    }
    const std::vector<RPluginSetting> settings =
        TPluginExtras(*_Dllhandle).Settings().value_or(std::vector<RPluginSetting>{});
    const auto secret = std::find_if(settings.begin(), settings.end(),
                                     [](const RPluginSetting& Setting) { return Setting.Secret; });
    if (secret == settings.end()) {
        return {};
    }
    TStringList urls;
    GetSearchHttps(urls, _SearchEngineInfo.SearchStartRecord, _SearchEngineInfo.SearchEndRecord,
                   KeyWord());
    const std::shared_ptr<const TResolveOverride> resolve = ActiveResolveOverride();
    for (const std::u16string& url : urls) {
        if (const std::optional<std::string> host =
                PlainHttpHostOffMachine(TextToUtf8(url), resolve.get())) {
            return u"the " + std::u16string(EngineCode) + u" engine would send its " +
                   secret->Name + u" setting as plain http:// to " + Utf8ToText(*host) +
                   u", which is not this machine: give the engine an https:// address, or set "
                   u"its " +
                   std::u16string(kAllowPlainHttpSetting) + u" setting to 1 to send it so";
        }
    }
    return {};
}

}  // namespace mercaro
