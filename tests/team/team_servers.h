// The servers a team test needs, each started from the distribution's own programs in a
// scratch folder, listening on 127.0.0.1 on a free port, and stopped when its object goes:
// a stream server with an append-only file, a database server (run as the user nobody when the
// tests run as root, since its tools refuse root), the demo web, and the mercaro processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mercaro::testing {

// A free TCP port on 127.0.0.1 now (the kernel's pick for port 0).
int FreeLoopbackPort();

// A started program: its output goes to a log file; killed (SIGKILL) and waited for when the
// object goes, unless it was waited for before.
class TChild {
public:
    // Throws std::runtime_error when the program cannot be started.
    TChild(std::vector<std::string> Argv, std::vector<std::string> Env,
           const std::filesystem::path& Log, const std::filesystem::path& Stdin = "/dev/null");
    ~TChild();
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    [[nodiscard]] pid_t Pid() const { return pid_; }
    void Signal(int Sig) const;
    // The exit code, -signal when killed; nothing when Timeout passed first.
    std::optional<int> Wait(std::chrono::milliseconds Timeout);
    [[nodiscard]] bool Running() const { return pid_ > 0; }
    [[nodiscard]] std::string Log() const;
    // Waits until the log holds Text; false after Timeout or once the program ended.
    bool WaitForLog(const std::string& Text, std::chrono::milliseconds Timeout);

private:
    pid_t pid_ = 0;
    std::filesystem::path log_;
};

// Empty when the server programs are installed; else which is missing, for GTEST_SKIP.
std::string MissingServerPrograms();

class TRedisServer {
public:
    // Data (the append-only file) lives in Dir.
    explicit TRedisServer(std::filesystem::path Dir);
    ~TRedisServer();
    void Start();  // on the same port and folder each time; returns once it answers
    void Stop();   // SIGTERM: the server writes its file and ends
    [[nodiscard]] int Port() const { return port_; }
    [[nodiscard]] std::string Url(const std::string& Name) const;

private:
    std::filesystem::path dir_;
    int port_;
    std::optional<TChild> child_;
};

class TPostgresServer {
public:
    // The cluster is made in Dir/pg/data (owned by nobody under root); Dir must be a scratch
    // folder.
    explicit TPostgresServer(const std::filesystem::path& Dir);
    ~TPostgresServer();
    void Start();  // returns once it takes connections
    void Stop();   // fast shutdown: clients are cut off
    [[nodiscard]] int Port() const { return port_; }
    // "postgresql://postgres@127.0.0.1:PORT/postgres"
    [[nodiscard]] std::string Uri() const;

private:
    std::filesystem::path dir_;
    int port_;
    std::optional<TChild> child_;
};

// The demo web's program with Sites company sites on a /24 of their own, every site on one
// free port; its names are only in HostsFile (for MERCARO_RESOLVE).
class TDemoWeb {
public:
    TDemoWeb(const std::filesystem::path& Dir, int Sites);
    ~TDemoWeb();
    [[nodiscard]] const std::filesystem::path& HostsFile() const { return hosts_; }
    // "company<TAB>host:port" a line, the input of harvest and enqueue.
    [[nodiscard]] std::string SiteList() const { return siteList_; }

private:
    std::filesystem::path hosts_;
    std::string siteList_;
    int stdinFd_ = -1;
    std::optional<TChild> child_;
};

}  // namespace mercaro::testing
