// The message target of a screen: a worker's Send runs the screen's handler on the GUI
// thread and returns once it ran, as a synchronous window message does. The senders wait on
// the target's own lock, never inside Qt, so the GUI thread can always release them: closing
// the target (or destroying the screen it belongs to) fails every send that is waiting or
// still to come, and frees its payload. The GUI thread therefore closes a harvest's target
// before it waits for that harvest's threads, and nothing can deadlock.
#pragma once

#include <QObject>

#include <memory>

#include "core/ut_MessageTarget.h"

namespace mercaro {

class TQtMessageTarget final : public TMessageTarget {
public:
    // Handler runs on the thread of Context (the GUI thread). The target closes itself when
    // Context is destroyed. Create it on that thread.
    TQtMessageTarget(QObject* Context, TMessageHandler Handler);
    ~TQtMessageTarget() override;
    TQtMessageTarget(const TQtMessageTarget&) = delete;
    TQtMessageTarget& operator=(const TQtMessageTarget&) = delete;

    // From the GUI thread the handler runs at once; from any other thread the message waits
    // for the GUI thread's event loop and Send returns after its handler ran.
    bool Send(TMessage Msg) override;

    // Later sends fail; waiting senders are released with false and their payloads freed. A
    // handler already running finishes first. Callable from any thread, also from a handler.
    void Close();
    [[nodiscard]] bool IsClosed() const;
    // Messages whose senders wait for the GUI thread.
    [[nodiscard]] size_t PendingCount() const;

    struct TState;

private:
    std::shared_ptr<TState> state_;
};

}  // namespace mercaro
