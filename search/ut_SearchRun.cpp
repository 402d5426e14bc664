#include "search/ut_SearchRun.h"

#include <exception>
#include <map>
#include <utility>

#include "core/ut_Text.h"
#include "fetch/ut_Http.h"
#include "search/ut_SearchKeyword.h"

namespace mercaro {

namespace {

struct RPreparationStatus {
    uint64_t Id = 0;
    TSearchRunStatus Status = TSearchRunStatus::UpdatingSearchEngine;
};

// Payload of the message that ends a preparation; Id is matched against the current preparation as
// for the status texts.
struct RPreparationDone {
    uint64_t Id = 0;
    RPluginPreparation Result;
};

}  // namespace

TSearchRun::TSearchRun(std::shared_ptr<TMessageTarget> Target, TPreparePlugin Prepare,
                       RSearchRunEvents Events)
    : FTarget(std::move(Target)),
      FPrepare(std::move(Prepare)),
      FEvents(std::move(Events)),
      FPageMaxSize(kSearchPageMaxSize) {}

// The preparation threads are joined before the driver goes. The driver is told to leave its
// searching state before it is destroyed.
TSearchRun::~TSearchRun() {
    EndPreparationThread();
    if (FEndedPreparation.joinable()) {
        FEndedPreparation.join();
    }
    if (FDriver != nullptr) {
        FDriver->SetSearchState(0);
        FDriver.reset();
    }
    FFinished.reset();
}

// Waits for the thread, so it must not be called while that thread is itself waiting for a handler
// of this run to return. With no thread started, both steps do nothing.
void TSearchRun::EndPreparationThread() {
    FPrepareThread.request_stop();
    if (FPrepareThread.joinable()) {
        FPrepareThread.join();
    }
}

bool TSearchRun::IsSearching() const {
    if (FHeld) {
        return true;
    }
    switch (FPhase) {
        case TPhase::Preparing:
            return !FStopRequested;
        case TPhase::Searching:
            return FDriver != nullptr && FDriver->SearchState() == 1;
        default:
            return false;
    }
}

// Keywords form the outer loop: keywords K1, K2 with engines A, B queue K1-A, K1-B, K2-A, K2-B.
// Clearing FJobs ends the life of the job records handed to earlier callbacks, so a receiver must
// copy what it wants to keep.
bool TSearchRun::Start(const std::vector<RSearchEngineInfo>& Engines,
                       const std::vector<RKeywordInfo>& Keywords) {
    ReleaseFinished();
    if (IsBusy()) {
        return false;
    }
    FPending.clear();
    FJobs.clear();
    for (const RKeywordInfo& keyword : Keywords) {
        for (const RSearchEngineInfo& engine : Engines) {
            RSearchJobState job;
            job.SearchEngineInfo = engine;
            job.KeywordInfo = keyword;
            FPending.push_back(std::move(job));
        }
    }
    RunNextJob();
    return true;
}

bool TSearchRun::Stop() {
    ReleaseFinished();
    FPaused = false;
    if (FDriver != nullptr) {
        FDriver->SetPaused(false);
    }
    if (FHeld) {
        // No job runs: the run ends here, as after the last job.
        FHeld = false;
        DiscardPendingJobs();
        RunNextJob();
        return true;
    }
    if (FPhase == TPhase::Preparing && !FStopRequested) {
        // The download ends at once; the preparation's end then ends the run.
        FStopRequested = true;
        FPrepareThread.request_stop();
    } else if (FPhase == TPhase::Searching && FDriver != nullptr && FDriver->SearchState() == 1) {
        FStopRequested = true;
        FDriver->SetSearchState(0);
    } else {
        return false;
    }
    DiscardPendingJobs();
    return true;
}

void TSearchRun::DiscardPendingJobs() {
    FPending.clear();
}

void TSearchRun::SetPaused(bool Paused) {
    FPaused = Paused;
    if (FDriver != nullptr) {
        FDriver->SetPaused(Paused);
    }
    if (!Paused && FHeld) {
        FHeld = false;
        RunNextJob();
    }
}

void TSearchRun::RunNextJob() {
    if (FPaused && !FPending.empty()) {
        FHeld = true;
        return;
    }
    if (FPending.empty()) {
        FPhase = TPhase::Idle;
        // A pause belongs to its run.
        FPaused = false;
        if (FEvents.RunFinished) {
            FEvents.RunFinished();
        }
        return;
    }
    RSearchJobState job = std::move(FPending.front());
    FPending.pop_front();
    StartJob(std::move(job));
}

void TSearchRun::StartJob(RSearchJobState Job) {
    FPhase = TPhase::Preparing;
    FStopRequested = false;
    FJobs.push_back(std::move(Job));
    const RSearchJobState& job = FJobs.back();
    if (FEvents.JobStarting) {
        FEvents.JobStarting(job);
    }
    if (FEvents.Status) {
        FEvents.Status(TSearchRunStatus::StartingSearch);
    }

    // The previous job's preparation has delivered its end, so its thread ends by itself; it
    // is joined here, unless this runs inside the handler of that very end (a job started
    // from a callback), when the thread still waits in its send: then it is joined later.
    if (FInPreparationEnd) {
        FEndedPreparation = std::move(FPrepareThread);
    } else {
        EndPreparationThread();
    }
    const uint64_t id = ++FPrepareId;
    FPrepareThread = std::jthread([id, engine = job.SearchEngineInfo, prepare = FPrepare,
                                   target = FTarget](std::stop_token stop) {
        RPluginPreparation result;
        try {
            if (prepare) {
                result = prepare(
                    engine,
                    [&](TSearchRunStatus Status) {
                        target->Send(MakeMessage(WM_SEARCH_ENGINE_FILE_STATUS,
                                                 RPreparationStatus{id, Status}));
                    },
                    stop);
            }
        } catch (const std::exception& e) {
            LogCurrentFailure("plug-in preparation");
            result = {.PluginFile = {}, .FailureReason = Utf8ToText(e.what())};
        } catch (...) {
            LogCurrentFailure("plug-in preparation");
            result = {};
        }
        if (result.PluginFile.empty() && result.FailureReason.empty()) {
            result.FailureReason = u"the search engine's plug-in could not be prepared";
        }
        target->Send(MakeMessage(WM_SEARCH_ENGINE_FILE_DONE, RPreparationDone{id, result}));
    });
}

void TSearchRun::PluginPrepared(uint64_t Id, const RPluginPreparation& Result) {
    if (Id != FPrepareId || FPhase != TPhase::Preparing) {
        return;
    }
    if (FStopRequested) {
        // Stopped while the plug-in came: the run ends here, with the hits it has.
        EndJob(TSearchJobEnd::Stopped);
        RunNextJob();
        return;
    }
    if (Result.PluginFile.empty()) {
        if (FEvents.Status) {
            FEvents.Status(TSearchRunStatus::UpdateSearchEngineFailed);
        }
        FailJob(Result.FailureReason);
        return;
    }
    StartDriver(Result);
}

void TSearchRun::StartDriver(const RPluginPreparation& Plugin) {
    if (FEvents.Status) {
        FEvents.Status(TSearchRunStatus::Searching);
    }
    auto driver = std::make_unique<THttpSearchEngineDll>(Plugin.PluginFile, Plugin.Checked);
    if (!driver->IsLoaded()) {
        FailJob(u"the search engine's plug-in cannot be loaded");
        return;
    }
    RSearchJobState& job = FJobs.back();
    std::u16string engineCode = driver->PluginEngineCode();
    if (engineCode.empty()) {
        engineCode = job.SearchEngineInfo.SearchEngineCode;
    }
    std::map<std::u16string, std::u16string> settings;
    if (FEvents.EngineSetting) {
        for (const std::u16string& name : driver->SettingNames()) {
            if (std::optional<std::u16string> value = FEvents.EngineSetting(engineCode, name)) {
                settings.emplace(name, std::move(*value));
            }
        }
    }
    if (std::u16string missing = driver->ApplyEngineSettings(settings); !missing.empty()) {
        FailJob(std::move(missing));
        return;
    }
    // Without a name of its own the engine is called as its plug-in calls itself.
    if (job.SearchEngineInfo.SearchEngineName.empty()) {
        job.SearchEngineInfo.SearchEngineName = driver->_SearchEngineInfo.SearchEngineName;
    }
    // The plug-in's own worker limit, before the job's record replaces it.
    const int32_t workerLimit = driver->_SearchEngineInfo.ThreadCount;
    driver->_SearchEngineInfo = job.SearchEngineInfo;
    driver->SetKeyWord(BuildSearchKeyword(job.KeywordInfo));
    driver->_KeywordInfo = job.KeywordInfo;
    driver->SetResultType(job.KeywordInfo.ResultType);
    driver->_FilterInfo = job.KeywordInfo.FilterInfo;
    driver->SetSearchEngineName(job.SearchEngineInfo.SearchEngineName);
    driver->SetKeywordName(job.KeywordInfo.ShowText);
    driver->SetPageMaxSize(FPageMaxSize);
    driver->SetSearchWindow(FTarget);
    const bool plainAllowed =
        FEvents.EngineSetting && FEvents.EngineSetting(engineCode, kAllowPlainHttpSetting) == u"1";
    if (std::u16string plain = driver->PlainSecretRefusal(engineCode);
        !plain.empty() && !plainAllowed) {
        FailJob(std::move(plain));
        return;
    }
    driver->SetPaused(FPaused);
    FDriver = std::move(driver);
    FPhase = TPhase::Searching;

    bool started = false;
    try {
        started = FDriver->GetSearchRecordListThreads(workerLimit);
    } catch (...) {
        LogCurrentFailure("search start");
        started = false;
    }
    if (!started) {
        // No dispatcher runs, so no end message will come to free it.
        FDriver.reset();
        FailJob(u"the search could not be started");
    }
}

// The run stays busy while the job's end is reported: the next job, or the run's finish,
// follows at once (RunNextJob), and a Start from that report would come between them.
void TSearchRun::EndJob(TSearchJobEnd End, std::u16string Reason) {
    if (FJobs.empty()) {
        return;
    }
    RSearchJobState& job = FJobs.back();
    job.End = End;
    job.Reason = std::move(Reason);
    if (FEvents.JobEnded) {
        FEvents.JobEnded(job);
    }
}

void TSearchRun::FailJob(std::u16string Reason) {
    EndJob(TSearchJobEnd::Failed, std::move(Reason));
    RunNextJob();
}

// The driver is moved out of FDriver before RunNextJob, so the next job finds the place free.
// Outside the Searching phase the driver is still put aside, but no job is ended.
void TSearchRun::DriverFinished() {
    if (FDriver != nullptr) {
        FDriver->SetSearchState(0);
        // Its dispatcher is still inside the send of this message: destroyed later.
        FFinished = std::move(FDriver);
        if (FEvents.Later) {
            FEvents.Later([this] { ReleaseFinished(); });
        }
    }
    if (FPhase != TPhase::Searching) {
        return;
    }
    const RSearchJobState& job = FJobs.back();
    // A requested stop takes precedence over the tally: a stopped job with 5 hits ends as Stopped,
    // not Found, and keeps its count.
    if (FStopRequested) {
        EndJob(TSearchJobEnd::Stopped);
    } else {
        std::u16string reason;
        const TSearchJobEnd end = JudgeJob(job, reason);
        EndJob(end, std::move(reason));
    }
    RunNextJob();
}

// Runs at the start of most entries into the run, which is how deferred clean-up happens without a
// Later callback. The parked thread is left alone while a preparation's end is being handled,
// since it may be the one waiting for that handler.
void TSearchRun::ReleaseFinished() {
    FFinished.reset();
    if (!FInPreparationEnd && FEndedPreparation.joinable()) {
        FEndedPreparation.join();
    }
}

bool TSearchRun::HandleMessage(TMessage& Msg) {
    if (Msg.Msg == WM_SEARCH_ENGINE_FILE_STATUS) {
        const auto* status = Msg.PayloadAs<RPreparationStatus>();
        if (status != nullptr && status->Id == FPrepareId && FPhase == TPhase::Preparing &&
            !FStopRequested && FEvents.Status) {
            FEvents.Status(status->Status);
        }
        return true;
    }
    if (Msg.Msg == WM_SEARCH_ENGINE_FILE_DONE) {
        if (const auto* done = Msg.PayloadAs<RPreparationDone>()) {
            FInPreparationEnd = true;
            PluginPrepared(done->Id, done->Result);
            FInPreparationEnd = false;
        }
        return true;
    }
    if (Msg.Msg == WM_SEARCH_PAGE_OUTCOME) {
        ReleaseFinished();
        if (const auto* page = Msg.PayloadAs<RSearchPageOutcome>()) {
            if (FPhase == TPhase::Searching && !FJobs.empty()) {
                FJobs.back().Pages.Add(*page);
            }
            if (FEvents.PageDone) {
                FEvents.PageDone(*page);
            }
        }
        return true;
    }
    switch (Msg.Msg) {
        case WM_SEARCH_RECORD:
            ReleaseFinished();
            if (auto hit = Msg.TakePayload<RSearchRecord>()) {
                if (FPhase == TPhase::Searching && !FJobs.empty()) {
                    ++FJobs.back().Hits;
                }
                if (FEvents.Hit) {
                    FEvents.Hit(std::move(hit));
                }
            }
            return true;
        case WM_SEARCH_PAGE_TOTAL:
            ReleaseFinished();
            if (FEvents.PageTotal) {
                FEvents.PageTotal(Msg.LParam);
            }
            return true;
        case WM_SEARCH_PAGE_DONE:
            ReleaseFinished();
            if (FEvents.PageStarted) {
                FEvents.PageStarted(Msg.LParam);
            }
            return true;
        case WM_SEARCH_FINISHED:
            DriverFinished();
            return true;
        default:
            return false;
    }
}

void RPageTally::Add(const RSearchPageOutcome& Page) {
    const auto keepFirst = [&](size_t& Count, std::u16string& Reason) {
        if (Count++ == 0) {
            Reason = Page.Reason;
        }
    };
    switch (Page.Outcome) {
        case TPageOutcome::Results:
            ++Results;
            break;
        case TPageOutcome::Empty:
            ++Empty;
            break;
        case TPageOutcome::NotReachable:
            if (NotReachable == 0) {
                NotReachableStatus = Page.AnsweredStatus;
            }
            keepFirst(NotReachable, NotReachableReason);
            break;
        case TPageOutcome::Refused:
            keepFirst(Refused, RefusedReason);
            break;
        case TPageOutcome::Unreadable:
            keepFirst(Unreadable, UnreadableReason);
            break;
        case TPageOutcome::Stopped:
            break;
    }
}

TSearchJobEnd JudgeJob(const RSearchJobState& Job, std::u16string& Reason) {
    const RPageTally& pages = Job.Pages;
    if (Job.Hits > 0) {
        if (pages.Failed() == 0) {
            return TSearchJobEnd::Found;
        }
        Reason = pages.Refused > 0      ? pages.RefusedReason
                 : pages.Unreadable > 0 ? pages.UnreadableReason
                                        : pages.NotReachableReason;
        return TSearchJobEnd::PartlyFailed;
    }
    if (pages.Refused > 0) {
        Reason = pages.RefusedReason;
        return TSearchJobEnd::Refused;
    }
    if (pages.Unreadable > 0) {
        Reason = pages.UnreadableReason;
        return TSearchJobEnd::Unreadable;
    }
    if (pages.NotReachable > 0 && pages.Results + pages.Empty == 0) {
        Reason = pages.NotReachableReason;
        return TSearchJobEnd::NotReachable;
    }
    return TSearchJobEnd::NoHits;
}

bool IsFailedEnd(TSearchJobEnd End) {
    return End == TSearchJobEnd::Failed || End == TSearchJobEnd::NotReachable ||
           End == TSearchJobEnd::Refused || End == TSearchJobEnd::Unreadable;
}

std::u16string JobEndText(const RSearchJobState& Job) {
    const auto with = [&](std::u16string_view What) {
        return Job.Reason.empty() ? std::u16string(What)
                                  : std::u16string(What) + u": " + Job.Reason;
    };
    switch (Job.End) {
        case TSearchJobEnd::Waiting:
            return u"not searched";
        case TSearchJobEnd::Found:
            return u"found " + IntToText(static_cast<long long>(Job.Hits)) +
                   (Job.Hits == 1 ? u" hit" : u" hits");
        case TSearchJobEnd::NoHits:
            return u"no hits";
        case TSearchJobEnd::Failed:
            return with(u"failed");
        case TSearchJobEnd::Stopped:
            return u"stopped";
        case TSearchJobEnd::NotReachable:
            // A server that answered was reached: its reason says so by itself.
            return Job.Pages.NotReachableStatus != 0 ? Job.Reason : with(u"not reachable");
        case TSearchJobEnd::Refused:
            return with(u"refused by the engine");
        case TSearchJobEnd::Unreadable:
            return with(u"pages not readable");
        case TSearchJobEnd::PartlyFailed:
            return with(u"found " + IntToText(static_cast<long long>(Job.Hits)) +
                        (Job.Hits == 1 ? u" hit, " : u" hits, ") +
                        IntToText(static_cast<long long>(Job.Pages.Failed())) + u" of " +
                        IntToText(static_cast<long long>(Job.Pages.Ended())) + u" pages failed");
    }
    return {};
}

}  // namespace mercaro
