#include "core/ut_MessageTarget.h"

#include <exception>

namespace mercaro {

TCallbackMessageTarget::TCallbackMessageTarget(TMessageHandler handler)
    : handler_(std::move(handler)) {}

bool TCallbackMessageTarget::Send(TMessage msg) {
    std::lock_guard lock(mutex_);
    if (closed_ || !handler_) {
        return false;
    }
    handler_(msg);
    return true;
}

void TCallbackMessageTarget::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool TCallbackMessageTarget::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// A message waiting for the receiver. It lives on the sender's stack: the sender does not
// return before the receiver has marked it handled or the target released it.
struct TQueueMessageTarget::TPending {
    enum class TState { Queued, Handled, Dropped };

    explicit TPending(TMessage msg) : Message(std::move(msg)) {}

    TMessage Message;
    TState State = TState::Queued;
    std::condition_variable Done;
};

TQueueMessageTarget::TQueueMessageTarget(TMessageHandler handler)
    : handler_(std::move(handler)), receiver_(std::this_thread::get_id()) {}

TQueueMessageTarget::~TQueueMessageTarget() {
    Close();
}

bool TQueueMessageTarget::Send(TMessage msg) {
    if (IsReceivingThread()) {
        if (IsClosed() || !handler_) {
            return false;
        }
        handler_(msg);
        return true;
    }
    TPending pending(std::move(msg));
    std::unique_lock lock(mutex_);
    if (closed_) {
        return false;
    }
    queue_.push_back(&pending);
    arrived_.notify_one();
    pending.Done.wait(lock, [&] { return pending.State != TPending::TState::Queued; });
    return pending.State == TPending::TState::Handled;
}

// Called with the lock held and a message at the front; returns with the lock held.
void TQueueMessageTarget::HandleOne(std::unique_lock<std::mutex>& lock) {
    TPending* pending = queue_.front();
    queue_.pop_front();
    TMessage msg = std::move(pending->Message);
    lock.unlock();

    std::exception_ptr failure;
    try {
        if (handler_) {
            handler_(msg);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The payload goes before the sender is released, so that nothing it owns outlives
    // the send on the receiving side.
    msg = TMessage();

    lock.lock();
    pending->State = TPending::TState::Handled;
    // Notified under the lock: the sender cannot return and destroy the condition
    // variable before this call is over.
    pending->Done.notify_one();
    if (failure) {
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

bool TQueueMessageTarget::ProcessMessages(const std::function<bool()>& Until,
                                          TClock::time_point Deadline) {
    auto done = [&] { return Until ? Until() : false; };
    if (done()) {
        return true;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool ready =
            arrived_.wait_until(lock, Deadline, [&] { return closed_ || !queue_.empty(); });
        if (!ready || queue_.empty()) {
            const bool closed = closed_;
            lock.unlock();
            return Until ? Until() : closed;
        }
        HandleOne(lock);
        lock.unlock();
        if (done()) {
            return true;
        }
        lock.lock();
    }
}

size_t TQueueMessageTarget::ProcessPendingMessages() {
    std::unique_lock lock(mutex_);
    const size_t waiting = queue_.size();
    size_t handled = 0;
    // Only the messages already there: a sender that keeps sending cannot hold us here.
    while (handled < waiting && !queue_.empty()) {
        HandleOne(lock);
        ++handled;
    }
    return handled;
}

void TQueueMessageTarget::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (TPending* pending : queue_) {
        pending->Message = TMessage();
        pending->State = TPending::TState::Dropped;
        pending->Done.notify_one();
    }
    queue_.clear();
    arrived_.notify_all();
}

bool TQueueMessageTarget::IsClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

size_t TQueueMessageTarget::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace mercaro
