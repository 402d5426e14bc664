// The gate on requests to one host: its bound over threads, hosts told apart by name in any
// letter case, a prompt end on stop, the delay between requests, and the settings read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HostGate.h"
#include "tests/support/bounded_wait.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;

using testing::ResultWithin;

// Exercises the pass that a request to a host needs. Enter waits until the host has a free place
// and its delay is over, then returns a pass that gives the place back when it is destroyed; an
// empty result means a stop ended the wait. Waiters run on threads of their own, while the test
// holds a pass, asks for a stop or lets time go by. The closing test covers how the politeness
// settings are read from text.
TEST(HostGate, NoMoreThanTheBoundAtOnceOverManyThreads) {
    for (const int32_t limit : {1, 3}) {
        SCOPED_TRACE(limit);
        THostGate gate(limit, 0ms);
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        std::atomic<int> passes{0};
        std::vector<std::future<void>> threads;
        threads.reserve(8);
        for (int t = 0; t < 8; ++t) {
            threads.push_back(std::async(std::launch::async, [&] {
                for (int i = 0; i < 50; ++i) {
                    // The pass lives until the end of the loop body, after inside has been counted
                    // down, so the next holder cannot be counted on top of this one. The empty
                    // stop token never asks for a stop, so Enter has to return a pass.
                    const auto pass = gate.Enter("www.A.test", {});
                    ASSERT_TRUE(pass.has_value());
                    const int now = ++inside;
                    int seen = most.load();
                    // Raises the maximum without losing a higher one from another thread. If now
                    // is 2 and another thread has just stored 3, the exchange fails and loads 3
                    // into seen, which ends the loop with 3 kept.
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    // Gives the other threads a chance to run while the pass is held; without it
                    // an overlap would be rarer and the check weaker.
                    std::this_thread::yield();
                    --inside;
                    ++passes;
                }
            }));
        }
        for (std::future<void>& thread : threads) {
            ResultWithin(thread);
        }
        // An upper limit only, as the scheduler need not ever bring that many threads inside
        // together.
        EXPECT_LE(most.load(), limit);
        EXPECT_EQ(passes.load(), 8 * 50);
    }
}

TEST(HostGate, HostsAreToldApartByNameInAnyLetterCase) {
    THostGate gate(1, 0ms);
    auto held = gate.Enter("WWW.A.test", {});
    ASSERT_TRUE(held.has_value());
    // Another host is not held up by a full one.
    EXPECT_TRUE(gate.Enter("www.b.test", {}).has_value());

    std::future<bool> same =
        std::async(std::launch::async, [&] { return gate.Enter("www.a.TEST", {}).has_value(); });
    // Here the time-out is the wanted outcome: the one place is taken, so the waiter must still be
    // blocked.
    EXPECT_EQ(same.wait_for(50ms), std::future_status::timeout)
        << "the same host in other letters waits for the pass";
    held.reset();
    EXPECT_TRUE(ResultWithin(same));
}

TEST(HostGate, AStopEndsTheWaitWithoutAPass) {
    THostGate gate(1, 0ms);
    // Held through the whole loop, so the waiters on this gate can end only by a stop.
    const auto held = gate.Enter("www.a.test", {});
    ASSERT_TRUE(held.has_value());
    // The stop comes before the wait, during it, or while the waiter is being made.
    for (const auto lead : {0ms, 1ms, 30ms}) {
        SCOPED_TRACE(lead.count());
        // Declared before the future, whose destructor waits for its task, so the stop source
        // outlives the thread that uses it.
        std::stop_source stop;
        std::future<bool> waiter = std::async(std::launch::async, [&] {
            return gate.Enter("www.a.test", stop.get_token()).has_value();
        });
        std::this_thread::sleep_for(lead);
        stop.request_stop();
        EXPECT_FALSE(ResultWithin(waiter));

        // A wait for the delay ends on a stop too, long before the delay.
        THostGate delayed(1, 10min);
        // This pass is a temporary and is returned at once. The place is free again, and the
        // ten-minute delay alone holds up the next Enter.
        ASSERT_TRUE(delayed.Enter("www.a.test", {}).has_value());
        std::stop_source stopDelay;
        std::future<bool> delayedWaiter = std::async(std::launch::async, [&] {
            return delayed.Enter("www.a.test", stopDelay.get_token()).has_value();
        });
        std::this_thread::sleep_for(lead);
        stopDelay.request_stop();
        EXPECT_FALSE(ResultWithin(delayedWaiter)) << "a delay is waited out, or a stop ends it";
    }
}

TEST(HostGate, TheDelaySpacesTheStartsOfOneHostOnly) {
    constexpr auto kDelay = 40ms;
    // Passes are taken one at a time against a bound of four, so the bound never blocks and the
    // gaps come from the delay.
    THostGate gate(4, kDelay);
    std::vector<std::chrono::steady_clock::time_point> starts;
    for (int i = 0; i < 4; ++i) {
        const auto pass = gate.Enter("www.a.test", {});
        ASSERT_TRUE(pass.has_value());
        starts.push_back(std::chrono::steady_clock::now());
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], kDelay);
    }
    EXPECT_EQ(gate.MaxConnections(), 4);
    // With a bound of zero no request could ever enter. The constructor raises it to 1, and a
    // negative delay to 0.
    EXPECT_EQ(THostGate(0, -5ms).MaxConnections(), 1) << "no bound below one";
    EXPECT_EQ(THostGate(0, -5ms).Delay(), 0ms);
}

TEST(CrawlPoliteness, ReadFromTheHarvestSettings) {
    struct TCase {
        const char* IgnoreRobots;
        const char* MaxHostConnections;
        const char* HostDelayMs;
        const char* RefusePrivateRedirects;
        RCrawlPoliteness Expected;
    };
    // The upper limits are inclusive: 1000 connections and 600000 ms are kept. One more gives the
    // default, 1 or 0, and is not cut down to the limit. RefusePrivateRedirects stays on unless
    // its trimmed text is exactly "0", so "no" and "00" leave it on.
    const TCase cases[] = {
        {"", "", "", "", {}},
        {"1", "5", "250", "0", {true, 5, 250ms, false}},
        {" 1 ", " 1 ", " 0 ", " 0 ", {true, 1, 0ms, false}},
        {"0", "0", "-1", "1", {false, 1, 0ms, true}},
        {"yes", "two", "1s", "no", {false, 1, 0ms, true}},
        {"true", "3x", "100ms", "00", {false, 1, 0ms, true}},
        {"1", "1001", "600001", "", {true, 1, 0ms, true}},
        {"", "1000", "600000", "", {false, 1000, 600000ms, true}},
    };
    for (const TCase& c : cases) {
        const auto setting = [&](std::string_view Key) -> std::string {
            if (Key == "IgnoreRobots") {
                return c.IgnoreRobots;
            }
            if (Key == "MaxHostConnections") {
                return c.MaxHostConnections;
            }
            if (Key == "RefusePrivateRedirects") {
                return c.RefusePrivateRedirects;
            }
            return Key == "HostDelayMs" ? c.HostDelayMs : "";
        };
        EXPECT_EQ(ReadCrawlPoliteness(setting), c.Expected)
            << c.IgnoreRobots << "|" << c.MaxHostConnections << "|" << c.HostDelayMs << "|"
            << c.RefusePrivateRedirects;
    }
    EXPECT_EQ(ReadCrawlPoliteness(nullptr), RCrawlPoliteness{});
}

}  // namespace
}  // namespace mercaro
