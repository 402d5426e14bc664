#include "search/ut_HttpSearchEngineDll.h"

#include "core/ut_PluginAbi.h"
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
    : FDllFileName(mDllFileName) {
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

}  // namespace mercaro
