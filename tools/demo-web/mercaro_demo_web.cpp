// mercaro-demo-web: a web for trying Mercaro without a network. One process serves a web
// search engine in the result-page markup of the reference plug-in, and a few hundred company
// sites, each on a loopback address of its own. Their host names exist only in the file this
// program writes for MERCARO_RESOLVE.
//
// Prints "READY ..." once every site answers; serves until standard input ends, SIGTERM or
// SIGINT arrives, its parent process ends, or --max-seconds pass.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/demo-web/ut_DemoWeb.h"

namespace {

using namespace mercaro::demoweb;

constexpr const char* kUsage =
    "usage: mercaro-demo-web --hosts-out FILE [--manifest-out FILE] [--sites N] [--seed N]\n"
    "                        [--engine-port P] [--engine-name NAME] [--first-address A]\n"
    "                        [--site-port P] [--threads N] [--max-seconds N]\n"
    "  --hosts-out FILE     write the sites' names in hosts-file form, for MERCARO_RESOLVE\n"
    "  --manifest-out FILE  write one tab-separated line per site: host, address, port,\n"
    "                       company, words, the addresses a harvest of depth 1 finds, and\n"
    "                       those only two links away\n"
    "  --sites N            company sites (default 250, at most 254: one /24)\n"
    "  --seed N             makes other sites (default 1)\n"
    "  --engine-port P      port of the search engine on 127.0.0.1 (default: a free one)\n"
    "  --engine-name NAME   the engine's host name in the hosts file (default search.demo.test)\n"
    "  --first-address A    loopback address of the first site (default 127.0.2.1)\n"
    "  --site-port P        port of every site (default 80, or 18080 where 80 is not\n"
    "                       permitted; then the sites' addresses carry the port)\n"
    "  --threads N          threads answering requests (default 32)\n"
    "  --max-seconds N      stop after N seconds at the latest (default 3600)\n"
    "Prints \"READY engine=URL site-port=P sites=N\" when every site answers; stops when\n"
    "standard input ends, on SIGTERM or SIGINT, when its parent ends, or after --max-seconds.\n";

constexpr int kPrivilegedFallbackPort = 18080;
// What a user can change when a site's address is taken, most likely by another demo web or
// test server in the same block.
constexpr const char* kListenHint =
    " (is another server using these addresses? choose another block with --first-address, "
    "e.g. 127.0.5.1, or fewer sites with --sites)";
constexpr int kEngineBacklog = 128;

struct TOptions {
    std::string HostsOut;
    std::string ManifestOut;
    int Sites = 250;
    uint32_t Seed = 1;
    int EnginePort = 0;
    std::string EngineName = "search.demo.test";
    std::string FirstAddress = "127.0.2.1";
    int SitePort = 80;
    bool SitePortGiven = false;
    int Threads = 32;
    int MaxSeconds = 3600;
};

int NumberOption(const std::string& Name, const std::string& Value, int Low, int High) {
    size_t used = 0;
    int number = 0;
    try {
        number = std::stoi(Value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != Value.size() || number < Low || number > High) {
        throw std::invalid_argument(Name + " must be a number from " + std::to_string(Low) +
                                    " to " + std::to_string(High));
    }
    return number;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument(name + " needs a value");
        }
        const std::string value = argv[i + 1];
        if (name == "--hosts-out") {
            options.HostsOut = value;
        } else if (name == "--manifest-out") {
            options.ManifestOut = value;
        } else if (name == "--sites") {
            options.Sites = NumberOption(name, value, 1, kMaxDemoSites);
        } else if (name == "--seed") {
            options.Seed = static_cast<uint32_t>(NumberOption(name, value, 0, 1 << 30));
        } else if (name == "--engine-port") {
            options.EnginePort = NumberOption(name, value, 0, 65535);
        } else if (name == "--engine-name") {
            options.EngineName = value;
        } else if (name == "--first-address") {
            options.FirstAddress = value;
        } else if (name == "--site-port") {
            options.SitePort = NumberOption(name, value, 1, 65535);
            options.SitePortGiven = true;
        } else if (name == "--threads") {
            options.Threads = NumberOption(name, value, 1, 1024);
        } else if (name == "--max-seconds") {
            options.MaxSeconds = NumberOption(name, value, 1, 7 * 24 * 3600);
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.HostsOut.empty()) {
        throw std::invalid_argument("--hosts-out is required");
    }
    return options;
}

// Replaces File in one step, so a reader never sees half a list.
void WriteFileAtomically(const std::string& File, const std::string& Text) {
    const std::string temporary = File + ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << Text;
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    std::filesystem::rename(temporary, File);
}

// Whether this process may listen on Address:Port: 0, or the error a bind gives. Found out
// before any server starts, so that a missing privilege turns into the fallback port instead
// of a failure.
int ProbeBind(const std::string& Address, int Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port));
    ::inet_pton(AF_INET, Address.c_str(), &addr.sin_addr);
    const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int error = rc == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Every server hands its connections to one shared pool; its own queue only forwards.
class TSharedQueue final : public httplib::TaskQueue {
public:
    explicit TSharedQueue(httplib::ThreadPool& Pool) : pool_(Pool) {}
    void enqueue(std::function<void()> Fn) override { pool_.enqueue(std::move(Fn)); }
    void shutdown() override {}

private:
    httplib::ThreadPool& pool_;
};

// The servers and their listening threads; stops and joins them when it goes.
class TServers {
public:
    explicit TServers(int Threads) : pool_(static_cast<size_t>(Threads)) {}
    ~TServers() {
        for (TEntry& entry : entries_) {
            if (!entry.Thread.joinable()) {
                continue;
            }
            // The library ignores a stop that comes before its accept loop runs.
            while (!entry.Ended.load() && !entry.Server->is_running()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            entry.Server->stop();
        }
        for (TEntry& entry : entries_) {
            if (entry.Thread.joinable()) {
                entry.Thread.join();
            }
        }
        pool_.shutdown();
    }
    TServers(const TServers&) = delete;
    TServers& operator=(const TServers&) = delete;

    httplib::Server& Add() {
        TEntry& entry = entries_.emplace_back();
        entry.Server = std::make_unique<httplib::Server>();
        // The server owns and deletes the queue it is handed.
        entry.Server->new_task_queue = [this] {
            return std::make_unique<TSharedQueue>(pool_).release();
        };
        // SO_REUSEADDR, not the library's SO_REUSEPORT: a second demo web on the same
        // addresses must fail rather than quietly share the ports with the first.
        entry.Server->set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        entry.Server->set_keep_alive_timeout(2);
        entry.Server->set_keep_alive_max_count(100);
        entry.Server->set_read_timeout(10, 0);
        entry.Server->set_write_timeout(10, 0);
        return *entry.Server;
    }

    void StartAll() {
        for (TEntry& entry : entries_) {
            entry.Thread = std::thread([&entry] {
                entry.Server->listen_after_bind();
                entry.Ended.store(true);
            });
        }
    }

private:
    struct TEntry {
        std::unique_ptr<httplib::Server> Server;
        std::thread Thread;
        std::atomic<bool> Ended{false};
    };

    httplib::ThreadPool pool_;
    // A deque: entries must not move while their threads refer to them.
    std::deque<TEntry> entries_;
};

void AddEngine(TServers& Servers, const std::vector<TDemoSite>& Sites, int SitePort,
               int& EnginePort) {
    httplib::Server& engine = Servers.Add();
    int listening = -1;
    engine.set_socket_options([&listening](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    engine.Get("/search", [&Sites, SitePort](const httplib::Request& req, httplib::Response& res) {
        int start = 0;
        try {
            start = std::stoi(req.get_param_value("b"));
        } catch (const std::exception&) {
            start = 0;
        }
        res.set_content(ResultPage(Sites, req.get_param_value("p"), start, SitePort),
                        "text/html; charset=utf-8");
    });
    engine.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body><form action=\"/search\"><input name=\"p\"></form></body>"
            "</html>\n",
            "text/html; charset=utf-8");
    });
    if (EnginePort == 0) {
        EnginePort = engine.bind_to_any_port("127.0.0.1");
    } else if (!engine.bind_to_port("127.0.0.1", EnginePort)) {
        EnginePort = -1;
    }
    if (EnginePort <= 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1 for the search engine");
    }
    // A search starts up to twenty result-page downloads at once; the library's backlog of
    // five would drop connections and cost each a retransmission.
    if (listening >= 0) {
        ::listen(listening, kEngineBacklog);
    }
}

void AddSites(TServers& Servers, const std::vector<TDemoSite>& Sites, int Port) {
    for (const TDemoSite& site : Sites) {
        httplib::Server& server = Servers.Add();
        server.Get(".*",
                   [&Sites, &site, Port](const httplib::Request& req, httplib::Response& res) {
                       const std::string page = SitePage(Sites, site, req.path, Port);
                       if (page.empty()) {
                           res.status = 404;
                           res.set_content("<html><body>Not found</body></html>\n", "text/html");
                           return;
                       }
                       res.set_content(page, "text/html; charset=utf-8");
                   });
        if (!server.bind_to_port(site.Address, Port)) {
            throw std::runtime_error("cannot listen on " + site.Address + ":" +
                                     std::to_string(Port) + kListenHint);
        }
    }
}

void WaitUntilEverythingAnswers(const std::vector<TDemoSite>& Sites, int Port, int EnginePort) {
    httplib::Client engine("127.0.0.1", EnginePort);
    const auto engineAnswer = engine.Get("/");
    if (!engineAnswer || engineAnswer->status != 200) {
        throw std::runtime_error("the search engine does not answer");
    }
    for (const TDemoSite& site : Sites) {
        httplib::Client client(site.Address, Port);
        client.set_connection_timeout(5, 0);
        const auto answer = client.Get("/");
        if (!answer || answer->status != 200) {
            throw std::runtime_error("site " + site.Host + " does not answer");
        }
    }
}

// Returns when standard input ends, a stop signal arrives or the time is up.
void ServeUntilStopped(int SignalFd, std::chrono::seconds MaxTime) {
    const auto deadline = std::chrono::steady_clock::now() + MaxTime;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd fds[2] = {{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0},
                         {.fd = SignalFd, .events = POLLIN, .revents = 0}};
        const int ready =
            ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                return;
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return;
        }
    }
}

// Stop signals are taken through a descriptor by the main thread alone, whichever thread
// they hit; the parent's end arrives as SIGTERM too.
int BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        throw std::runtime_error("cannot block the stop signals");
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have gone before the request above was made.
    if (::getppid() == 1) {
        ::raise(SIGTERM);
    }
    return fd;
}

int Run(const TOptions& Options) {
    const int signalFd = BlockStopSignals();
    const std::vector<TDemoSite> sites =
        MakeDemoSites(Options.Sites, Options.Seed, Options.FirstAddress);

    int sitePort = Options.SitePort;
    const int bindError = ProbeBind(sites.front().Address, sitePort);
    const bool notPermitted = bindError == EACCES || bindError == EPERM;
    if (notPermitted && !Options.SitePortGiven) {
        std::cerr << "mercaro-demo-web: port " << sitePort << " is not permitted; the sites use "
                  << kPrivilegedFallbackPort << "\n";
        sitePort = kPrivilegedFallbackPort;
    } else if (bindError != 0) {
        throw std::runtime_error("cannot listen on " + sites.front().Address + ":" +
                                 std::to_string(sitePort) + ": " + std::strerror(bindError) +
                                 (bindError == EADDRINUSE ? kListenHint : ""));
    }

    int enginePort = Options.EnginePort;
    TServers servers(Options.Threads);
    AddEngine(servers, sites, sitePort, enginePort);
    AddSites(servers, sites, sitePort);

    WriteFileAtomically(Options.HostsOut,
                        HostsFileText(sites) + "127.0.0.1 " + Options.EngineName + "\n");
    if (!Options.ManifestOut.empty()) {
        WriteFileAtomically(Options.ManifestOut, ManifestText(sites, sitePort));
    }

    servers.StartAll();
    WaitUntilEverythingAnswers(sites, sitePort, enginePort);
    std::cout << "READY engine=http://" << Options.EngineName << ":" << enginePort
              << " site-port=" << sitePort << " sites=" << sites.size() << std::endl;

    ServeUntilStopped(signalFd, std::chrono::seconds(Options.MaxSeconds));
    ::close(signalFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(ParseOptions(argc, argv));
    } catch (const std::invalid_argument& e) {
        std::cerr << "mercaro-demo-web: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "mercaro-demo-web: " << e.what() << "\n";
        return 1;
    }
}
