#include "core/ut_MessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ut_DataType.h"
#include "tests/support/bounded_wait.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::ResultWithin;

// A payload that counts its live instances, so that a leak or a double free shows.
struct TCounted {
    static inline std::atomic<int> Alive{0};
    int Value = 0;
    explicit TCounted(int value) : Value(value) { ++Alive; }
    TCounted(const TCounted& other) : Value(other.Value) { ++Alive; }
    ~TCounted() { --Alive; }
};

class MessageTargetTest : public ::testing::Test {
protected:
    void SetUp() override { TCounted::Alive = 0; }
    void TearDown() override { EXPECT_EQ(TCounted::Alive.load(), 0) << "payload leaked"; }
};

// Waits (bounded) until the target holds the given number of waiting senders.
bool WaitForPending(const TQueueMessageTarget& target, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (target.PendingCount() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST_F(MessageTargetTest, PayloadTravelsAndChangesOwnerOnce) {
    TMessage msg = MakeMessage(WM_SEARCH_RECORD, TCounted(7), 1, 2);
    EXPECT_EQ(msg.Msg, WM_SEARCH_RECORD);
    EXPECT_EQ(msg.WParam, 1);
    EXPECT_EQ(msg.LParam, 2);
    EXPECT_EQ(TCounted::Alive.load(), 1);
    EXPECT_EQ(msg.PayloadAs<RCustomerRecord>(), nullptr);
    EXPECT_EQ(msg.TakePayload<RCustomerRecord>(), nullptr);
    ASSERT_NE(msg.PayloadAs<TCounted>(), nullptr) << "a wrong-typed take must leave the payload";

    std::unique_ptr<TCounted> taken = msg.TakePayload<TCounted>();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Value, 7);
    EXPECT_EQ(msg.Payload, nullptr);
    EXPECT_EQ(msg.TakePayload<TCounted>(), nullptr);
    taken.reset();
    EXPECT_EQ(TCounted::Alive.load(), 0);

    const TMessage empty(WM_EMAIL_FINISHED, std::unique_ptr<TCounted>());
    EXPECT_EQ(empty.Payload, nullptr);
}

TEST_F(MessageTargetTest, QueueSendReturnsOnlyAfterTheReceiverHandledIt) {
    constexpr int kCount = 50;
    std::vector<int> seen;  // touched by the receiving thread only
    TQueueMessageTarget target(
        [&](TMessage& msg) { seen.push_back(msg.TakePayload<TCounted>()->Value); });
    std::atomic<int> sent{0};
    std::vector<int> handledWhenSendReturned;
    std::future<void> sender = std::async(std::launch::async, [&] {
        for (int i = 0; i < kCount; ++i) {
            EXPECT_TRUE(target.Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(i))));
            ++sent;
        }
    });
    const bool done = target.ProcessMessagesFor([&] { return seen.size() == kCount; }, 30s);
    ResultWithin(sender);
    ASSERT_TRUE(done);
    EXPECT_EQ(sent.load(), kCount);
    std::vector<int> inOrder(kCount);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(seen, inOrder);
}

TEST_F(MessageTargetTest, QueueSenderWaitsWhileTheReceiverIsBusyElsewhere) {
    std::atomic<bool> handled{false};
    TQueueMessageTarget target([&](TMessage&) { handled = true; });
    std::atomic<bool> returned{false};
    std::future<void> sender = std::async(std::launch::async, [&] {
        EXPECT_TRUE(target.Send(TMessage(WM_SEARCH_PAGE_DONE, 0, 3)));
        EXPECT_TRUE(handled.load()) << "Send returned before the handler ran";
        returned = true;
    });
    EXPECT_TRUE(WaitForPending(target, 1));
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(target.ProcessPendingMessages(), 1u);
    ResultWithin(sender);
    EXPECT_TRUE(returned.load());
}

TEST_F(MessageTargetTest, CloseReleasesWaitingSendersAndFreesTheirPayloads) {
    TQueueMessageTarget target([](TMessage&) { ADD_FAILURE() << "nothing may be handled"; });
    constexpr int kSenders = 3;
    std::vector<std::future<void>> senders;
    senders.reserve(kSenders);
    std::atomic<int> failed{0};
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::async(std::launch::async, [&, i] {
            if (!target.Send(TMessage(WM_SEARCH_RECORD, std::make_unique<TCounted>(i)))) {
                ++failed;
            }
        }));
    }
    EXPECT_TRUE(WaitForPending(target, kSenders));
    EXPECT_EQ(TCounted::Alive.load(), kSenders);
    target.Close();
    for (std::future<void>& sender : senders) {
        ResultWithin(sender);
    }
    EXPECT_EQ(failed.load(), kSenders);
    EXPECT_EQ(TCounted::Alive.load(), 0);

    // Once closed, from any thread, the message is refused and its payload freed.
    EXPECT_FALSE(target.Send(MakeMessage(WM_SEARCH_RECORD, TCounted(9))));
    std::future<bool> late = std::async(
        std::launch::async, [&] { return target.Send(MakeMessage(WM_EMAIL_COUNT, TCounted(9))); });
    EXPECT_FALSE(ResultWithin(late));
    EXPECT_EQ(TCounted::Alive.load(), 0);
    EXPECT_TRUE(target.ProcessMessagesFor(nullptr, 1s)) << "a closed target ends the loop";
}

TEST_F(MessageTargetTest, HandlerMayCloseItsOwnTarget) {
    int handled = 0;
    TQueueMessageTarget* self = nullptr;
    TQueueMessageTarget target([&](TMessage& msg) {
        ++handled;
        if (msg.Msg == WM_SEARCH_FINISHED) {
            self->Close();  // the receiver goes away on the finished message
        }
    });
    self = &target;
    std::future<void> sender = std::async(std::launch::async, [&] {
        EXPECT_TRUE(target.Send(TMessage(WM_SEARCH_PAGE_TOTAL, 0, 4)));
        EXPECT_TRUE(target.Send(TMessage(WM_SEARCH_FINISHED)));
        EXPECT_FALSE(target.Send(MakeMessage(WM_SEARCH_RECORD, TCounted(1))));
    });
    EXPECT_TRUE(target.ProcessMessagesFor(nullptr, 30s)) << "closing ends the loop";
    ResultWithin(sender);
    EXPECT_EQ(handled, 2);
}

TEST_F(MessageTargetTest, SendFromTheReceivingThreadRunsAtOnce) {
    int handled = 0;
    TQueueMessageTarget target([&](TMessage& msg) { handled += static_cast<int>(msg.LParam); });
    // Would wait forever if it were queued for the thread that is sending.
    EXPECT_TRUE(target.Send(TMessage(WM_SEARCH_PAGE_TOTAL, 0, 5)));
    EXPECT_EQ(handled, 5);
    EXPECT_EQ(target.PendingCount(), 0u);
    target.Close();
    EXPECT_FALSE(target.Send(TMessage(WM_SEARCH_PAGE_TOTAL, 0, 5)));
    EXPECT_EQ(handled, 5);
}

TEST_F(MessageTargetTest, ProcessMessagesGivesUpAtTheDeadline) {
    TQueueMessageTarget target([](TMessage&) {});
    EXPECT_FALSE(target.ProcessMessagesFor([] { return false; }, 50ms));
    EXPECT_FALSE(target.ProcessMessagesFor(nullptr, 10ms));
    EXPECT_TRUE(target.ProcessMessagesFor([] { return true; }, 1h))
        << "a predicate already true returns without waiting";
}

TEST_F(MessageTargetTest, HandlerExceptionReleasesTheSenderAndReachesTheReceiver) {
    TQueueMessageTarget target([](TMessage& msg) {
        if (msg.Msg == WM_EMAIL_COUNT) {
            throw std::runtime_error("handler failed");
        }
    });
    bool sendResult = false;
    std::future<void> sender = std::async(std::launch::async, [&] {
        sendResult = target.Send(MakeMessage(WM_EMAIL_COUNT, TCounted(1)));
    });
    EXPECT_TRUE(WaitForPending(target, 1));
    EXPECT_THROW(target.ProcessMessagesFor(nullptr, 10s), std::runtime_error);
    ResultWithin(sender);
    EXPECT_TRUE(sendResult);
    EXPECT_EQ(TCounted::Alive.load(), 0);
}

TEST_F(MessageTargetTest, CallbackTargetSerialisesHandlersAcrossThreads) {
    long long total = 0;  // unguarded on purpose: the target's lock must protect it
    int inside = 0;
    TCallbackMessageTarget target([&](TMessage& msg) {
        EXPECT_EQ(++inside, 1) << "two handlers ran at once";
        total += msg.LParam;
        --inside;
    });
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::future<void>> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::async(std::launch::async, [&] {
            for (int i = 1; i <= kPerThread; ++i) {
                EXPECT_TRUE(target.Send(TMessage(WM_EMAIL_COUNT, 0, i)));
            }
        }));
    }
    for (std::future<void>& thread : threads) {
        ResultWithin(thread);
    }
    EXPECT_EQ(total, static_cast<long long>(kThreads) * kPerThread * (kPerThread + 1) / 2);
}

TEST_F(MessageTargetTest, CallbackTargetAllowsReentryAndCloseFromTheHandler) {
    std::vector<TMessageId> order;
    TCallbackMessageTarget* self = nullptr;
    TCallbackMessageTarget target([&](TMessage& msg) {
        order.push_back(msg.Msg);
        if (msg.Msg == WM_EMAIL_GRID_CELL) {
            EXPECT_TRUE(self->Send(TMessage(WM_EMAIL_COUNT)));
        } else if (msg.Msg == WM_EMAIL_FINISHED) {
            self->Close();
        }
    });
    self = &target;
    EXPECT_TRUE(target.Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(1))));
    EXPECT_TRUE(target.Send(TMessage(WM_EMAIL_FINISHED)));
    EXPECT_TRUE(target.IsClosed());
    EXPECT_FALSE(target.Send(MakeMessage(WM_EMAIL_GRID_CELL, TCounted(2))));
    EXPECT_EQ(order,
              (std::vector<TMessageId>{WM_EMAIL_GRID_CELL, WM_EMAIL_COUNT, WM_EMAIL_FINISHED}));
}

}  // namespace
}  // namespace mercaro
