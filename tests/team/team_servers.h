// The servers a team test needs, each started from the distribution's own programs in a
// scratch folder, listening on 127.0.0.1 on a free port, and stopped when its object goes:
// a stream server with an append-only file, a database server (run as the user nobody when the
// tests run as root, since its tools refuse root), the demo web, and the mercaro processes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace mercaro::testing {

// A free TCP port on 127.0.0.1 now (the kernel's pick for port 0).
int FreeLoopbackPort();

// The start of a program whose standard output and error are appended to Log.
RChildStart LoggedStart(std::vector<std::string> Argv, std::vector<std::string> Env,
                        const std::filesystem::path& Log,
                        const std::filesystem::path& Stdin = "/dev/null");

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
    std::optional<TChildProcess> child_;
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
    std::optional<TChildProcess> child_;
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
    std::optional<TChildProcess> child_;
};

}  // namespace mercaro::testing
