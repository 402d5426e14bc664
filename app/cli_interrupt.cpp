#include "app/cli_interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace mercaro::app {

namespace {

// SIGUSR1 only wakes the watcher when it is to end.
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

TInterruptWatch::TInterruptWatch(std::function<void()> OnInterrupt)
    : onInterrupt_(std::move(OnInterrupt)) {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    watcher_ = std::thread([this] { Watch(); });
}

TInterruptWatch::~TInterruptWatch() {
    ending_ = true;
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
    // A SIGUSR1 of the program's own that came meanwhile is consumed, not delivered.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGUSR1) == 1) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        int ignored = 0;
        sigwait(&usr1, &ignored);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void TInterruptWatch::Watch() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            return;
        }
        if (signal == SIGUSR1) {
            if (ending_) {
                return;
            }
            continue;
        }
        if (interrupted_.exchange(true)) {
            // The second interrupt: the user does not want to wait for the stop.
            static constexpr char kMessage[] = "\ninterrupted again: quitting\n";
            [[maybe_unused]] const ssize_t written =
                ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            ::_exit(kInterruptedExitCode);
        }
        std::fputs("\ninterrupted: stopping, what was found is kept (interrupt again to quit)\n",
                   stderr);
        onInterrupt_();
    }
}

}  // namespace mercaro::app
