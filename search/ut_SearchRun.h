// One whole website search request, without any GUI: the jobs over the ticked engines and the
// keyword sets (keyword by keyword, each over every engine in order), run one after another.
// A job prepares its engine's plug-in (a function the owner hands in: the desktop fetches and
// checks it from the catalogue server, the command line names a file), loads it into a driver
// (THttpSearchEngineDll) and lets the driver search. The website search screen and
// `mercaro search` both drive a TSearchRun and only show what it reports.
//
// Threads: the run lives on its owner's thread, and every callback runs there. The plug-in
// preparation runs on a thread of the run's own; it and the driver's threads report through
// the owner's message target, whose handler passes every message to HandleMessage. A stop
// asks the preparation to end (its download ends at once) and the driver to end its workers.
//
// Ownership: a finished driver is never destroyed inside the handler of its own finished
// message (its dispatcher is still inside that send); the run keeps it and destroys it on a
// later turn of the owner's thread: through Later when the owner gives one, else at the next
// call into the run. The run must be destroyed either idle or after its message target was
// closed: a running thread may be waiting for the target while the destructor waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_MessageTarget.h"
#include "search/ut_HttpSearchEngineDll.h"
#include "search/ut_SearchSettings.h"

namespace mercaro {

// Where a job stands, for the owner to show in its own words.
enum class TSearchRunStatus {
    StartingSearch,            // a job begins
    UpdatingSearchEngine,      // its plug-in is being downloaded
    Searching,                 // its plug-in is loaded and searches
    UpdateSearchEngineFailed,  // its plug-in could not be had (the owner says it)
};

// How a job ended: the engine's health for that search.
enum class TSearchJobEnd {
    Waiting,       // queued, or still running
    Found,         // searched to the end, with hits
    NoHits,        // the engine answered; its pages held no hit
    Failed,        // the plug-in could not be prepared or loaded, a setting is missing, or
                   // the search could not be started
    Stopped,       // a stop ended it
    NotReachable,  // no page was answered: name, connection, TLS, time-out, HTTP error
    Refused,       // the engine refused: key missing or wrong, rate-limited, captcha
    Unreadable,    // the engine answered but its pages could not be read
    PartlyFailed,  // hits came, but some pages failed (refused, unreadable, not reachable)
};

// The outcomes of a job's pages, with the first reason of each kind of failure.
struct RPageTally {
    size_t Results = 0;
    size_t Empty = 0;
    size_t NotReachable = 0;
    size_t Refused = 0;
    size_t Unreadable = 0;
    std::u16string NotReachableReason;
    int32_t NotReachableStatus = 0;  // the first such page's AnsweredStatus
    std::u16string RefusedReason;
    std::u16string UnreadableReason;

    void Add(const RSearchPageOutcome& Page);
    // The pages that failed, and every page that ended other than by a stop.
    [[nodiscard]] size_t Failed() const { return NotReachable + Refused + Unreadable; }
    [[nodiscard]] size_t Ended() const { return Results + Empty + Failed(); }
};

// One job of a run and, once it ended, how.
struct RSearchJobState {
    RSearchEngineInfo SearchEngineInfo;
    RKeywordInfo KeywordInfo;
    TSearchJobEnd End = TSearchJobEnd::Waiting;
    std::u16string Reason;  // with a failure: why, as a sentence
    size_t Hits = 0;        // hits the workers handed over
    RPageTally Pages;
};

// A searched job's end from its hits and pages: hits are Found, or PartlyFailed when a page
// failed; without hits a refusal, then an unreadable page, then no page answered at all, in
// that order, name the failure; else NoHits. Reason gets the failure's first reason, in the
// same order.
TSearchJobEnd JudgeJob(const RSearchJobState& Job, std::u16string& Reason);

// True for the ends that are failures of the engine or its set-up (not NoHits, not a stop, not
// a part-way failure, which found hits).
bool IsFailedEnd(TSearchJobEnd End);

// "found 12 hits", "no hits", "not reachable: ...", "found 20 hits, 8 of 10 pages failed: ...":
// the end as a line for the command line.
std::u16string JobEndText(const RSearchJobState& Job);

// What the plug-in preparation yields: the file to load, or why there is none.
struct RPluginPreparation {
    std::u16string PluginFile;  // empty when the preparation failed
    std::u16string FailureReason;
    // The plug-in file as its check opened it, which then loads instead of PluginFile's path
    // (which by then may name another file); null where the path itself is meant.
    std::shared_ptr<const TPluginFile> Checked = {};
};

// Prepares the plug-in of one engine. Runs on the run's preparation thread; may report where
// it stands through OnStatus; should end soon once Stop is requested. An exception counts as
// a failure with its message as the reason.
using TPreparePlugin = std::function<RPluginPreparation(
    const RSearchEngineInfo& Engine, const std::function<void(TSearchRunStatus)>& OnStatus,
    std::stop_token Stop)>;

// What the run reports, each on the owner's thread. Every member is optional.
struct RSearchRunEvents {
    // The value of an engine's setting (Engine: the plug-in's code, else the catalogue's;
    // Name: as the plug-in names it, or the host's kAllowPlainHttpSetting), or nothing. Asked on
    // the owner's thread before a job searches; without it a plug-in only has its environment and
    // defaults.
    std::function<std::optional<std::u16string>(std::u16string_view Engine,
                                                std::u16string_view Name)>
        EngineSetting;
    std::function<void(TSearchRunStatus Status)> Status;
    // A job begins (before its first status text).
    std::function<void(const RSearchJobState& Job)> JobStarting;
    std::function<void(std::intptr_t Pages)> PageTotal;
    std::function<void(std::intptr_t Page)> PageStarted;
    // A result page is done, with what became of it (its hits have come before).
    std::function<void(const RSearchPageOutcome& Page)> PageDone;
    // A kept hit; the receiver owns it from then on.
    std::function<void(std::unique_ptr<RSearchRecord> Hit)> Hit;
    // Every job's end. A job whose engine cannot run (its plug-in could not be had or loaded,
    // a setting is missing, the search would not start) ends Failed with its reason, and the
    // run goes on with the next job.
    std::function<void(const RSearchJobState& Job)> JobEnded;
    // Every job has ended, or a stop ended the run. The run is idle by then: a new one may
    // start from here.
    std::function<void()> RunFinished;
    // Runs Work on the owner's thread after the current handler has returned; without it,
    // deferred work waits for the next call into the run.
    std::function<void(std::function<void()> Work)> Later;
};

class TSearchRun {
public:
    // Target: where the threads report; the owner passes what arrives there to
    // HandleMessage.
    TSearchRun(std::shared_ptr<TMessageTarget> Target, TPreparePlugin Prepare,
               RSearchRunEvents Events);
    // Asks the preparation and the driver to stop and waits for their threads (see the top).
    ~TSearchRun();
    TSearchRun(const TSearchRun&) = delete;
    TSearchRun& operator=(const TSearchRun&) = delete;

    // Bytes of one result page read by the workers of later jobs (kSearchPageMaxSize).
    void SetPageMaxSize(int64_t Value) { FPageMaxSize = Value; }
    [[nodiscard]] int64_t PageMaxSize() const { return FPageMaxSize; }

    // Queues one job per keyword set and engine and starts the first; with none, the run
    // finishes at once. False, doing nothing, while a job is under way (IsBusy).
    bool Start(const std::vector<RSearchEngineInfo>& Engines,
               const std::vector<RKeywordInfo>& Keywords);
    // Stops the run: the queued jobs are dropped, the current one is asked to end, and the
    // run finishes once it has. False when no job is searching.
    bool Stop();
    // Drops the queued jobs.
    void DiscardPendingJobs();
    // Holds the run: the current job hands out no further page (those under way end), and
    // the next job waits; Paused false lets it go on where it was. A stop ends a pause.
    void SetPaused(bool Paused);
    [[nodiscard]] bool Paused() const { return FPaused; }

    // True when a message was the run's (a search or preparation message) and was handled.
    bool HandleMessage(TMessage& Msg);

    // A job is under way and searching (not yet stopped), or the run is held between jobs.
    [[nodiscard]] bool IsSearching() const;
    // A job is under way, searching or winding down after a stop.
    [[nodiscard]] bool IsBusy() const { return FPhase != TPhase::Idle; }
    [[nodiscard]] size_t PendingJobCount() const { return FPending.size(); }
    // The jobs of the current run that have begun, in order, the last possibly running.
    [[nodiscard]] const std::vector<RSearchJobState>& Jobs() const { return FJobs; }

private:
    enum class TPhase { Idle, Preparing, Searching };

    void RunNextJob();
    void StartJob(RSearchJobState Job);
    void PluginPrepared(uint64_t Id, const RPluginPreparation& Result);
    void StartDriver(const RPluginPreparation& Plugin);
    void EndJob(TSearchJobEnd End, std::u16string Reason = {});
    void FailJob(std::u16string Reason);
    void DriverFinished();
    void ReleaseFinished();
    void EndPreparationThread();

    const std::shared_ptr<TMessageTarget> FTarget;
    const TPreparePlugin FPrepare;
    const RSearchRunEvents FEvents;
    int64_t FPageMaxSize;

    TPhase FPhase = TPhase::Idle;
    bool FStopRequested = false;
    bool FPaused = false;
    // Between two jobs while paused: the next one starts when the pause ends.
    bool FHeld = false;
    std::deque<RSearchJobState> FPending;
    std::vector<RSearchJobState> FJobs;
    uint64_t FPrepareId = 0;
    std::jthread FPrepareThread;
    // A preparation thread that has delivered its end but may still be inside that send, and
    // whether the run is handling such an end now.
    std::jthread FEndedPreparation;
    bool FInPreparationEnd = false;
    // The current job's driver, and one that finished and waits to be destroyed.
    std::unique_ptr<THttpSearchEngineDll> FDriver;
    std::unique_ptr<THttpSearchEngineDll> FFinished;
};

}  // namespace mercaro
