#include "tests/team/team_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace mercaro::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kRedisServer[] = "/usr/bin/redis-server";
constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

// The database server's tools refuse to run as root: as root they run as nobody, as anyone
// else as that user.
std::vector<std::string> AsServerUser(std::vector<std::string> Argv) {
    if (::geteuid() == 0) {
        Argv.insert(Argv.begin(), {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   "--pdeathsig", "KILL"});
    }
    return Argv;
}

// Runs a program to its end; its exit code.
int RunToEnd(std::vector<std::string> Argv, const fs::path& Log) {
    return RunChild(LoggedStart(std::move(Argv), {"PATH=/usr/bin:/bin", "LC_ALL=C"}, Log)).Code;
}

void ChownToServerUser(const fs::path& Path) {
    if (::geteuid() != 0) {
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::chown(Path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        throw std::runtime_error("cannot hand " + Path.string() + " to nobody");
    }
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

RChildStart LoggedStart(std::vector<std::string> Argv, std::vector<std::string> Env,
                        const fs::path& Log, const fs::path& Stdin) {
    return {.Argv = std::move(Argv),
            .Env = std::move(Env),
            .Stdin = Stdin,
            .Stdout = Log,
            .AppendOutput = true};
}

std::string MissingServerPrograms() {
    std::string missing;
    for (const fs::path& program : {fs::path(kRedisServer), fs::path(kPostgresBin) / "initdb",
                                    fs::path(kPostgresBin) / "postgres",
                                    fs::path(kPostgresBin) / "pg_isready", fs::path(kSetpriv)}) {
        if (::access(program.c_str(), X_OK) != 0) {
            missing += (missing.empty() ? "" : ", ") + program.string();
        }
    }
    return missing;
}

TRedisServer::TRedisServer(fs::path Dir) : dir_(std::move(Dir)), port_(FreeLoopbackPort()) {
    fs::create_directories(dir_);
}

TRedisServer::~TRedisServer() {
    Stop();
}

void TRedisServer::Start() {
    child_.emplace(LoggedStart(
        std::vector<std::string>{kRedisServer, "--port", std::to_string(port_), "--bind",
                                 "127.0.0.1", "--dir", dir_.string(), "--appendonly", "yes",
                                 "--save", "", "--daemonize", "no"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, dir_ / "server.log"));
    if (!child_->WaitForOutput("Ready to accept connections", 20s)) {
        throw std::runtime_error("the stream server did not start:\n" + child_->Out());
    }
}

void TRedisServer::Stop() {
    if (child_ && child_->Running()) {
        child_->Signal(SIGTERM);
        child_->Wait(20s);
    }
    child_.reset();
}

std::string TRedisServer::Url(const std::string& Name) const {
    return "redis://127.0.0.1:" + std::to_string(port_) + "/" + Name;
}

TPostgresServer::TPostgresServer(const fs::path& Dir)
    : dir_(Dir / "pg"), port_(FreeLoopbackPort()) {
    // nobody must pass through the scratch folder to reach its own.
    fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir_ / "socket");
    ChownToServerUser(dir_);
    ChownToServerUser(dir_ / "socket");
    const std::string initdb = std::string(kPostgresBin) + "/initdb";
    if (RunToEnd(
            AsServerUser({initdb, "-D", (dir_ / "data").string(), "-U", "postgres", "-A", "trust",
                          "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"}),
            Dir / "initdb.log") != 0) {
        throw std::runtime_error("initdb failed:\n" + ReadFileBytes(Dir / "initdb.log"));
    }
}

TPostgresServer::~TPostgresServer() {
    Stop();
}

void TPostgresServer::Start() {
    const std::string postgres = std::string(kPostgresBin) + "/postgres";
    child_.emplace(
        LoggedStart(AsServerUser({postgres, "-D", (dir_ / "data").string(), "-c",
                                  "listen_addresses=127.0.0.1", "-p", std::to_string(port_), "-k",
                                  (dir_ / "socket").string(), "-c", "fsync=off"}),
                    std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C"},
                    dir_.parent_path() / "postgres.log"));
    const std::string isready = std::string(kPostgresBin) + "/pg_isready";
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (RunToEnd({isready, "-q", "-h", "127.0.0.1", "-p", std::to_string(port_)},
                     dir_.parent_path() / "isready.log") == 0) {
            return;
        }
        if (child_->Wait(100ms)) {
            break;
        }
    }
    throw std::runtime_error("the database server did not start:\n" + child_->Out());
}

void TPostgresServer::Stop() {
    if (child_ && child_->Running()) {
        child_->Signal(SIGINT);
        child_->Wait(30s);
    }
    child_.reset();
}

std::string TPostgresServer::Uri() const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

TDemoWeb::TDemoWeb(const fs::path& Dir, int Sites) : hosts_(Dir / "web.hosts") {
    // A /24 of its own, so that tests running at once do not share addresses.
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string first =
        "127." + std::to_string(100 + random() % 100) + "." + std::to_string(random() % 250) + ".1";
    const fs::path fifo = Dir / "web.stdin";
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make " + fifo.string());
    }
    const int port = FreeLoopbackPort();
    // The read end opens when the program starts; O_RDWR keeps this open from blocking.
    stdinFd_ = ::open(fifo.c_str(), O_RDWR);
    child_.emplace(LoggedStart(
        std::vector<std::string>{DEMO_WEB_PATH, "--hosts-out", hosts_.string(), "--manifest-out",
                                 (Dir / "sites.tsv").string(), "--sites", std::to_string(Sites),
                                 "--first-address", first, "--site-port", std::to_string(port),
                                 "--max-seconds", "600"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, Dir / "web.log", fifo));
    if (!child_->WaitForOutput("READY ", 30s)) {
        throw std::runtime_error("the demo web did not start:\n" + child_->Out());
    }
    // host, address, port, company, ...; under a header line.
    std::istringstream manifest(ReadFileBytes(Dir / "sites.tsv"));
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            fields.push_back(cell);
        }
        if (fields.size() >= 4) {
            siteList_ += fields[3] + "\t" + fields[0] + ":" + fields[2] + "\n";
        }
    }
}

TDemoWeb::~TDemoWeb() {
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
    }
    if (child_) {
        child_->Signal(SIGTERM);
        child_->Wait(10s);
    }
}

}  // namespace mercaro::testing
