#include "results/ut_HarvestSession.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace mercaro {

void THarvestSession::RecordNew(store::TProjectWriter& Writer, TFreemailList Freemail) {
    recorder_ = std::make_unique<THarvestRecorder>(
        THarvestRecorder::BeginNew(Writer, rows_, std::move(Freemail)));
}

THarvestSession::~THarvestSession() {
    StopCrawl();
    Retire();
}

std::vector<int32_t> THarvestSession::Restore(const store::RStoredHarvest& Stored,
                                              TUnfinishedSite Unfinished) {
    return FillGrid(Stored, Unfinished, rows_);
}

bool THarvestSession::Resume(const store::RStoredHarvest& Stored, store::TProjectWriter& Writer,
                             TFreemailList Freemail) {
    crawlRows_ = Restore(Stored, TUnfinishedSite::Crawl);
    recorder_ = std::make_unique<THarvestRecorder>(Writer, Stored.Id, StoredSiteKeys(Stored),
                                                   std::move(Freemail));
    return !crawlRows_.empty();
}

std::unique_ptr<ThreadSearchEmailMain> THarvestSession::MakeCrawl(
    const RHarvestSettings& Settings, std::shared_ptr<TMessageTarget> Target,
    THostResolver Resolver) const {
    auto crawl = std::make_unique<ThreadSearchEmailMain>(Settings);
    crawl->CustomerList = rows_.GetCustomerList();
    if (!crawlRows_.empty()) {
        std::erase_if(*crawl->CustomerList, [this](const RCustomerRecord& Record) {
            return !std::binary_search(crawlRows_.begin(), crawlRows_.end(), Record.Row);
        });
    }
    crawl->Target = std::move(Target);
    crawl->Resolver = std::move(Resolver);
    return crawl;
}

int32_t THarvestSession::Apply(const THarvestEvent& Event) {
    const int32_t droppedBefore = rows_.DroppedEmailCount();
    const int32_t row = rows_.Apply(Event);
    if (recorder_ != nullptr) {
        try {
            recorder_->Record(Event, row, rows_);
        } catch (const store::EProjectError& e) {
            recorder_.reset();
            if (Events.RecordFailed) {
                Events.RecordFailed(e);
            }
        }
    }
    if (row != 0 && Events.RowChanged) {
        Events.RowChanged(row);
    }
    if (const auto* state = std::get_if<RHarvestRowState>(&Event)) {
        const bool ended =
            state->State == THarvestRowState::Finished || state->State == THarvestRowState::Failed;
        if (row != 0 && Events.RowState) {
            Events.RowState(row, ended);
        }
    } else if (const auto* address = std::get_if<RHarvestAddress>(&Event);
               address != nullptr && address->Kind == TFindKind::Email) {
        if (Events.Address) {
            Events.Address(address->Row, rows_.DroppedEmailCount() == droppedBefore);
        }
    } else if (const auto* handled = std::get_if<RHarvestRowsHandled>(&Event)) {
        if (Events.RowsHandled) {
            Events.RowsHandled(handled->Count);
        }
    } else if (std::holds_alternative<RHarvestFinished>(Event)) {
        if (Events.Finished) {
            Events.Finished();
        }
    }
    return row;
}

void THarvestSession::HandleMessage(TMessage& Msg) {
    if (const std::optional<THarvestEvent> event = TakeHarvestEvent(Msg)) {
        Apply(*event);
    }
}

void THarvestSession::Run(const RHarvestSettings& Settings, std::chrono::milliseconds TickEvery,
                          const std::function<void()>& Tick, THostResolver Resolver) {
    bool finished = false;
    auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& Msg) {
        if (const std::optional<THarvestEvent> event = TakeHarvestEvent(Msg)) {
            finished = finished || std::holds_alternative<RHarvestFinished>(*event);
            Apply(*event);
        }
    });
    const std::unique_ptr<ThreadSearchEmailMain> crawl =
        MakeCrawl(Settings, target, std::move(Resolver));
    {
        const std::lock_guard lock(runningMutex_);
        running_ = crawl.get();
    }
    const auto forget = [this] {
        const std::lock_guard lock(runningMutex_);
        running_ = nullptr;
    };
    crawl->Start();
    {
        const std::lock_guard lock(runningMutex_);
        if (stopped_) {
            crawl->Stop();
        }
    }
    try {
        while (!target->ProcessMessagesFor([&] { return finished; }, TickEvery)) {
            if (Tick) {
                Tick();
            }
        }
    } catch (...) {
        // Senders waiting for this thread are let go, so the crawl can stop and be waited for
        // on the way out.
        forget();
        target->Close();
        throw;
    }
    // Nothing is sent after the finish; this returns as soon as the thread does.
    crawl->WaitFor();
    forget();
}

void THarvestSession::Stop() {
    const std::lock_guard lock(runningMutex_);
    stopped_ = true;
    if (running_ != nullptr) {
        running_->Stop();
    }
}

uint64_t THarvestSession::Start(const RHarvestSettings& Settings,
                                const std::function<RCrawlTarget(uint64_t Id)>& MakeTarget,
                                THostResolver Resolver) {
    StopCrawl();
    Retire();
    auto crawl = std::make_unique<RDrivenCrawl>();
    crawl->Id = ++lastCrawl_;
    RCrawlTarget target = MakeTarget(crawl->Id);
    crawl->Close = std::move(target.Close);
    crawl->Main = MakeCrawl(Settings, std::move(target.Target), std::move(Resolver));
    current_ = std::move(crawl);
    current_->Main->Start();
    return current_->Id;
}

bool THarvestSession::Crawling() const {
    if (current_ == nullptr || current_->Ended) {
        return false;
    }
    const int32_t stat = current_->Main->SearchStat();
    return stat == ThreadSearchEmailMain::kSearchRunning ||
           stat == ThreadSearchEmailMain::kSearchPaused;
}

bool THarvestSession::Paused() const {
    return Crawling() && current_->Main->SearchStat() == ThreadSearchEmailMain::kSearchPaused;
}

bool THarvestSession::Pause() {
    if (!Crawling() || current_->Main->SearchStat() != ThreadSearchEmailMain::kSearchRunning) {
        return false;
    }
    current_->Main->Pause();
    return true;
}

bool THarvestSession::Continue() {
    if (!Paused()) {
        return false;
    }
    current_->Main->Resume();
    return true;
}

void THarvestSession::StopCrawl() {
    if (current_ == nullptr) {
        return;
    }
    current_->Main->Stop();
    stoppedCrawls_.push_back(std::move(*current_));
    current_.reset();
}

uint64_t THarvestSession::CurrentCrawl() const {
    return current_ != nullptr ? current_->Id : 0;
}

void THarvestSession::HandleMessage(uint64_t Id, TMessage& Msg) {
    const std::optional<THarvestEvent> event = TakeHarvestEvent(Msg);
    if (!event) {
        return;
    }
    if (current_ != nullptr && current_->Id == Id &&
        std::holds_alternative<RHarvestFinished>(*event)) {
        current_->Ended = true;
    }
    const uint64_t outer = std::exchange(delivering_, Id);
    try {
        Apply(*event);
    } catch (...) {
        delivering_ = outer;
        throw;
    }
    delivering_ = outer;
}

void THarvestSession::Reap(RDrivenCrawl Crawl) {
    if (Crawl.Close) {
        Crawl.Close();
    }
    reaper_.Dispose(std::move(Crawl.Main));
}

void THarvestSession::Retire() {
    // A crawl that has ended but whose end is still on its way counts as stopped.
    if (current_ != nullptr && !Crawling()) {
        stoppedCrawls_.push_back(std::move(*current_));
        current_.reset();
    }
    std::vector<RDrivenCrawl> stopped = std::move(stoppedCrawls_);
    stoppedCrawls_.clear();
    for (RDrivenCrawl& crawl : stopped) {
        Reap(std::move(crawl));
    }
}

void THarvestSession::Dispose(uint64_t Id) {
    if (current_ != nullptr && current_->Id == Id) {
        RDrivenCrawl crawl = std::move(*current_);
        current_.reset();
        Reap(std::move(crawl));
        return;
    }
    const auto it = std::find_if(stoppedCrawls_.begin(), stoppedCrawls_.end(),
                                 [Id](const RDrivenCrawl& Crawl) { return Crawl.Id == Id; });
    if (it != stoppedCrawls_.end()) {
        RDrivenCrawl crawl = std::move(*it);
        stoppedCrawls_.erase(it);
        Reap(std::move(crawl));
    }
}

}  // namespace mercaro
