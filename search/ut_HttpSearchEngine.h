// One website search job: the driver THttpSearchEngine asks its engine for the result-page
// addresses and starts the dispatcher ThreadSearchRecordMain, which keeps at most the
// job's worker limit of ThreadSearchRecord workers busy, one page each. Workers download
// their page, let the engine pick the hits out of it, filter them (AcceptSearchHit) and hand
// every kept hit to the receiver of the search messages.
//
// The job's settings are made once, when the driver starts the job, into one immutable
// RSearchJobSettings that the driver, its dispatcher and every worker share; nothing of it
// changes while the threads run, so they read it without locks.
//
// Messages, all sent synchronously to the driver's SearchWindow (wParam 0):
//   WM_SEARCH_PAGE_TOTAL  lParam = number of result pages; on the caller's thread, before
//                         the dispatcher starts
//   WM_SEARCH_PAGE_DONE   lParam = index of the page whose worker was just started
//   WM_SEARCH_RECORD      payload = a new RSearchRecord, owned by the receiver from then on
//   WM_SEARCH_PAGE_OUTCOME payload = RSearchPageOutcome: what became of one page, once per
//                         worker, after its hits
//   WM_SEARCH_FINISHED    once per started search, after every worker has ended
//
// Ownership and threads: the driver owns its dispatchers, a dispatcher owns its workers, and
// every destructor waits for the threads it owns. So no owner is destroyed from inside the
// handler of its own WM_SEARCH_FINISHED (the dispatcher is still inside that send): the
// receiver keeps the finished driver and destroys it after the handler has returned
// (TSearchRun does). Destroying a running driver is fine once the message target stopped
// delivering (closed); while the target still blocks senders it could wait for a thread that
// waits for the caller.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_PluginExtras.h"
#include "core/ut_Text.h"
#include "fetch/ut_DownLoadHTML.h"
#include "search/ut_HttpFilter.h"

namespace mercaro {

enum class TPageOutcome {
    Results,       // the page held hits
    Empty,         // the engine answered and the page held no hit
    NotReachable,  // no answer: name, connection, TLS, time-out, or an HTTP error
    Refused,       // the engine refused: key missing or wrong, rate-limited, captcha
    Unreadable,    // an answer the plug-in could not read: its format changed
    Stopped,       // a stop came before the page was done
};

struct RSearchPageOutcome {
    TPageOutcome Outcome = TPageOutcome::Empty;
    std::u16string Reason;  // for the failures: why, as a sentence
    // NotReachable only: the error status the server answered with (a wrong address, most
    // likely); 0 when no server answered.
    int32_t AnsweredStatus = 0;
};

// The reason of a page whose server answered with an error status: it was reached, so the
// address is the likely fault.
std::u16string AnsweredStatusReason(int32_t Status);

// The outcome of a page from its download and what the plug-in made of it: a page the
// plug-in calls a refusal (key, rate limit, block) is Refused with the plug-in's detail, also
// when it came with an error status (then the status leads the reason); any other failed
// download is NotReachable (an error status from 400 on with AnsweredStatus and
// AnsweredStatusReason), or Refused for HTTP 401, 403 and 429; an unreadable page is
// Unreadable; else hits make Results and none Empty.
RSearchPageOutcome JudgePage(bool Downloaded, const RDownloadHtmlResult& Download,
                             const std::optional<RPageClassification>& Class, size_t Hits);

class THttpSearchEngine;
class ThreadSearchRecordMain;

// Width units a driver keeps of an engine name or a keyword text.
inline constexpr int kSearchNameWidth = 254;
// The worker limit of an engine that does not name one.
inline constexpr int32_t kDefaultMaxThreadCount = 20;
// Bytes of one result page that a worker reads by default; the rest is cut off. A result
// page is a few hundred kilobytes; one of gigabytes is an attack or a fault.
inline constexpr int64_t kSearchPageMaxSize = 8LL << 20;
// Hits taken from one result page; the rest of the page's hits are dropped. No engine
// serves more than a hundred on a page, but a hostile page of a few megabytes decodes to
// tens of thousands of rows, whatever record range was asked for.
inline constexpr size_t kMaxHitsPerPage = 300;
// A page refused for a while (429, 504) is asked for again at most this many times, and
// only when the engine asks for a wait of at most kMaxRetryWait: a longer one would hold the
// search, so the page ends refused with the wait in its reason.
inline constexpr int kMaxRetries = 3;
inline constexpr std::chrono::seconds kMaxRetryWait{60};

// The engine records a job may still take: the width of its record range. An engine pages
// in its own page size, so its last page may reach past the range's end; those hits are not
// the user's. Pages run side by side and claim as they are decoded, so when a range ends
// mid-page the last places go to whichever page is decoded first.
class TRecordBudget {
public:
    explicit TRecordBudget(int64_t Records) : FLeft(std::max<int64_t>(Records, 0)) {}
    // Takes up to Wanted records of what is left and returns how many it took.
    size_t Claim(size_t Wanted);

private:
    std::atomic<int64_t> FLeft;
};

// Everything a search job's threads need, made once when the driver starts the job and then
// shared read-only (TSearchJobSettingsPtr) by the driver, its dispatcher and its workers.
struct RSearchJobSettings {
    RSearchEngineInfo SearchEngineInfo;
    std::u16string KeyWord;  // the query sent to the engine
    RHttpFilterInfo FilterInfo;
    THttpFilterLists FilterLists;  // FilterInfo's six word lists, split once for every hit
    int32_t ResultType = 0;        // 0: company websites (host only), 1: web pages
    int32_t CheckHttp = 0;         // 1 with ResultType 0: the host-form test applies
    int32_t SearchEngineType = 0;
    // The download settings of every page; DownloadUrl is each worker's own page.
    RDownloadHtmlPara DownloadHtmlPara;
    std::u16string SearchEngineName;  // cut to kSearchNameWidth; the rows' engine column
    std::u16string KeywordName;       // cut to kSearchNameWidth; the rows' keyword column
    std::u16string SearchEngineCode;  // carried along; no decision uses it
    std::u16string KeywordCode;       // carried along; no decision uses it
    int32_t MaxThreadCount = kDefaultMaxThreadCount;
    int64_t PageMaxSize = kSearchPageMaxSize;  // bytes of a result page read, at least 1
};
using TSearchJobSettingsPtr = std::shared_ptr<const RSearchJobSettings>;

// A hit's acceptance: the filter's six word lists, then for company websites with the check
// flag 1 the host-form test. The record the receiver gets (the address cut to its host for
// websites, the job's flags and names) or nothing when the hit is dropped.
std::optional<RSearchRecord> AcceptSearchHit(const RSearchJobSettings& Job,
                                             const RSearchRecord& Hit);

// One result page: download, decode, filter, hand over. Constructed suspended with its job
// and its page's address, then Start. The destructor asks the thread to stop and waits for
// it.
class ThreadSearchRecord {
public:
    // Parent (not owned) gives DecodeSearchPage; SearchWindow receives the kept hits; Budget
    // (not owned, outlives the worker) is the job's record range, shared by its pages.
    ThreadSearchRecord(TSearchJobSettingsPtr Job, std::u16string Url, THttpSearchEngine* Parent,
                       std::shared_ptr<TMessageTarget> SearchWindow, TRecordBudget& Budget);
    ~ThreadSearchRecord();
    ThreadSearchRecord(const ThreadSearchRecord&) = delete;
    ThreadSearchRecord& operator=(const ThreadSearchRecord&) = delete;

    // OnDone is called on the worker's thread once Done() has become true.
    void Start(std::function<void()> OnDone = {});
    // Asks the worker to stop: a download in flight is abandoned and no further hit is
    // handed over.
    void Terminate();
    // True once the worker has finished its page (or given up on it).
    [[nodiscard]] bool Done() const { return FDone.load(std::memory_order_acquire); }

    [[nodiscard]] const RSearchJobSettings& Job() const { return *FJob; }
    [[nodiscard]] const std::u16string& Url() const { return FUrl; }

    // Sends the record AcceptSearchHit makes of Hit with WM_SEARCH_RECORD, when it makes one.
    // Returns false only when a kept hit could not be delivered because the receiver is gone.
    bool SearchRecordAppend(const RSearchRecord& Hit);

private:
    void Execute(std::stop_token Stop);
    // Downloads the page, and again after the wait the engine asks for while it refuses for
    // a while; what a back-off came to goes into BackOff ("waited 1 s, 2 tries").
    RDownloadHtmlResult Download(const std::stop_token& Stop, std::u16string& BackOff);
    // One download of Url with the job's settings.
    RDownloadHtmlResult Fetch(const std::u16string& Url, const std::stop_token& Stop) const;
    // The wait the engine asks for after the answer, reading its status page when it names
    // one; nothing when it asks for none.
    std::optional<std::chrono::seconds> AskedWait(const RDownloadHtmlResult& Answer,
                                                  const std::stop_token& Stop);
    // The number of hits the page held, at most kMaxHitsPerPage; of them only those the
    // job's record budget grants are handed over (before the filter).
    size_t DecodeAndHandOver(const std::u16string& Page, const std::stop_token& Stop);

    const TSearchJobSettingsPtr FJob;
    const std::u16string FUrl;
    THttpSearchEngine* const FParent;
    const std::shared_ptr<TMessageTarget> FSearchWindow;
    TRecordBudget& FBudget;
    std::function<void()> FOnDone;
    std::atomic<bool> FDone{false};
    std::jthread FThread;
};

// Walks the result-page addresses in order and keeps at most the job's MaxThreadCount
// workers busy. Constructed suspended; the driver starts it.
class ThreadSearchRecordMain {
public:
    ThreadSearchRecordMain(TSearchJobSettingsPtr Job, TStringList Urls, THttpSearchEngine* Parent,
                           std::shared_ptr<TMessageTarget> SearchWindow);
    // Asks the thread to stop and waits for it; it never waits for the receiver then, unless
    // the receiver's target still blocks (see the top of this file).
    ~ThreadSearchRecordMain();
    ThreadSearchRecordMain(const ThreadSearchRecordMain&) = delete;
    ThreadSearchRecordMain& operator=(const ThreadSearchRecordMain&) = delete;

    void Start();
    // Asks the dispatcher to stop: no further page is handed out, running workers are asked
    // to stop, and the finished message follows once they have ended.
    void Terminate();

    [[nodiscard]] int32_t ThreadState() const { return FThreadState.load(); }
    void SetThreadState(int32_t Value) { FThreadState.store(Value); }
    // While paused no further page is handed out; the pages under way run to their end. A
    // stop ends a pause.
    void SetPaused(bool Paused);
    [[nodiscard]] const RSearchJobSettings& Job() const { return *FJob; }
    [[nodiscard]] const TStringList& Urls() const { return FUrls; }

private:
    void Execute(std::stop_token Stop);
    void Dispatch(const std::stop_token& Stop);
    void WaitForFreePlace(const std::stop_token& Stop, size_t Limit);
    void WaitWhilePaused(const std::stop_token& Stop);
    void WaitForWorkers(const std::stop_token& Stop);
    void ReapFinishedWorkers();
    void DestroyWorkers();
    void StartWorker(size_t Index);
    [[nodiscard]] size_t RunningWorkers() const;
    void WorkerDone();

    const TSearchJobSettingsPtr FJob;
    const TStringList FUrls;
    THttpSearchEngine* const FParent;  // not owned
    const std::shared_ptr<TMessageTarget> FSearchWindow;
    // Declared before the workers, which hold it, so that it outlives them.
    TRecordBudget FBudget;
    std::atomic<int32_t> FThreadState{0};
    // The running workers; touched only by the dispatcher's thread.
    std::vector<std::unique_ptr<ThreadSearchRecord>> FWorkers;
    std::mutex FMutex;
    std::condition_variable_any FWorkerDone;  // also told of a pause's end
    bool FPaused = false;                     // guarded by FMutex
    std::jthread FThread;
};

// The search driver. Engine-specific operations are supplied by a subclass (the plug-in
// host adapter). Everything but DecodeSearchPage runs on the receiver's thread.
class THttpSearchEngine {
public:
    THttpSearchEngine();
    virtual ~THttpSearchEngine();
    THttpSearchEngine(const THttpSearchEngine&) = delete;
    THttpSearchEngine& operator=(const THttpSearchEngine&) = delete;

    [[nodiscard]] const std::u16string& KeyWord() const { return FKeyWord; }
    void SetKeyWord(std::u16string Value) { FKeyWord = std::move(Value); }
    [[nodiscard]] int32_t SearchState() const { return FSearchState; }
    // 1 marks the search running; anything else means 0 and stops a running dispatcher
    // (its finished message still follows).
    void SetSearchState(int32_t Value);
    // Holds the search before its next page, or lets it go on (ThreadSearchRecordMain::
    // SetPaused); a dispatcher started while paused starts held.
    void SetPaused(bool Paused);
    [[nodiscard]] bool Paused() const { return FPaused; }
    [[nodiscard]] int32_t SearchEngineType() const { return FSearchEngineType; }
    void SetSearchEngineType(int32_t Value) { FSearchEngineType = Value; }
    [[nodiscard]] int32_t ResultType() const { return FResultType; }
    void SetResultType(int32_t Value) { FResultType = Value; }
    [[nodiscard]] const std::u16string& SearchEngineName() const { return FSearchEngineName; }
    // Stores Value cut to 254 width units (units above U+0100 count two).
    void SetSearchEngineName(std::u16string_view Value);
    [[nodiscard]] const std::u16string& KeywordName() const { return FKeywordName; }
    void SetKeywordName(std::u16string_view Value);
    [[nodiscard]] int32_t CheckHttp() const { return _CheckHttp; }
    void SetCheckHttp(int32_t Value) { _CheckHttp = Value; }
    // Bytes of one result page that a worker reads (default kSearchPageMaxSize); values
    // below 1 mean 1.
    [[nodiscard]] int64_t PageMaxSize() const { return FPageMaxSize; }
    void SetPageMaxSize(int64_t Value) { FPageMaxSize = std::max<int64_t>(Value, 1); }

    // The receiver of the search messages; without one the messages are dropped.
    [[nodiscard]] const std::shared_ptr<TMessageTarget>& SearchWindow() const {
        return FSearchWindow;
    }
    void SetSearchWindow(std::shared_ptr<TMessageTarget> Value) {
        FSearchWindow = std::move(Value);
    }

    // Starts the search and returns at once: makes the job's settings from the driver's
    // fields, sends WM_SEARCH_PAGE_TOTAL, then the threads run. Returns true when a
    // dispatcher was started, so that exactly one WM_SEARCH_FINISHED will follow; false when
    // starting it failed (the state is then 0). Exceptions from GetSearchHttps reach the
    // caller before anything was sent.
    bool GetSearchRecordListThreads(int32_t MaxThreadCount);
    // The settings of the job last started, as its threads see them; null before the first.
    [[nodiscard]] const TSearchJobSettingsPtr& JobSettings() const { return FJob; }

    // The engine-specific operations.
    virtual std::u16string GetKeywordByKeywordInfo(const RKeywordInfo& mKeywordInfo,
                                                   RHttpFilterInfo& mFilterInfo) = 0;
    // Appends the result-page addresses to mUrlList.
    virtual void GetSearchHttps(TStringList& mUrlList, int32_t iStartRecord, int32_t iEndRecord,
                                std::u16string_view mKeyWord) = 0;
    // The hits of one page, or nothing when the engine gives no list. Called by workers,
    // several at once; must not throw.
    virtual std::optional<std::vector<RSearchRecord>> DecodeSearchPage(
        std::u16string_view PageHTMLStr) = 0;
    // Header lines the engine's page requests carry (an API key); none by default.
    [[nodiscard]] virtual std::vector<std::string> RequestHeaders() const { return {}; }
    // What a downloaded page is, when the engine can tell; called by workers, several at once.
    [[nodiscard]] virtual std::optional<RPageClassification> ClassifyPage(
        std::u16string_view /*Page*/, int32_t /*HttpStatus*/) const {
        return std::nullopt;
    }
    // How long to wait before a refused page (429, 504) is asked for again, by the answer's
    // header lines or the status page the engine names (TPluginExtras::RetryDelay); called
    // by workers, several at once. Nothing: no second try.
    [[nodiscard]] virtual std::optional<TPluginExtras::RRetry> RetryDelay(
        int32_t /*HttpStatus*/, std::u16string_view /*Headers*/,
        std::u16string_view /*StatusPage*/) const {
        return std::nullopt;
    }

    RSearchEngineInfo _SearchEngineInfo;
    RDownloadHtmlPara _DownloadHtmlPara;
    RKeywordInfo _KeywordInfo;
    RHttpFilterInfo _FilterInfo;
    int32_t _CheckHttp = 0;
    std::u16string _KeywordCode;        // nothing sets it; carried to the workers
    const void* _ParentForm = nullptr;  // the screen that made the driver; not used here

protected:
    // Stops every dispatcher and waits for its workers. A subclass calls it first in its
    // destructor, before it tears down what DecodeSearchPage needs.
    void EndSearchThreads();

private:
    std::u16string FKeyWord;
    int32_t FSearchState = 0;
    int32_t FSearchEngineType = 1;
    int32_t FResultType = 0;
    std::u16string FSearchEngineName;
    std::u16string FKeywordName;
    int64_t FPageMaxSize = kSearchPageMaxSize;
    std::shared_ptr<TMessageTarget> FSearchWindow;
    TSearchJobSettingsPtr FJob;
    // Every dispatcher this driver started; the current one (the one a stop acts on) is
    // FSearchDispatcher until the state goes to 0.
    std::vector<std::unique_ptr<ThreadSearchRecordMain>> FDispatchers;
    ThreadSearchRecordMain* FSearchDispatcher = nullptr;
    bool FPaused = false;
};

}  // namespace mercaro
