// Ends harvests off the GUI thread. A harvest that is stopped or forgotten may take a moment
// to wind down (a download to abort, a name lookup to return); the session hands it over here,
// with its message target already closed, and goes on at once. Destroying the reaper waits
// for every harvest handed over.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "harvest/ut_EmailSearchEngine.h"

namespace mercaro {

class THarvestReaper {
public:
    THarvestReaper() = default;
    ~THarvestReaper();
    THarvestReaper(const THarvestReaper&) = delete;
    THarvestReaper& operator=(const THarvestReaper&) = delete;

    // Stops the harvest and destroys it on the reaper's thread. Its target must be closed
    // (or its receiver able to answer), or the wait may never end.
    void Dispose(std::unique_ptr<ThreadSearchEmailMain> Harvest);
    // Waits until every harvest handed over so far is gone.
    void WaitIdle();

private:
    void Run(std::stop_token Stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::unique_ptr<ThreadSearchEmailMain>> queue_;
    size_t busy_ = 0;
    std::jthread thread_;
};

}  // namespace mercaro
