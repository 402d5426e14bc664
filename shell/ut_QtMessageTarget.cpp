#include "shell/ut_QtMessageTarget.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mercaro {

namespace {

struct TPending {
    enum class TStatus { Queued, Done, Dropped };
    TMessage Msg;
    TStatus Status = TStatus::Queued;
};

}  // namespace

class TMessagePump;

struct TQtMessageTarget::TState {
    TMessageHandler Handler;
    std::thread::id Receiver;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<TPending*> Queue;
    bool Closed = false;
    bool WakePosted = false;
    // Guarded by Mutex; the pump clears it as it goes.
    TMessagePump* Pump = nullptr;

    void Close() {
        const std::lock_guard lock(Mutex);
        Closed = true;
        for (TPending* pending : Queue) {
            pending->Status = TPending::TStatus::Dropped;
        }
        Queue.clear();
        Changed.notify_all();
    }

    // On the receiving thread: runs the handlers of the waiting messages in arrival order.
    // A handler that enters an event loop (a message box) lets later messages run inside it.
    void Drain() {
        std::unique_lock lock(Mutex);
        WakePosted = false;
        while (!Queue.empty() && !Closed) {
            TPending* pending = Queue.front();
            Queue.pop_front();
            lock.unlock();
            try {
                Handler(pending->Msg);
            } catch (...) {
                // A handler's failure ends that message only; its sender goes on.
            }
            lock.lock();
            pending->Status = TPending::TStatus::Done;
            Changed.notify_all();
        }
    }
};

// Lives on the receiving thread as a child of the context; the senders wake it through the
// event loop. Invoked by name, so that no object built on a sender's thread is used here.
class TMessagePump final : public QObject {
    Q_OBJECT
public:
    TMessagePump(QObject* Context, std::shared_ptr<TQtMessageTarget::TState> State)
        : QObject(Context), state_(std::move(State)) {
        const std::lock_guard lock(state_->Mutex);
        state_->Pump = this;
    }
    ~TMessagePump() override {
        {
            const std::lock_guard lock(state_->Mutex);
            state_->Pump = nullptr;
        }
        state_->Close();
    }

    Q_INVOKABLE void Drain() { state_->Drain(); }

private:
    std::shared_ptr<TQtMessageTarget::TState> state_;
};

TQtMessageTarget::TQtMessageTarget(QObject* Context, TMessageHandler Handler)
    : state_(std::make_shared<TState>()) {
    state_->Handler = std::move(Handler);
    state_->Receiver = std::this_thread::get_id();
    if (Context == nullptr) {
        state_->Closed = true;
        return;
    }
    new TMessagePump(Context, state_);
}

TQtMessageTarget::~TQtMessageTarget() {
    Close();
    const std::lock_guard lock(state_->Mutex);
    if (state_->Pump != nullptr) {
        // Safe from any thread: the pump goes on its own thread.
        state_->Pump->deleteLater();
    }
}

bool TQtMessageTarget::Send(TMessage Msg) {
    if (std::this_thread::get_id() == state_->Receiver) {
        {
            const std::lock_guard lock(state_->Mutex);
            if (state_->Closed) {
                return false;
            }
        }
        state_->Handler(Msg);
        return true;
    }

    TPending pending{std::move(Msg)};
    std::unique_lock lock(state_->Mutex);
    if (state_->Closed || state_->Pump == nullptr) {
        return false;
    }
    state_->Queue.push_back(&pending);
    if (!state_->WakePosted) {
        state_->WakePosted = true;
        QMetaObject::invokeMethod(state_->Pump, "Drain", Qt::QueuedConnection);
    }
    state_->Changed.wait(lock, [&] { return pending.Status != TPending::TStatus::Queued; });
    return pending.Status == TPending::TStatus::Done;
}

void TQtMessageTarget::Close() {
    state_->Close();
}

bool TQtMessageTarget::IsClosed() const {
    const std::lock_guard lock(state_->Mutex);
    return state_->Closed;
}

size_t TQtMessageTarget::PendingCount() const {
    const std::lock_guard lock(state_->Mutex);
    return state_->Queue.size();
}

}  // namespace mercaro

#include "ut_QtMessageTarget.moc"
