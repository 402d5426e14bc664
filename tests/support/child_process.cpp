/*
 * Starts a program with posix_spawn, its standard streams tied to files, and follows it to its
 * end. pid_ is positive while the program still has to be reaped; Reap clears it and keeps the
 * result in exit_, and the waiting methods all go through Reap. Output is read back from the
 * files, so it can be had before and after the end. The free functions build an environment and
 * wrap start, wait and collection into one call.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "tests/support/scratch_dir.h"

extern char** environ;

namespace mercaro::testing {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The pointers lead into Strings, which must stay alive and unchanged while the result is in use.
// The null at the end is how posix_spawn finds the end of argv and envp.
std::vector<char*> CStrings(std::vector<std::string>& Strings) {
    std::vector<char*> out;
    out.reserve(Strings.size() + 1);
    for (std::string& s : Strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// The spawn's file actions and attributes, destroyed on every way out.
class TSpawnSetup {
public:
    TSpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    // A copy would destroy the same actions and attributes twice.
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawn_file_actions_t* Actions() { return &actions_; }
    posix_spawnattr_t* Attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// An exit with 3 gives 3, an end by SIGKILL gives -9. Status must be that of an ended program.
int ExitCode(int Status) {
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -WTERMSIG(Status);
}

}  // namespace

// Each prefix is compared with the whole "NAME=VALUE" text: "PATH=" drops that one variable,
// "PATH" also drops "PATHEXT=x". Add is appended without a look for duplicates, so a variable to
// be replaced has to be named in Drop too.
std::vector<std::string> InheritedEnvironment(const std::vector<std::string_view>& Drop,
                                              const std::vector<std::string>& Add) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool dropped = false;
        for (const std::string_view prefix : Drop) {
            dropped = dropped || text.starts_with(prefix);
        }
        if (!dropped) {
            env.emplace_back(text);
        }
    }
    env.insert(env.end(), Add.begin(), Add.end());
    return env;
}

TChildProcess::TChildProcess(RChildStart Start) : start_(std::move(Start)) {
    if (start_.Argv.empty()) {
        throw std::runtime_error("no program to start");
    }
    TSpawnSetup setup;
    const int output = O_WRONLY | O_CREAT | (start_.AppendOutput ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(setup.Actions(), 0, start_.Stdin.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(setup.Actions(), 1, start_.Stdout.c_str(), output, 0644);
    if (start_.Stderr.empty()) {
        // Runs after descriptor 1 is opened, as the actions run in order. Both streams then share
        // one file offset and do not overwrite each other.
        posix_spawn_file_actions_adddup2(setup.Actions(), 1, 2);
    } else {
        posix_spawn_file_actions_addopen(setup.Actions(), 2, start_.Stderr.c_str(), output, 0644);
    }
    if (start_.OwnSession) {
        posix_spawnattr_setflags(setup.Attributes(), POSIX_SPAWN_SETSID);
    }
    // CStrings needs strings it can point into as char*; the copies leave start_ as it was given.
    std::vector<std::string> args = start_.Argv;
    std::vector<std::string> env = start_.Env;
    const std::vector<char*> argv = CStrings(args);
    const std::vector<char*> envp = CStrings(env);
    // "python3" is looked up in PATH, "./tool" is taken as a path.
    const bool searched = start_.Argv.front().find('/') == std::string::npos;
    if ((searched ? posix_spawnp : posix_spawn)(&pid_, argv[0], setup.Actions(), setup.Attributes(),
                                                argv.data(), envp.data()) != 0) {
        pid_ = 0;
        throw std::runtime_error("cannot start " + start_.Argv.front());
    }
    // Even a program that has ended by now keeps its pid until it is reaped, so the descriptor
    // cannot belong to a stranger. On failure it is -1 and Reap sleeps in short steps instead.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

TChildProcess::~TChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait needs no time limit; it is repeated when a signal
        // interrupts it.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (pidFd_ >= 0) {
        ::close(pidFd_);
    }
}

void TChildProcess::Signal(int Sig) const {
    // kill with pid 0 would signal the whole process group of the test.
    if (pid_ > 0) {
        ::kill(pid_, Sig);
    }
}

bool TChildProcess::Reap(milliseconds Timeout) {
    const auto end = steady_clock::now() + Timeout;
    while (pid_ > 0) {
        int status = 0;
        // Asked before the clock is looked at, so a Timeout of zero still collects a program that
        // has ended.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the number may go to another process, so it must not be signalled
            // again.
            pid_ = 0;
            exit_ = ExitCode(status);
            return true;
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give up early.
        const auto left = std::chrono::ceil<milliseconds>(end - steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (pidFd_ >= 0) {
            // Wakes the moment the program ends; EINTR only loops again.
            pollfd ended{pidFd_, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, milliseconds(10)));
        }
    }
    // Reached when an earlier call has already reaped the program.
    return exit_.has_value();
}

std::optional<int> TChildProcess::Wait(milliseconds Timeout) {
    Reap(Timeout);
    return exit_;
}

std::string TChildProcess::Out() const {
    return ReadFileBytes(start_.Stdout);
}

// With one file for both streams this gives the same mixed text as Out.
std::string TChildProcess::Err() const {
    return ReadFileBytes(start_.Stderr.empty() ? start_.Stdout : start_.Stderr);
}

// Reads the whole file again on each pass. With AppendOutput, text that was in the file before the
// start matches as well.
bool TChildProcess::WaitForOutput(std::string_view Text, milliseconds Timeout) {
    const auto end = steady_clock::now() + Timeout;
    while (Out().find(Text) == std::string::npos) {
        if (!Running() || steady_clock::now() >= end) {
            return false;
        }
        // Output has no wake-up of its own; the program's end has.
        Reap(milliseconds(20));
        // The program may have written Text between the last read and its end, so one more look is
        // needed.
        if (!Running()) {
            return Out().find(Text) != std::string::npos;
        }
    }
    return true;
}

RChildRun TChildProcess::Finish(milliseconds Timeout) {
    RChildRun run;
    const std::optional<int> code = Wait(Timeout);
    if (code) {
        run.Code = *code;
    } else {
        // The program is reaped before its files are read, so they hold all it wrote. Code stays
        // -1 here, whatever status the kill leaves.
        Signal(SIGKILL);
        Reap(kChildTimeOut);
    }
    run.Out = Out();
    run.Err = Err();
    if (!code) {
        run.Err += "\n[killed: still running after " + std::to_string(Timeout.count()) + " ms]";
    }
    return run;
}

RChildRun RunChild(RChildStart Start, milliseconds Timeout) {
    try {
        return TChildProcess(std::move(Start)).Finish(Timeout);
    } catch (const std::runtime_error& e) {
        return {.Code = -1, .Out = {}, .Err = e.what()};
    }
}

RChildRun RunProgram(std::vector<std::string> Argv) {
    const TScratchDir dir("mercaro-program");
    // Out and Err are copied into the result before dir goes out of scope.
    return RunChild({.Argv = std::move(Argv),
                     .Env = InheritedEnvironment(),
                     .Stdout = dir.File("out"),
                     .Stderr = dir.File("err")});
}

}  // namespace mercaro::testing
