// One harvest of a list of company sites, whichever front end drives it: the rows (TEmailGrid),
// the project the harvest is kept in (THarvestRecorder), the rows a resumed harvest still has
// to crawl, the coordinator over them and the application of its events. The e-mail screen,
// `mercaro harvest` and `mercaro worker` drive a session and present it; none of them applies
// an event or records a site itself.
//
// Threads: the session lives on its receiving thread, the thread that handles the messages of
// the coordinator's target (the GUI thread, or the command line's main thread), and every
// member is called there, except Stop, which any thread may call (an interrupt).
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
    // Goes on with Stored, a harvest of Writer's project: its sites appended to the rows
    // (FillGrid, unfinished ones to crawl) and recorded into it from now on. False when it has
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

private:
    TEmailGrid rows_;
    std::unique_ptr<THarvestRecorder> recorder_;
    std::vector<int32_t> crawlRows_;
    std::mutex runningMutex_;
    ThreadSearchEmailMain* running_ = nullptr;  // guarded by runningMutex_
    bool stopped_ = false;                      // guarded by runningMutex_
};

}  // namespace mercaro
