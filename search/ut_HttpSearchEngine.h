// One website search job: the driver THttpSearchEngine asks its engine for the result-page
// addresses and starts the dispatcher ThreadSearchRecordMain, which keeps at most the
// engine's worker limit of ThreadSearchRecord workers busy, one page each. Workers download
// their page, let the engine pick the hits out of it, filter them and hand every kept hit
// to the receiver of the search messages.
//
// Messages, all sent synchronously to the driver's SearchWindow (wParam 0):
//   WM_SEARCH_PAGE_TOTAL  lParam = number of result pages; on the caller's thread, before
//                         the dispatcher starts
//   WM_SEARCH_PAGE_DONE   lParam = index of the page whose worker was just started
//   WM_SEARCH_RECORD      payload = a new RSearchRecord, owned by the receiver from then on
//   WM_SEARCH_FINISHED    once per started search, after every worker has ended
//
// Ownership and threads: the driver owns its dispatchers, a dispatcher owns its workers. The
// receiver destroys the driver either from its WM_SEARCH_FINISHED handler (the usual way)
// or after its message target stopped delivering (closed); destroying a running driver
// while the target still blocks senders could wait for a thread that waits for the caller.
#pragma once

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
#include "core/ut_Text.h"
#include "fetch/ut_DownLoadHTML.h"
#include "search/ut_HttpFilter.h"

namespace mercaro {

class THttpSearchEngine;
class ThreadSearchRecordMain;

// Width units a driver keeps of an engine name or a keyword text.
inline constexpr int kSearchNameWidth = 254;
// The worker limit of an engine that does not name one.
inline constexpr int32_t kDefaultMaxThreadCount = 20;
// Bytes of one result page that a worker reads; the rest is cut off.
inline constexpr int64_t kSearchPageMaxSize = 8LL << 20;

// One result page: download, decode, filter, hand over. Constructed suspended; configure
// the fields, then Start. The destructor asks the thread to stop and waits for it.
class ThreadSearchRecord {
public:
    ThreadSearchRecord();
    ~ThreadSearchRecord();
    ThreadSearchRecord(const ThreadSearchRecord&) = delete;
    ThreadSearchRecord& operator=(const ThreadSearchRecord&) = delete;

    void Start();
    // Asks the worker to stop: a download in flight is abandoned and no further hit is
    // handed over.
    void Terminate();
    // True once the worker has finished its page (or given up on it).
    [[nodiscard]] bool Done() const { return FDone.load(std::memory_order_acquire); }

    [[nodiscard]] int32_t ResultType() const { return FResultType; }
    void SetResultType(int32_t Value) { FResultType = Value; }
    [[nodiscard]] const RHttpFilterInfo& HttpFilterInfo() const { return FHttpFilterInfo; }
    // Keeps the filter and splits its six texts into the word lists.
    void SetHttpFilterInfo(const RHttpFilterInfo& Value);

    // Examines the hit in _SearchRecord and, when it passes the filter and the host-form
    // test, sends a new record made from it with WM_SEARCH_RECORD. Returns false only when
    // a kept hit could not be delivered because the receiver is gone.
    bool SearchRecordAppend();

    THttpSearchEngine* _ParentClass = nullptr;  // not owned; gives DecodeSearchPage
    int32_t _CheckHttp = 0;
    int32_t _SearchEngineType = 0;
    std::u16string _SearchEngineName;
    std::u16string _KeywordName;
    std::u16string _SearchEngineCode;  // carried along; no decision uses it
    std::u16string _KeywordCode;       // carried along; no decision uses it
    const RSearchRecord* _SearchRecord = nullptr;
    RDownloadHtmlPara _DownloadHtmlPara;
    std::chrono::system_clock::time_point _StartExecTime{};
    std::shared_ptr<TMessageTarget> _SearchWindow;
    // Called on the worker's thread once Done() has become true. Set before Start.
    std::function<void()> _OnDone;

private:
    void Execute(std::stop_token Stop);
    void DecodeAndHandOver(const std::u16string& Page, const std::stop_token& Stop);

    int32_t FResultType = 0;
    RHttpFilterInfo FHttpFilterInfo;
    TFilterWordList FFilterTitleBBHList;
    TFilterWordList FFilterTitleBHList;
    TFilterWordList FFilterHttpBBHList;
    TFilterWordList FFilterHttpBHList;
    TFilterWordList FFilterContentBBHList;
    TFilterWordList FFiltercontentBHList;
    std::unique_ptr<TDownLoadHTML> FDownLoadHTML;  // only while the download runs
    std::atomic<bool> FDone{false};
    std::jthread FThread;
};

// Walks the result-page addresses in order and keeps at most MaxThreadCount workers busy.
// Constructed suspended; the driver configures and starts it.
class ThreadSearchRecordMain {
public:
    ThreadSearchRecordMain();
    // Asks the thread to stop and waits for it, unless it is only delivering its finished
    // message: then it holds nothing of this object any more and is left to end alone, so
    // that a receiver may destroy the driver from inside that message's handler.
    ~ThreadSearchRecordMain();
    ThreadSearchRecordMain(const ThreadSearchRecordMain&) = delete;
    ThreadSearchRecordMain& operator=(const ThreadSearchRecordMain&) = delete;

    void Start();
    // Asks the dispatcher to stop: no further page is handed out, running workers are asked
    // to stop, and the finished message follows once they have ended.
    void Terminate();

    [[nodiscard]] int32_t MaxThreadCount() const { return FMaxThreadCount; }
    void SetMaxThreadCount(int32_t Value) { FMaxThreadCount = Value; }
    [[nodiscard]] int32_t ThreadState() const { return FThreadState.load(); }
    void SetThreadState(int32_t Value) { FThreadState.store(Value); }
    [[nodiscard]] int32_t ResultType() const { return FResultType; }
    void SetResultType(int32_t Value) { FResultType = Value; }

    TStringList _Urls;
    THttpSearchEngine* _ParentClass = nullptr;  // not owned
    RHttpFilterInfo _FilterInfo;
    int32_t _CheckHttp = 0;
    int32_t _SearchEngineType = 0;
    std::u16string _SearchEngineCode;
    std::u16string _KeywordCode;
    std::u16string _SearchEngineName;
    std::u16string _KeywordName;
    RDownloadHtmlPara _DownloadHtmlPara;
    std::shared_ptr<TMessageTarget> _SearchWindow;

private:
    void Execute(std::stop_token Stop);
    void Dispatch(const std::stop_token& Stop);
    void WaitForFreePlace(const std::stop_token& Stop, size_t Limit);
    void WaitForWorkers(const std::stop_token& Stop);
    void ReapFinishedWorkers();
    void DestroyWorkers();
    void StartWorker(size_t Index);
    [[nodiscard]] size_t RunningWorkers() const;
    void WorkerDone();

    int32_t FMaxThreadCount = kDefaultMaxThreadCount;
    std::atomic<int32_t> FThreadState{0};
    int32_t FResultType = 0;
    // The running workers; touched only by the dispatcher's thread.
    std::vector<std::unique_ptr<ThreadSearchRecord>> FWorkers;
    std::mutex FMutex;
    std::condition_variable_any FWorkerDone;
    std::atomic<bool> FFinishing{false};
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

    // The receiver of the search messages; without one the messages are dropped.
    [[nodiscard]] const std::shared_ptr<TMessageTarget>& SearchWindow() const {
        return FSearchWindow;
    }
    void SetSearchWindow(std::shared_ptr<TMessageTarget> Value) {
        FSearchWindow = std::move(Value);
    }

    // Starts the search and returns at once. Sends WM_SEARCH_PAGE_TOTAL, then the threads
    // run. Returns true when a dispatcher was started, so that exactly one
    // WM_SEARCH_FINISHED will follow; false when starting it failed (the state is then 0).
    // Exceptions from GetSearchHttps reach the caller before anything was sent.
    bool GetSearchRecordListThreads(int32_t MaxThreadCount);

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
    std::shared_ptr<TMessageTarget> FSearchWindow;
    // Every dispatcher this driver started; the current one (the one a stop acts on) is
    // FSearchDispatcher until the state goes to 0.
    std::vector<std::unique_ptr<ThreadSearchRecordMain>> FDispatchers;
    ThreadSearchRecordMain* FSearchDispatcher = nullptr;
};

}  // namespace mercaro
