#include "search/ut_HttpSearchEngine.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

// Search threads run one step below the program's normal priority so that the screen stays
// responsive; a system that refuses leaves the thread as it is.
void LowerThreadPriority() {
    const int normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), normal + 1);
}

// A message to the search's receiver. False when the receiver is gone; without a receiver
// the message is dropped and the search goes on.
bool Deliver(const std::shared_ptr<TMessageTarget>& target, TMessage msg) {
    return target == nullptr || target->Send(std::move(msg));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ThreadSearchRecord

ThreadSearchRecord::ThreadSearchRecord() = default;

ThreadSearchRecord::~ThreadSearchRecord() {
    FThread.request_stop();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void ThreadSearchRecord::Start() {
    FThread = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

void ThreadSearchRecord::Terminate() {
    FThread.request_stop();
}

void ThreadSearchRecord::SetHttpFilterInfo(const RHttpFilterInfo& Value) {
    FHttpFilterInfo = Value;
    FFilterHttpBHList = MakeFilterWordList(Value.HttpBH);
    FFilterHttpBBHList = MakeFilterWordList(Value.HttpBBH);
    FFilterTitleBHList = MakeFilterWordList(Value.TitleBH);
    FFilterTitleBBHList = MakeFilterWordList(Value.TitleBBH);
    FFiltercontentBHList = MakeFilterWordList(Value.ContentBH);
    FFilterContentBBHList = MakeFilterWordList(Value.ContentBBH);
}

bool ThreadSearchRecord::SearchRecordAppend() {
    const RSearchRecord* hit = _SearchRecord;
    if (hit == nullptr) {
        return true;
    }
    if (FailsWordPair(FFilterTitleBBHList, FFilterTitleBHList, hit->Title) ||
        FailsWordPair(FFilterHttpBBHList, FFilterHttpBHList, hit->Url) ||
        FailsWordPair(FFilterContentBBHList, FFiltercontentBHList, hit->CompanyRemark)) {
        return true;
    }
    if (FResultType == 0 && hit->CheckHttp == 1 && !hit->Url.empty() &&
        !HasCompanyHostForm(hit->Url)) {
        return true;
    }

    auto kept = std::make_unique<RSearchRecord>();
    kept->Title = hit->Title;
    kept->Url = FResultType == 0 ? GetUrlHost(hit->Url) : hit->Url;
    kept->CompanyName = hit->CompanyName;
    kept->CompanyRemark = hit->CompanyRemark;
    kept->SearchEngine = hit->SearchEngine;
    kept->LXRName = hit->LXRName;
    kept->LXRZW = hit->LXRZW;
    kept->Tel = hit->Tel;
    kept->MobileTel = hit->MobileTel;
    kept->Fax = hit->Fax;
    kept->EMail = hit->EMail;
    kept->Address = hit->Address;
    kept->CheckHttp = _CheckHttp;
    kept->SearchEngineType = _SearchEngineType;
    kept->ResultType = FResultType;
    kept->SearchEngineCode = _SearchEngineName;
    kept->KeywordCode = _KeywordName;
    const auto address = reinterpret_cast<std::intptr_t>(kept.get());
    return Deliver(_SearchWindow, TMessage(WM_SEARCH_RECORD, std::move(kept), 0, address));
}

void ThreadSearchRecord::Execute(std::stop_token Stop) {
    LowerThreadPriority();
    _StartExecTime = std::chrono::system_clock::now();
    try {
        std::u16string page;
        FDownLoadHTML = std::make_unique<TDownLoadHTML>();
        FDownLoadHTML->DownloadHtmlPara = _DownloadHtmlPara;
        // A result page is a few hundred kilobytes; one of gigabytes is an attack or a fault.
        FDownLoadHTML->DownloadMaxSize = kSearchPageMaxSize;
        if (FDownLoadHTML->DownLoadHTML(Stop) == kDownloadOk) {
            page = std::move(FDownLoadHTML->DownloadHtmlResult.HtmlCode);
        }
        FDownLoadHTML.reset();
        if (!TrimText(page).empty()) {
            DecodeAndHandOver(page, Stop);
        }
    } catch (...) {
        // A page that fails in any way yields nothing more; the search goes on without it.
        LogCurrentFailure("search page");
    }
    _SearchRecord = nullptr;
    FDownLoadHTML.reset();
    FDone.store(true, std::memory_order_release);
    if (_OnDone) {
        _OnDone();
    }
}

void ThreadSearchRecord::DecodeAndHandOver(const std::u16string& Page,
                                           const std::stop_token& Stop) {
    if (_ParentClass == nullptr || Stop.stop_requested()) {
        return;
    }
    const auto hits = _ParentClass->DecodeSearchPage(Page);
    if (!hits) {
        return;
    }
    for (const RSearchRecord& hit : *hits) {
        if (Stop.stop_requested()) {
            break;
        }
        _SearchRecord = &hit;
        const bool delivered = SearchRecordAppend();
        _SearchRecord = nullptr;
        if (!delivered) {
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// ThreadSearchRecordMain

ThreadSearchRecordMain::ThreadSearchRecordMain() {
    _DownloadHtmlPara.TimeOut = 30;
}

ThreadSearchRecordMain::~ThreadSearchRecordMain() {
    FThread.request_stop();
    if (!FThread.joinable()) {
        return;
    }
    if (FFinishing.load(std::memory_order_acquire)) {
        FThread.detach();
    } else {
        FThread.join();
    }
}

void ThreadSearchRecordMain::Start() {
    FThread = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

void ThreadSearchRecordMain::Terminate() {
    FThread.request_stop();
}

void ThreadSearchRecordMain::Execute(std::stop_token Stop) {
    LowerThreadPriority();
    try {
        Dispatch(Stop);
        WaitForWorkers(Stop);
    } catch (...) {
        // The search still ends in order: workers go and the finished message follows, so
        // the receiver is never left waiting for a search that no longer runs.
        LogCurrentFailure("search");
    }
    DestroyWorkers();
    FThreadState.store(0);
    const std::shared_ptr<TMessageTarget> target = _SearchWindow;
    FFinishing.store(true, std::memory_order_release);
    // Nothing of this object may be touched from here on: the receiver may destroy the
    // driver, and with it this dispatcher, while it handles the message.
    if (target != nullptr) {
        target->Send(TMessage(WM_SEARCH_FINISHED));
    }
}

void ThreadSearchRecordMain::Dispatch(const std::stop_token& Stop) {
    // A limit below 1 would leave no place to start a page in.
    const auto limit = static_cast<size_t>(std::max<int32_t>(FMaxThreadCount, 1));
    for (size_t i = 0; i < _Urls.size(); ++i) {
        if (Stop.stop_requested()) {
            return;
        }
        WaitForFreePlace(Stop, limit);
        StartWorker(i);
        if (!Deliver(_SearchWindow,
                     TMessage(WM_SEARCH_PAGE_DONE, 0, static_cast<std::intptr_t>(i)))) {
            return;  // the receiver is gone: nobody takes further pages
        }
    }
}

size_t ThreadSearchRecordMain::RunningWorkers() const {
    return static_cast<size_t>(
        std::count_if(FWorkers.begin(), FWorkers.end(), [](const auto& w) { return !w->Done(); }));
}

void ThreadSearchRecordMain::WaitForFreePlace(const std::stop_token& Stop, size_t Limit) {
    {
        std::unique_lock lock(FMutex);
        FWorkerDone.wait(lock, Stop, [&] { return RunningWorkers() < Limit; });
    }
    ReapFinishedWorkers();
    if (RunningWorkers() < Limit) {
        return;
    }
    // Stopped while every place is taken. The page waited for is still started once a place
    // frees, but the running workers are told to end now instead of at their own pace.
    for (const auto& worker : FWorkers) {
        worker->Terminate();
    }
    {
        std::unique_lock lock(FMutex);
        FWorkerDone.wait(lock, [&] { return RunningWorkers() < Limit; });
    }
    ReapFinishedWorkers();
}

void ThreadSearchRecordMain::WaitForWorkers(const std::stop_token& Stop) {
    std::unique_lock lock(FMutex);
    FWorkerDone.wait(lock, Stop, [&] { return RunningWorkers() == 0; });
}

void ThreadSearchRecordMain::ReapFinishedWorkers() {
    std::erase_if(FWorkers, [](const auto& w) { return w->Done(); });
}

void ThreadSearchRecordMain::DestroyWorkers() {
    // All are asked first so that their downloads end side by side, then each is waited for.
    for (const auto& worker : FWorkers) {
        worker->Terminate();
    }
    FWorkers.clear();
}

void ThreadSearchRecordMain::StartWorker(size_t Index) {
    auto worker = std::make_unique<ThreadSearchRecord>();
    worker->_DownloadHtmlPara = _DownloadHtmlPara;
    worker->_DownloadHtmlPara.DownloadUrl = _Urls[Index];
    worker->_ParentClass = _ParentClass;
    worker->SetHttpFilterInfo(_FilterInfo);
    worker->_CheckHttp = _CheckHttp;
    worker->_SearchEngineType = _SearchEngineType;
    worker->_SearchEngineCode = _SearchEngineCode;
    worker->_KeywordCode = _KeywordCode;
    worker->_SearchEngineName = _SearchEngineName;
    worker->_KeywordName = _KeywordName;
    worker->SetResultType(FResultType);
    worker->_SearchWindow = _SearchWindow;
    worker->_OnDone = [this] { WorkerDone(); };
    FWorkers.push_back(std::move(worker));
    FWorkers.back()->Start();
}

void ThreadSearchRecordMain::WorkerDone() {
    // Taking the lock orders the worker's Done() before the dispatcher's next look at it.
    std::lock_guard lock(FMutex);
    FWorkerDone.notify_all();
}

// ---------------------------------------------------------------------------------------
// THttpSearchEngine

THttpSearchEngine::THttpSearchEngine() {
    _SearchEngineInfo.SearchMaxRecord = 10;
    _DownloadHtmlPara.HtmlEncodeTpye = u"utf-8";
    _DownloadHtmlPara.UrlEncodeTpye = u"utf-8";
}

THttpSearchEngine::~THttpSearchEngine() {
    EndSearchThreads();
}

void THttpSearchEngine::EndSearchThreads() {
    FSearchDispatcher = nullptr;
    for (const auto& dispatcher : FDispatchers) {
        dispatcher->Terminate();
    }
    FDispatchers.clear();
}

void THttpSearchEngine::SetSearchEngineName(std::u16string_view Value) {
    FSearchEngineName = CutToWidth(Value, kSearchNameWidth);
}

void THttpSearchEngine::SetKeywordName(std::u16string_view Value) {
    FKeywordName = CutToWidth(Value, kSearchNameWidth);
}

void THttpSearchEngine::SetSearchState(int32_t Value) {
    FSearchState = Value == 1 ? 1 : 0;
    if (FSearchState == 0) {
        if (FSearchDispatcher != nullptr) {
            FSearchDispatcher->Terminate();
        }
        FSearchDispatcher = nullptr;
    } else if (FSearchDispatcher != nullptr) {
        FSearchDispatcher->SetThreadState(1);
    }
}

bool THttpSearchEngine::GetSearchRecordListThreads(int32_t MaxThreadCount) {
    TStringList urls;
    _DownloadHtmlPara.TimeOut = _SearchEngineInfo.TimeOut;
    GetSearchHttps(urls, _SearchEngineInfo.SearchStartRecord, _SearchEngineInfo.SearchEndRecord,
                   FKeyWord);
    Deliver(FSearchWindow,
            TMessage(WM_SEARCH_PAGE_TOTAL, 0, static_cast<std::intptr_t>(urls.size())));

    if (FSearchDispatcher != nullptr) {
        FSearchDispatcher->Terminate();
        FSearchDispatcher = nullptr;
    }
    SetSearchState(1);
    try {
        auto dispatcher = std::make_unique<ThreadSearchRecordMain>();
        dispatcher->_DownloadHtmlPara = _DownloadHtmlPara;
        dispatcher->SetMaxThreadCount(MaxThreadCount);
        dispatcher->_ParentClass = this;
        dispatcher->_Urls = std::move(urls);
        dispatcher->_FilterInfo = _FilterInfo;
        dispatcher->_CheckHttp = _CheckHttp;
        dispatcher->_SearchEngineType = FSearchEngineType;
        dispatcher->_SearchEngineCode = _SearchEngineInfo.SearchEngineCode;
        dispatcher->_KeywordCode = _KeywordCode;
        dispatcher->_SearchEngineName = FSearchEngineName;
        dispatcher->_KeywordName = FKeywordName;
        dispatcher->SetResultType(FResultType);
        dispatcher->_SearchWindow = FSearchWindow;
        dispatcher->SetThreadState(1);
        FDispatchers.push_back(std::move(dispatcher));
        FSearchDispatcher = FDispatchers.back().get();
        FSearchDispatcher->Start();
    } catch (...) {
        LogCurrentFailure("search start");
        SetSearchState(0);
        return false;
    }
    return true;
}

}  // namespace mercaro
