// Ctrl-C (SIGINT) and a termination request (SIGTERM) during a long command: the command
// stops its work the way Stop does on a screen and still writes what it found. A second
// interrupt ends the program at once.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

namespace mercaro::app {

class TInterruptWatch {
public:
    // Blocks the two signals in the calling thread, and so in every thread it starts later,
    // and hands them to a watcher thread that calls OnInterrupt (from that thread).
    explicit TInterruptWatch(std::function<void()> OnInterrupt);
    // Ends the watcher and unblocks the signals.
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

    [[nodiscard]] bool Interrupted() const { return interrupted_; }

private:
    void Watch();

    std::function<void()> onInterrupt_;
    sigset_t oldMask_{};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> ending_{false};
    std::thread watcher_;
};

// The exit status of a command that was interrupted, as a shell reports it.
inline constexpr int kInterruptedExitCode = 130;

}  // namespace mercaro::app
