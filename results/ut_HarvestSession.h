// One harvest of a list of company sites, whichever front end drives it: the rows (TEmailGrid),
// the project the harvest is kept in (THarvestRecorder), the rows a resumed harvest still has
// to crawl, the coordinator over them and the application of its events. The e-mail screen,
// `mercaro harvest` and `mercaro worker` drive a session and present it; none of them applies
// an event or records a site itself.
//
// Threads: the session lives on its receiving thread, the thread that handles the messages of
// the coordinator's target (the GUI thread, or the command line's main thread), and every
// member is called there, except Stop, which any thread may call (an interrupt).
//
// Two ways to drive the crawl: Run, which handles its messages on this thread until its end
// (the command line), or Start with Pause, Continue and StopCrawl, which return at once, for a
// receiving thread with an event loop of its own (the GUI), whose target hands each message to
// HandleMessage. A crawl so driven is never destroyed on the receiving thread nor inside its
// own message: Retire and Dispose close its target and hand it to the reaper.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ut_AddressLabels.h"
#include "core/ut_MessageTarget.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"
#include "harvest/ut_HarvestSettings.h"
#include "results/ut_EmailGrid.h"
#include "results/ut_HarvestReaper.h"
#include "results/ut_ProjectHarvest.h"
#include "store/ut_ProjectStore.h"

namespace mercaro {

class THarvestSession {
public:
    // What the front end presents, called on the receiving thread after the rows (and the
    // project) took the event. Any may be empty.
    struct REvents {
        // A row's cells changed.
        std::function<void(int32_t Row)> RowChanged;
        // A row's state changed; Ended when it is finished or failed.
        std::function<void(int32_t Row, bool Ended)> RowState;
        // An address came for Row; Kept is false when the do-not-contact list dropped it.
        std::function<void(int32_t Row, bool Kept)> Address;
        std::function<void(int32_t Handled)> RowsHandled;
        // The coordinator's last event.
        std::function<void()> Finished;
        // The project could not be written: the harvest goes on without it (the writer keeps
        // the failure for its Flush).
        std::function<void(const store::EProjectError& Error)> RecordFailed;
    };

    THarvestSession() = default;
    // Stops a driven crawl and waits for every crawl handed to the reaper.
    ~THarvestSession();
    THarvestSession(const THarvestSession&) = delete;
    THarvestSession& operator=(const THarvestSession&) = delete;

    [[nodiscard]] TEmailGrid& Rows() { return rows_; }
    [[nodiscard]] const TEmailGrid& Rows() const { return rows_; }

    REvents Events;

    // The project's recording from now on; null records nothing.
    void SetRecorder(std::unique_ptr<THarvestRecorder> Recorder) {
        recorder_ = std::move(Recorder);
    }
    [[nodiscard]] THarvestRecorder* Recorder() const { return recorder_.get(); }
    // A new harvest of every row in Writer's project, recorded from now on. Throws
    // store::EProjectError.
    void RecordNew(store::TProjectWriter& Writer, TFreemailList Freemail);
    // Stored, a harvest of a project, appended to the rows (FillGrid, its unfinished sites as
    // Unfinished says). Returns the rows of those sites.
    std::vector<int32_t> Restore(const store::RStoredHarvest& Stored, TUnfinishedSite Unfinished);
    // Goes on with Stored, a harvest of Writer's project: its sites appended to the rows
    // (Restore, unfinished ones to crawl) and recorded into it from now on. False when it has
    // nothing left to crawl.
    bool Resume(const store::RStoredHarvest& Stored, store::TProjectWriter& Writer,
                TFreemailList Freemail);

    // The rows the next crawl takes (ascending, from 1); empty for every row.
    void SetCrawlRows(std::vector<int32_t> Rows) { crawlRows_ = std::move(Rows); }
    [[nodiscard]] const std::vector<int32_t>& CrawlRows() const { return crawlRows_; }

    // A coordinator with Settings over the rows to crawl, reporting to Target; not started.
    [[nodiscard]] std::unique_ptr<ThreadSearchEmailMain> MakeCrawl(
        const RHarvestSettings& Settings, std::shared_ptr<TMessageTarget> Target,
        THostResolver Resolver = DefaultHostResolver()) const;

    // One event of the coordinator: the rows take it, the project records it, then Events.
    // Returns the row changed, or 0.
    int32_t Apply(const THarvestEvent& Event);
    // The event a message carries; other messages change nothing.
    void HandleMessage(TMessage& Msg);

    // The whole crawl on this thread: the coordinator reports to a queue handled here until
    // its end, with Tick called at least every TickEvery meanwhile. A Stop ends it early; the
    // rows then hold what was found.
    void Run(const RHarvestSettings& Settings,
             std::chrono::milliseconds TickEvery = std::chrono::hours(1),
             const std::function<void()>& Tick = {},
             THostResolver Resolver = DefaultHostResolver());
    // Stops the crawl Run is running, or the next one it starts: a stop that comes before the
    // crawl is not lost. Any thread.
    void Stop();

    // ---- a crawl driven from the receiving thread's event loop ----
    // Where a driven crawl reports: the target its threads send to, and how to close it so
    // that none of them waits for the receiving thread any more.
    struct RCrawlTarget {
        std::shared_ptr<TMessageTarget> Target;
        std::function<void()> Close;
    };
    // Starts a crawl with Settings over the rows to crawl, reporting to the target MakeTarget
    // gives for its id, and returns the id at once. A crawl running or paused is stopped first.
    uint64_t Start(const RHarvestSettings& Settings,
                   const std::function<RCrawlTarget(uint64_t Id)>& MakeTarget,
                   THostResolver Resolver = DefaultHostResolver());
    // The crawl started last runs or is paused: not stopped, and its end not yet handled.
    [[nodiscard]] bool Crawling() const;
    [[nodiscard]] bool Paused() const;
    // Holds the running crawl; lets the paused one go on. False when there was none such.
    bool Pause();
    bool Continue();
    // Stops the crawl started last; it still reports its end.
    void StopCrawl();
    // The crawl started last while not stopped, or 0.
    [[nodiscard]] uint64_t CurrentCrawl() const;
    // A message of the driven crawl Id: applied as HandleMessage applies it; meanwhile
    // DeliveringCrawl is Id (0 outside).
    void HandleMessage(uint64_t Id, TMessage& Msg);
    [[nodiscard]] uint64_t DeliveringCrawl() const { return delivering_; }
    // Hands the crawls that no longer run (stopped, or ended by themselves) to the reaper,
    // their targets closed first: their messages still on the way are dropped. Not from a
    // message of the crawl: the front end defers that.
    void Retire();
    // The same for crawl Id alone, running or not.
    void Dispose(uint64_t Id);
    // Waits until every crawl handed to the reaper is gone.
    void WaitRetired() { reaper_.WaitIdle(); }

private:
    struct RDrivenCrawl {
        uint64_t Id = 0;
        std::unique_ptr<ThreadSearchEmailMain> Main;
        std::function<void()> Close;
        // Its end has come to HandleMessage (its threads may not have wound down yet).
        bool Ended = false;
    };
    void Reap(RDrivenCrawl Crawl);

    TEmailGrid rows_;
    std::unique_ptr<THarvestRecorder> recorder_;
    std::vector<int32_t> crawlRows_;
    std::mutex runningMutex_;
    ThreadSearchEmailMain* running_ = nullptr;  // guarded by runningMutex_
    bool stopped_ = false;                      // guarded by runningMutex_

    uint64_t lastCrawl_ = 0;
    uint64_t delivering_ = 0;
    // The driven crawl started last, and those stopped that may still deliver their end.
    std::unique_ptr<RDrivenCrawl> current_;
    std::vector<RDrivenCrawl> stoppedCrawls_;
    // Declared last: it goes first and waits for every crawl it was given.
    THarvestReaper reaper_;
};

}  // namespace mercaro
