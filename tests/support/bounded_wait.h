// A wait of a test for one of its own threads, with a bound. A thread stuck in the code under
// test can be neither joined nor left behind (it uses the test's objects), so past the bound
// the test fails and its process ends at once: the run reports the failure instead of
// hanging until its time-out.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace mercaro::testing {

// Far beyond any wait of the suite that succeeds, sanitizers and a loaded machine included.
inline constexpr std::chrono::seconds kThreadBound{30};

// What Waiter (a std::async(std::launch::async, ...) of the test) gave, once it ended within
// Bound.
template <class T>
T ResultWithin(std::future<T>& Waiter, std::chrono::milliseconds Bound = kThreadBound) {
    if (Waiter.wait_for(Bound) != std::future_status::ready) {
        ADD_FAILURE() << "a thread of the test still waits after " << Bound.count() << " ms";
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    return Waiter.get();
}

}  // namespace mercaro::testing
