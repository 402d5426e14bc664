#include "results/ut_HarvestSession.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace mercaro {

void THarvestSession::RecordNew(store::TProjectWriter& Writer, TFreemailList Freemail) {
    recorder_ = std::make_unique<THarvestRecorder>(
        THarvestRecorder::BeginNew(Writer, rows_, std::move(Freemail)));
}

bool THarvestSession::Resume(const store::RStoredHarvest& Stored, store::TProjectWriter& Writer,
                             TFreemailList Freemail) {
    crawlRows_ = FillGrid(Stored, TUnfinishedSite::Crawl, rows_);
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
    } else if (const auto* address = std::get_if<RHarvestAddress>(&Event)) {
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

}  // namespace mercaro
