// Window messages between worker threads and the screen (or the command line) that shows
// their results. Sending is synchronous: Send returns after the receiver's handler ran, so
// a worker never runs ahead of the receiver and a payload changes owner exactly once.
// When the receiver is gone, Send returns false and the payload is freed with the message.
//
// Senders share the target through std::shared_ptr; the receiver closes it when it goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace mercaro {

// The numbers stay as they are: they live in the application range from 0x8000. Every number
// of the program is declared here, so that no two meanings share one.
enum TMessageId : uint32_t {
    WM_SEARCH_RECORD = 0x8064,
    WM_SEARCH_FINISHED = 0x80C8,
    WM_SEARCH_PAGE_TOTAL = 0x80D2,
    WM_SEARCH_PAGE_DONE = 0x80DC,
    // The search run's plug-in preparation: a status, and its end (search/ut_SearchRun.h).
    WM_SEARCH_ENGINE_FILE_STATUS = 0x80E6,
    WM_SEARCH_ENGINE_FILE_DONE = 0x80F0,
    // What became of one result page, as the engine's health needs it.
    WM_SEARCH_PAGE_OUTCOME = 0x80F4,
    WM_EMAIL_GRID_CELL = 0x812C,
    WM_EMAIL_FINISHED = 0x8190,
    WM_EMAIL_CUSTOMER_COUNT = 0x8191,
    WM_EMAIL_COUNT = 0x8192,
    // `mercaro search`: an interrupt asks the thread that owns the run to stop it.
    WM_STOP_REQUEST = 0x8200,
    // A screen's own worker hands the GUI thread a piece of work (a std::function<void()>).
    WM_SCREEN_WORK = 0x8210,
};

// Base of every payload, so that a message can own a record of any type.
class TMessagePayload {
public:
    virtual ~TMessagePayload() = default;
};

template <class T>
class TMessagePayloadOf final : public TMessagePayload {
public:
    explicit TMessagePayloadOf(std::unique_ptr<T> value) : value_(std::move(value)) {}
    [[nodiscard]] T* Get() const noexcept { return value_.get(); }
    std::unique_ptr<T> Take() noexcept { return std::move(value_); }

private:
    std::unique_ptr<T> value_;
};

// One message: its number, the two integers the receiving handler reads, and an optional
// record that travels with it. Move-only; whoever holds the message owns the payload.
struct TMessage {
    TMessageId Msg{};
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::unique_ptr<TMessagePayload> Payload;

    TMessage() = default;
    explicit TMessage(TMessageId msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0)
        : Msg(msg), WParam(wParam), LParam(lParam) {}
    template <class T>
    TMessage(TMessageId msg, std::unique_ptr<T> payload, std::intptr_t wParam = 0,
             std::intptr_t lParam = 0)
        : Msg(msg),
          WParam(wParam),
          LParam(lParam),
          Payload(payload ? std::make_unique<TMessagePayloadOf<T>>(std::move(payload)) : nullptr) {}

    TMessage(TMessage&&) noexcept = default;
    TMessage& operator=(TMessage&&) noexcept = default;
    TMessage(const TMessage&) = delete;
    TMessage& operator=(const TMessage&) = delete;

    // The payload when it is a T, else nullptr; the message keeps it.
    template <class T>
    [[nodiscard]] T* PayloadAs() const noexcept {
        auto* holder = dynamic_cast<TMessagePayloadOf<T>*>(Payload.get());
        return holder ? holder->Get() : nullptr;
    }
    // The payload when it is a T, handed over to the caller; else nullptr and the message
    // keeps whatever it holds.
    template <class T>
    std::unique_ptr<T> TakePayload() noexcept {
        auto* holder = dynamic_cast<TMessagePayloadOf<T>*>(Payload.get());
        if (holder == nullptr) {
            return nullptr;
        }
        auto value = holder->Take();
        Payload.reset();
        return value;
    }
};

// A message with a record made on the heap from a value.
template <class T>
TMessage MakeMessage(TMessageId msg, T&& payload, std::intptr_t wParam = 0,
                     std::intptr_t lParam = 0) {
    using V = std::remove_cvref_t<T>;
    return TMessage(msg, std::make_unique<V>(std::forward<T>(payload)), wParam, lParam);
}

// The receiver of a message. A handler may take the payload out of the message; what it
// leaves is freed when the handler returns.
using TMessageHandler = std::function<void(TMessage&)>;

class TMessageTarget {
public:
    virtual ~TMessageTarget() = default;
    // Delivers the message and returns after the receiver's handler has run (true). Returns
    // false, freeing the message, when the receiver is gone or goes before handling it.
    // Safe to call from any thread.
    virtual bool Send(TMessage msg) = 0;
};

// Runs the handler on the sending thread, one message at a time. For receivers that do
// not need a thread of their own (tests, counters). A handler may send again to the same
// target from inside itself and may close it.
class TCallbackMessageTarget final : public TMessageTarget {
public:
    explicit TCallbackMessageTarget(TMessageHandler handler);
    bool Send(TMessage msg) override;
    // Later sends fail. Waits for a handler running on another thread to finish.
    void Close();
    [[nodiscard]] bool IsClosed() const;

private:
    TMessageHandler handler_;
    mutable std::recursive_mutex mutex_;
    bool closed_ = false;
};

// Hands each message to the thread that created the target (its receiving thread), which
// runs the handlers in ProcessMessages; the sender waits until its message was handled.
// A send from the receiving thread itself runs the handler at once, as a synchronous send
// to one's own window does. The command line's and the tests' counterpart of the screens.
class TQueueMessageTarget final : public TMessageTarget {
public:
    using TClock = std::chrono::steady_clock;

    explicit TQueueMessageTarget(TMessageHandler handler);
    // Closes the target. Senders must not hold it past this point: share it through
    // std::shared_ptr so that the last sender keeps it alive.
    ~TQueueMessageTarget() override;
    TQueueMessageTarget(const TQueueMessageTarget&) = delete;
    TQueueMessageTarget& operator=(const TQueueMessageTarget&) = delete;

    bool Send(TMessage msg) override;

    // On the receiving thread: handles messages as they arrive until Until() is true, the
    // deadline passes or the target is closed. Until is checked on entry and after every
    // handled message. Returns the last value of Until (true with no predicate only when
    // the target was closed). An exception from a handler releases its sender (whose Send
    // returns true: the handler ran) and leaves this function.
    bool ProcessMessages(const std::function<bool()>& Until, TClock::time_point Deadline);
    bool ProcessMessagesFor(const std::function<bool()>& Until, TClock::duration Timeout) {
        return ProcessMessages(Until, TClock::now() + Timeout);
    }
    // Handles the messages already waiting, without waiting for more; returns their number.
    size_t ProcessPendingMessages();

    // Further sends fail; senders still waiting in the queue are released with false and
    // their payloads freed. Callable from any thread, also from inside a handler.
    void Close();
    [[nodiscard]] bool IsClosed() const;
    // Messages whose senders are waiting for the receiving thread.
    [[nodiscard]] size_t PendingCount() const;

private:
    struct TPending;

    bool IsReceivingThread() const { return std::this_thread::get_id() == receiver_; }
    void HandleOne(std::unique_lock<std::mutex>& lock);

    TMessageHandler handler_;
    const std::thread::id receiver_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TPending*> queue_;
    bool closed_ = false;
};

}  // namespace mercaro
