// A program a test starts as a user would, in a process of its own: the one posix_spawn of
// the tests. Its standard streams come from and go to files, every wait is bounded, and no
// process outlives its object: one still running then is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro::testing {

// How long a test lets a program run before it counts as hung.
inline constexpr std::chrono::milliseconds kChildTimeOut = std::chrono::minutes(2);

struct RChildStart {
    // Argv[0] is the program's path, or a name looked up in this process's PATH
    std::vector<std::string> Argv{};
    std::vector<std::string> Env{};  // the whole environment, "NAME=VALUE" each
    std::filesystem::path Stdin = "/dev/null";
    std::filesystem::path Stdout = "/dev/null";  // made, or emptied unless AppendOutput
    std::filesystem::path Stderr{};              // likewise; empty: the file of Stdout
    bool AppendOutput = false;
    bool OwnSession = false;  // a session of its own, so without a controlling terminal
};

// This process's environment less every entry that starts with one of Drop, then Add.
std::vector<std::string> InheritedEnvironment(const std::vector<std::string_view>& Drop = {},
                                              const std::vector<std::string>& Add = {});

struct RChildRun {
    int Code = -1;  // as TChildProcess::Wait gives it; -1 also when it did not start or end
    std::string Out;
    std::string Err;
};

class TChildProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit TChildProcess(RChildStart Start);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return pid_; }
    [[nodiscard]] bool Running() const { return pid_ > 0; }
    void Signal(int Sig) const;
    // The exit code, or minus the signal that ended it; nothing when Timeout passed first (the
    // program still runs). Once it has ended, every call gives the same.
    std::optional<int> Wait(std::chrono::milliseconds Timeout = kChildTimeOut);
    // What the program wrote to its standard output and error so far.
    [[nodiscard]] std::string Out() const;
    [[nodiscard]] std::string Err() const;
    // Waits until standard output holds Text; false after Timeout or once the program ended
    // without writing it.
    bool WaitForOutput(std::string_view Text, std::chrono::milliseconds Timeout);
    // Waits for the end, killing the program after Timeout (Err then says so), and collects
    // what it wrote.
    RChildRun Finish(std::chrono::milliseconds Timeout = kChildTimeOut);

private:
    // Reaps the program if it has ended within Timeout.
    bool Reap(std::chrono::milliseconds Timeout);

    RChildStart start_;
    pid_t pid_ = 0;
    int pidFd_ = -1;  // readable once the program ends; -1 where the kernel has none
    std::optional<int> exit_;
};

// TChildProcess(Start).Finish(Timeout); a program that cannot start gives Code -1 and the
// reason in Err.
RChildRun RunChild(RChildStart Start, std::chrono::milliseconds Timeout = kChildTimeOut);

// A helper program (python3, unzip, nm) run to its end with this process's environment, its
// output kept in a scratch folder until it is read.
RChildRun RunProgram(std::vector<std::string> Argv);

}  // namespace mercaro::testing
