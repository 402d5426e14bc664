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

// What a refusal the plug-in recognised is called; empty for any other page class.
std::u16string_view RefusalText(const std::optional<RPageClassification>& Class) {
    switch (Class ? Class->Class : TPageClass::Unknown) {
        case TPageClass::KeyRefused:
            return u"the engine refused its key";
        case TPageClass::RateLimited:
            return u"the engine limits the requests (rate-limited)";
        case TPageClass::Blocked:
            return u"the engine answered with a block, captcha or consent page";
        default:
            return {};
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The outcome of a page

std::u16string AnsweredStatusReason(int32_t Status) {
    return u"the server answered " + IntToText(Status) + u": is the address right?";
}

RSearchPageOutcome JudgePage(bool Downloaded, const RDownloadHtmlResult& Download,
                             const std::optional<RPageClassification>& Class, size_t Hits) {
    const auto detail = [&](std::u16string_view What) {
        std::u16string reason(What);
        if (Class && !Class->Detail.empty()) {
            reason += u": " + Class->Detail;
        }
        return reason;
    };
    if (!Downloaded) {
        const int32_t status = Download.HttpStatus;
        // The plug-in's word on a refused answer names the refusal better than its status.
        if (const std::u16string_view refusal = RefusalText(Class); !refusal.empty()) {
            return {TPageOutcome::Refused, u"HTTP " + IntToText(status) + u": " + detail(refusal)};
        }
        if (status == 401 || status == 403) {
            return {TPageOutcome::Refused, u"HTTP " + IntToText(status) +
                                               u": the engine refused the request (its key "
                                               u"is missing or wrong)"};
        }
        if (status == 429) {
            return {TPageOutcome::Refused,
                    u"HTTP 429: the engine limits the requests (rate-limited)"};
        }
        if (status >= 400) {
            return {TPageOutcome::NotReachable, AnsweredStatusReason(status), status};
        }
        std::u16string reason = Download.ErrorMsg;
        if (reason.empty()) {
            reason = status != 0 ? u"HTTP " + IntToText(status) : u"no answer";
        }
        return {TPageOutcome::NotReachable, std::move(reason)};
    }
    if (const std::u16string_view refusal = RefusalText(Class); !refusal.empty()) {
        return {TPageOutcome::Refused, detail(refusal)};
    }
    if (Class && Class->Class == TPageClass::Unreadable) {
        return {TPageOutcome::Unreadable,
                detail(u"the engine's answer could not be read (has its format changed?)")};
    }
    return {Hits > 0 ? TPageOutcome::Results : TPageOutcome::Empty, {}};
}

// ---------------------------------------------------------------------------------------
// Acceptance of a hit

std::optional<RSearchRecord> AcceptSearchHit(const RSearchJobSettings& Job,
                                             const RSearchRecord& Hit) {
    if (Job.FilterLists.Removes(Hit.Title, Hit.Url, Hit.CompanyRemark)) {
        return std::nullopt;
    }
    if (Job.ResultType == 0 && Hit.CheckHttp == 1 && !Hit.Url.empty() &&
        !HasCompanyHostForm(Hit.Url)) {
        return std::nullopt;
    }
    RSearchRecord kept;
    kept.Title = Hit.Title;
    kept.Url = Job.ResultType == 0 ? GetUrlHost(Hit.Url) : Hit.Url;
    kept.CompanyName = Hit.CompanyName;
    kept.CompanyRemark = Hit.CompanyRemark;
    kept.SearchEngine = Hit.SearchEngine;
    kept.LXRName = Hit.LXRName;
    kept.LXRZW = Hit.LXRZW;
    kept.Tel = Hit.Tel;
    kept.MobileTel = Hit.MobileTel;
    kept.Fax = Hit.Fax;
    kept.EMail = Hit.EMail;
    kept.Address = Hit.Address;
    kept.CheckHttp = Job.CheckHttp;
    kept.SearchEngineType = Job.SearchEngineType;
    kept.ResultType = Job.ResultType;
    kept.SearchEngineCode = Job.SearchEngineName;
    kept.KeywordCode = Job.KeywordName;
    return kept;
}

// ---------------------------------------------------------------------------------------
// TRecordBudget

size_t TRecordBudget::Claim(size_t Wanted) {
    int64_t left = FLeft.load();
    int64_t granted = 0;
    do {
        granted = std::min(left, static_cast<int64_t>(Wanted));
    } while (!FLeft.compare_exchange_weak(left, left - granted));
    return static_cast<size_t>(granted);
}

// ---------------------------------------------------------------------------------------
// ThreadSearchRecord

ThreadSearchRecord::ThreadSearchRecord(TSearchJobSettingsPtr Job, std::u16string Url,
                                       THttpSearchEngine* Parent,
                                       std::shared_ptr<TMessageTarget> SearchWindow,
                                       TRecordBudget& Budget)
    : FJob(std::move(Job)),
      FUrl(std::move(Url)),
      FParent(Parent),
      FSearchWindow(std::move(SearchWindow)),
      FBudget(Budget) {}

ThreadSearchRecord::~ThreadSearchRecord() {
    FThread.request_stop();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void ThreadSearchRecord::Start(std::function<void()> OnDone) {
    FOnDone = std::move(OnDone);
    FThread = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
}

void ThreadSearchRecord::Terminate() {
    FThread.request_stop();
}

bool ThreadSearchRecord::SearchRecordAppend(const RSearchRecord& Hit) {
    std::optional<RSearchRecord> accepted = AcceptSearchHit(*FJob, Hit);
    if (!accepted) {
        return true;
    }
    auto kept = std::make_unique<RSearchRecord>(std::move(*accepted));
    const auto address = reinterpret_cast<std::intptr_t>(kept.get());
    return Deliver(FSearchWindow, TMessage(WM_SEARCH_RECORD, std::move(kept), 0, address));
}

void ThreadSearchRecord::Execute(std::stop_token Stop) {
    LowerThreadPriority();
    try {
        std::u16string backOff;
        const RDownloadHtmlResult result = Download(Stop, backOff);
        const bool downloaded = result.ErrorCode == kDownloadOk;
        const std::u16string& page = result.HtmlCode;
        size_t hits = 0;
        std::optional<RPageClassification> pageClass;
        if (downloaded && !TrimText(page).empty()) {
            hits = DecodeAndHandOver(page, Stop);
            if (FParent != nullptr) {
                pageClass = FParent->ClassifyPage(page, result.HttpStatus);
            }
        } else if (!downloaded && FParent != nullptr &&
                   result.Failure == THttpFailure::HttpStatus) {
            // A service may refuse a key with a status the host cannot read (Brave: 422);
            // the plug-in knows its own error answers.
            pageClass = FParent->ClassifyPage(result.StatusPage, result.HttpStatus);
        }
        RSearchPageOutcome outcome = Stop.stop_requested()
                                         ? RSearchPageOutcome{TPageOutcome::Stopped, {}}
                                         : JudgePage(downloaded, result, pageClass, hits);
        if (!backOff.empty() && !outcome.Reason.empty()) {
            outcome.Reason += u" (" + backOff + u")";
        }
        (void)Deliver(FSearchWindow, MakeMessage(WM_SEARCH_PAGE_OUTCOME, std::move(outcome)));
    } catch (...) {
        // A page that fails in any way yields nothing more; the search goes on without it.
        LogCurrentFailure("search page");
    }
    FDone.store(true, std::memory_order_release);
    if (FOnDone) {
        FOnDone();
    }
}

RDownloadHtmlResult ThreadSearchRecord::Fetch(const std::u16string& Url,
                                              const std::stop_token& Stop) const {
    TDownLoadHTML download;
    download.DownloadHtmlPara = FJob->DownloadHtmlPara;
    download.DownloadHtmlPara.DownloadUrl = Url;
    download.DownloadMaxSize = FJob->PageMaxSize;
    download.DownLoadHTML(Stop);
    return download.DownloadHtmlResult;
}

std::optional<std::chrono::seconds> ThreadSearchRecord::AskedWait(const RDownloadHtmlResult& Answer,
                                                                  const std::stop_token& Stop) {
    auto retry = FParent->RetryDelay(Answer.HttpStatus, Answer.ResponseHeaders, {});
    if (retry && retry->Seconds < 0 && !retry->StatusUrl.empty() && !Stop.stop_requested()) {
        const RDownloadHtmlResult status = Fetch(retry->StatusUrl, Stop);
        const std::u16string& body =
            status.ErrorCode == kDownloadOk ? status.HtmlCode : status.StatusPage;
        retry = body.empty() ? std::nullopt
                             : FParent->RetryDelay(Answer.HttpStatus, Answer.ResponseHeaders, body);
    }
    if (!retry || retry->Seconds < 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(retry->Seconds);
}

RDownloadHtmlResult ThreadSearchRecord::Download(const std::stop_token& Stop,
                                                 std::u16string& BackOff) {
    std::chrono::seconds waited{0};
    for (int tries = 1;; ++tries) {
        RDownloadHtmlResult result = Fetch(FUrl, Stop);
        const bool refusedForNow = result.ErrorCode != kDownloadOk &&
                                   result.Failure == THttpFailure::HttpStatus &&
                                   (result.HttpStatus == 429 || result.HttpStatus == 504);
        if (!refusedForNow || FParent == nullptr || Stop.stop_requested()) {
            return result;
        }
        const std::u16string sofar = tries > 1 ? u"waited " + IntToText(waited.count()) + u" s, " +
                                                     IntToText(tries) + u" tries"
                                               : u"";
        const std::optional<std::chrono::seconds> wait =
            tries > kMaxRetries ? std::nullopt : AskedWait(result, Stop);
        if (!wait || *wait > kMaxRetryWait) {
            BackOff =
                wait ? u"the engine asks for a wait of " + IntToText(wait->count()) + u" s" : sofar;
            if (wait && !sofar.empty()) {
                BackOff += u"; " + sofar;
            }
            return result;
        }
        // A stop ends the wait at once; the page then ends stopped.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        if (never.wait_for(lock, Stop, *wait, [] { return false; }) || Stop.stop_requested()) {
            return result;
        }
        waited += *wait;
    }
}

size_t ThreadSearchRecord::DecodeAndHandOver(const std::u16string& Page,
                                             const std::stop_token& Stop) {
    if (FParent == nullptr || Stop.stop_requested()) {
        return 0;
    }
    const auto hits = FParent->DecodeSearchPage(Page);
    if (!hits) {
        return 0;
    }
    const size_t held = std::min(hits->size(), kMaxHitsPerPage);
    const size_t taken = FBudget.Claim(held);
    for (size_t i = 0; i < taken; ++i) {
        if (Stop.stop_requested() || !SearchRecordAppend((*hits)[i])) {
            break;
        }
    }
    return held;
}

// ---------------------------------------------------------------------------------------
// ThreadSearchRecordMain

ThreadSearchRecordMain::ThreadSearchRecordMain(TSearchJobSettingsPtr Job, TStringList Urls,
                                               THttpSearchEngine* Parent,
                                               std::shared_ptr<TMessageTarget> SearchWindow)
    : FJob(std::move(Job)),
      FUrls(std::move(Urls)),
      FParent(Parent),
      FSearchWindow(std::move(SearchWindow)),
      FBudget(static_cast<int64_t>(FJob->SearchEngineInfo.SearchEndRecord) -
              FJob->SearchEngineInfo.SearchStartRecord) {}

ThreadSearchRecordMain::~ThreadSearchRecordMain() {
    FThread.request_stop();
    if (FThread.joinable()) {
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
    // The last step: the owner destroys this dispatcher only after the handler returned.
    Deliver(FSearchWindow, TMessage(WM_SEARCH_FINISHED));
}

void ThreadSearchRecordMain::SetPaused(bool Paused) {
    {
        const std::lock_guard lock(FMutex);
        FPaused = Paused;
    }
    FWorkerDone.notify_all();
}

void ThreadSearchRecordMain::WaitWhilePaused(const std::stop_token& Stop) {
    std::unique_lock lock(FMutex);
    FWorkerDone.wait(lock, Stop, [&] { return !FPaused; });
}

void ThreadSearchRecordMain::Dispatch(const std::stop_token& Stop) {
    // A limit below 1 would leave no place to start a page in.
    const auto limit = static_cast<size_t>(std::max<int32_t>(FJob->MaxThreadCount, 1));
    for (size_t i = 0; i < FUrls.size(); ++i) {
        WaitWhilePaused(Stop);
        if (Stop.stop_requested()) {
            return;
        }
        WaitForFreePlace(Stop, limit);
        StartWorker(i);
        if (!Deliver(FSearchWindow,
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
    FWorkers.push_back(
        std::make_unique<ThreadSearchRecord>(FJob, FUrls[Index], FParent, FSearchWindow, FBudget));
    FWorkers.back()->Start([this] { WorkerDone(); });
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

void THttpSearchEngine::SetPaused(bool Paused) {
    FPaused = Paused;
    if (FSearchDispatcher != nullptr) {
        FSearchDispatcher->SetPaused(Paused);
    }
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
        auto job = std::make_shared<RSearchJobSettings>();
        job->SearchEngineInfo = _SearchEngineInfo;
        job->KeyWord = FKeyWord;
        job->FilterInfo = _FilterInfo;
        job->FilterLists = THttpFilterLists(_FilterInfo);
        job->ResultType = FResultType;
        job->CheckHttp = _CheckHttp;
        job->SearchEngineType = FSearchEngineType;
        job->DownloadHtmlPara = _DownloadHtmlPara;
        job->DownloadHtmlPara.Headers = RequestHeaders();
        job->SearchEngineName = FSearchEngineName;
        job->KeywordName = FKeywordName;
        job->SearchEngineCode = _SearchEngineInfo.SearchEngineCode;
        job->KeywordCode = _KeywordCode;
        job->MaxThreadCount = MaxThreadCount;
        job->PageMaxSize = FPageMaxSize;
        FJob = std::move(job);

        auto dispatcher =
            std::make_unique<ThreadSearchRecordMain>(FJob, std::move(urls), this, FSearchWindow);
        dispatcher->SetThreadState(1);
        dispatcher->SetPaused(FPaused);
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
