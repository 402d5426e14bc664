// The GUI's message target: a worker's send runs its handler on the GUI thread and returns
// after it; closing the target or losing the screen releases every waiting sender, so the GUI
// thread may then wait for the workers without a deadlock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "shell/ut_QtMessageTarget.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/bounded_wait.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::GuiTest;
using testing::ResultWithin;

// A payload that counts its live instances, so that a leak or a double free shows.
struct TCounted {
    static inline std::atomic<int> Alive{0};
    int Value = 0;
    explicit TCounted(int value) : Value(value) { ++Alive; }
    TCounted(const TCounted& other) : Value(other.Value) { ++Alive; }
    ~TCounted() { --Alive; }
};

class QtMessageTargetTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        TCounted::Alive = 0;
    }
    void TearDown() override {
        EXPECT_EQ(TCounted::Alive.load(), 0) << "payload leaked";
        GuiTest::TearDown();
    }

    // Waits (bounded) until the target holds the given number of waiting senders, without
    // running the event loop: the senders stay blocked.
    static bool WaitForPending(const TQtMessageTarget& target, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (target.PendingCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_F(QtMessageTargetTest, WorkerSendRunsTheHandlerOnTheGuiThreadAndWaitsForIt) {
    QObject context;
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<int> seen;  // GUI thread only
    bool onGuiThread = true;
    auto target = std::make_shared<TQtMessageTarget>(&context, [&](TMessage& msg) {
        onGuiThread = onGuiThread && std::this_thread::get_id() == gui;
        seen.push_back(msg.TakePayload<TCounted>()->Value);
    });

    constexpr int kSenders = 4;
    constexpr int kEach = 100;
    std::atomic<int> done{0};
    std::atomic<bool> allTrue{true};
    std::vector<std::jthread> senders;
    senders.reserve(kSenders);
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                allTrue = allTrue &&
                          target->Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(s * 1000 + i)));
            }
            ++done;
        });
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return done == kSenders; }));
    senders.clear();

    EXPECT_TRUE(allTrue);
    EXPECT_TRUE(onGuiThread);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kSenders * kEach));
    // Each sender's messages arrive in the order it sent them.
    for (int s = 0; s < kSenders; ++s) {
        int last = -1;
        for (const int v : seen) {
            if (v / 1000 == s) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
        }
        EXPECT_EQ(last, kEach - 1);
    }
}

TEST_F(QtMessageTargetTest, SendReturnsOnlyAfterTheHandlerRan) {
    QObject context;
    int handled = 0;  // written on the GUI thread, read by the sender after Send
    auto target = std::make_shared<TQtMessageTarget>(&context, [&](TMessage&) { ++handled; });
    std::atomic<bool> sawHandled{false};
    std::future<void> sender = std::async(std::launch::async, [&] {
        target->Send(TMessage(WM_EMAIL_COUNT));
        sawHandled = handled == 1;
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return handled == 1; }));
    ResultWithin(sender);
    EXPECT_TRUE(sawHandled);
}

TEST_F(QtMessageTargetTest, GuiThreadSendRunsAtOnceAndClosedTargetRefuses) {
    QObject context;
    int handled = 0;
    TQtMessageTarget target(&context, [&](TMessage&) { ++handled; });
    EXPECT_TRUE(target.Send(TMessage(WM_EMAIL_COUNT)));
    EXPECT_EQ(handled, 1);
    target.Close();
    EXPECT_TRUE(target.IsClosed());
    EXPECT_FALSE(target.Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(1))));
    EXPECT_EQ(handled, 1);
}

// The GUI thread closes the target, then waits for the worker: the worker's send must come
// back (false, payload freed) although the GUI thread never runs its event loop.
TEST_F(QtMessageTargetTest, ClosingReleasesWaitingSendersSoTheGuiMayWaitForThem) {
    QObject context;
    int handled = 0;
    auto target = std::make_shared<TQtMessageTarget>(&context, [&](TMessage&) { ++handled; });
    std::atomic<int> refused{0};
    std::vector<std::jthread> senders;
    senders.reserve(3);
    for (int i = 0; i < 3; ++i) {
        senders.emplace_back([&, i] {
            if (!target->Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(i)))) {
                ++refused;
            }
            // Later sends fail at once.
            if (!target->Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(i)))) {
                ++refused;
            }
        });
    }
    ASSERT_TRUE(WaitForPending(*target, 3));
    target->Close();
    senders.clear();  // joins
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(handled, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0) << "a dropped message must not run later";
}

TEST_F(QtMessageTargetTest, LosingTheContextReleasesSendersAndRefusesLaterOnes) {
    auto context = std::make_unique<QObject>();
    int handled = 0;
    auto target = std::make_shared<TQtMessageTarget>(context.get(), [&](TMessage&) { ++handled; });
    std::atomic<bool> result{true};
    std::future<void> sender = std::async(std::launch::async, [&] {
        result = target->Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(1)));
    });
    EXPECT_TRUE(WaitForPending(*target, 1));
    context.reset();
    ResultWithin(sender);
    EXPECT_FALSE(result);
    EXPECT_TRUE(target->IsClosed());
    EXPECT_FALSE(target->Send(TMessage(WM_EMAIL_COUNT)));
    EXPECT_EQ(handled, 0);
}

// A handler that waits in a nested event loop (a message box) lets the other senders'
// messages through, as a modal box on the GUI thread does.
TEST_F(QtMessageTargetTest, AHandlerInANestedLoopLetsOtherMessagesThrough) {
    QObject context;
    std::vector<int> order;
    QEventLoop* nested = nullptr;
    std::atomic<bool> inNestedLoop{false};
    auto target = std::make_shared<TQtMessageTarget>(&context, [&](TMessage& msg) {
        const int value = msg.PayloadAs<TCounted>()->Value;
        order.push_back(value);
        if (value == 1) {
            QEventLoop loop;
            nested = &loop;
            inNestedLoop = true;
            loop.exec();
            nested = nullptr;
            order.push_back(-1);
        } else if (nested != nullptr) {
            nested->quit();
        }
    });
    std::future<void> first = std::async(
        std::launch::async, [&] { target->Send(MakeMessage(WM_EMAIL_FINISHED, TCounted(1))); });
    std::future<void> second = std::async(std::launch::async, [&] {
        const auto deadline = std::chrono::steady_clock::now() + testing::kThreadBound;
        while (!inNestedLoop && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        target->Send(MakeMessage(WM_EMAIL_COUNT, TCounted(2)));
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return order.size() == 3; }));
    ResultWithin(first);
    ResultWithin(second);
    EXPECT_EQ(order, (std::vector<int>{1, 2, -1}));
}

TEST_F(QtMessageTargetTest, DestroyingTheTargetFirstStillFreesEverything) {
    auto context = std::make_unique<QObject>();
    {
        TQtMessageTarget target(context.get(), [](TMessage&) {});
    }
    FlushDeferredDeletes();
    EXPECT_TRUE(context->children().isEmpty()) << "the target's helper object stays behind";
}

}  // namespace
}  // namespace mercaro
