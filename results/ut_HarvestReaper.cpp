#include "results/ut_HarvestReaper.h"

namespace mercaro {

THarvestReaper::~THarvestReaper() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void THarvestReaper::Dispose(std::unique_ptr<ThreadSearchEmailMain> Harvest) {
    if (Harvest == nullptr) {
        return;
    }
    Harvest->Stop();
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(Harvest));
    if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    changed_.notify_all();
}

void THarvestReaper::WaitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void THarvestReaper::Run(std::stop_token Stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A stop request still lets the queue empty: every harvest is waited for.
        changed_.wait(lock, Stop, [this] { return !queue_.empty(); });
        if (queue_.empty()) {
            return;
        }
        std::unique_ptr<ThreadSearchEmailMain> harvest = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        harvest.reset();
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace mercaro
