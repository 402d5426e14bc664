// A web of many small sites behind a simulated network delay, for bench/latency_bench.sh.
// Site i is the virtual host www.s<i>.test; the sites share a few loopback addresses
// (127.0.2.1..127.0.2.K, one port for all) and one pool of worker threads, so that 10,000 of
// them cost no more than 200. bench_dns answers their names.
//
// Each request waits --rtt-ms before it is answered (the round trip of a request on a distant
// server) and the first request of a connection one more (the TCP handshake). A connection is
// told by its client's address and port, which the client does not reuse while its old
// connection is in TIME_WAIT, i.e. within one harvest.
//
// Each site has a home page linking to p1..p4; each of those links to four more pages below
// it. Every page carries two addresses of the site and links to the next site.
//
// With --literal 1 the sites are given as addresses instead, one loopback address each
// (127.3.x.y), for a harvest that looks nothing up.
//
// Usage: latency_bench_web [--sites N] [--pages N] [--addresses K] [--rtt-ms N] [--threads N]
//                          [--max-seconds N] [--sites-file FILE] [--counts-file FILE]
//                          [--literal 0|1]
// Prints "READY <port>" once it listens, then serves until standard input ends or
// --max-seconds pass; writes "<site>\t<requests>" for every site asked at all to the counts
// file when it stops. GET /__stats on any host answers the requests served.
#define CPPHTTPLIB_USE_POLL             // select() cannot watch descriptors above 1,023
#define CPPHTTPLIB_LISTEN_BACKLOG 4096  // 1,000 crawls connect at once
#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_http_pool.h"
#include "bench/bench_serve.h"

namespace {

struct TOptions {
    int Sites = 200;
    int Pages = 20;
    int Addresses = 4;
    int RttMs = 100;
    int Threads = 1100;
    int MaxSeconds = 3600;
    std::string SitesFile;
    std::string CountsFile;
    bool Literal = false;
};

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--sites") {
            options.Sites = std::stoi(value);
        } else if (name == "--pages") {
            options.Pages = std::stoi(value);
        } else if (name == "--addresses") {
            options.Addresses = std::stoi(value);
        } else if (name == "--rtt-ms") {
            options.RttMs = std::stoi(value);
        } else if (name == "--threads") {
            options.Threads = std::stoi(value);
        } else if (name == "--max-seconds") {
            options.MaxSeconds = std::stoi(value);
        } else if (name == "--sites-file") {
            options.SitesFile = value;
        } else if (name == "--counts-file") {
            options.CountsFile = value;
        } else if (name == "--literal") {
            options.Literal = value == "1";
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.Sites < 1 || options.Sites > 10000 || options.Pages < 5 || options.Addresses < 1 ||
        options.Addresses > 250 || options.RttMs < 0 || options.Threads < 1) {
        throw std::invalid_argument(
            "--sites must be 1..10000, --pages at least 5, --addresses 1..250");
    }
    if (options.Literal) {
        options.Addresses = options.Sites;
    }
    return options;
}

std::string HostName(int site) {
    return "www.s" + std::to_string(site) + ".test";
}

std::string ServerAddress(const TOptions& options, int address) {
    if (options.Literal) {
        return "127.3." + std::to_string(address / 250) + "." + std::to_string(address % 250 + 1);
    }
    return "127.0.2." + std::to_string(address + 1);
}

// How links and the sites file name site i.
std::string SiteAuthority(const TOptions& options, int site, int port) {
    return (options.Literal ? ServerAddress(options, site - 1) : HostName(site)) + ":" +
           std::to_string(port);
}

// The site a Host header names, or 0.
int SiteOfHost(const std::string& host, int sites) {
    const std::string prefix = "www.s";
    const std::string suffix = ".test";
    const std::string name = host.substr(0, host.find(':'));
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
        return 0;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    const int site = std::stoi(digits);
    return site >= 1 && site <= sites ? site : 0;
}

// The page a path names, or -1.
int PageOfPath(const std::string& path, int pages) {
    if (path == "/") {
        return 0;
    }
    if (path.size() < 8 || path.compare(0, 2, "/p") || path.compare(path.size() - 5, 5, ".html")) {
        return -1;
    }
    const std::string digits = path.substr(2, path.size() - 7);
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const int page = std::stoi(digits);
    return page >= 1 && page < pages ? page : -1;
}

std::string MakePage(int site, int page, const TOptions& options, int port) {
    // The addresses' domain looks like a company's: the harvest keeps no address under .test.
    const std::string domain = "s" + std::to_string(site) + "-corp.com";
    std::string html = "<html><head><title>Site " + std::to_string(site) + " page " +
                       std::to_string(page) + "</title></head><body>\n";
    html += "<div class=\"nav\"><a href=\"/\">Home</a>";
    const int first = page == 0 ? 1 : 1 + 4 * page;
    const int last = page == 0 ? 4 : first + 3;
    if (page <= 4) {
        for (int child = first; child <= last && child < options.Pages; ++child) {
            html += " <a href=\"p" + std::to_string(child) + ".html\">Page " +
                    std::to_string(child) + "</a>";
        }
    }
    const int next = site % options.Sites + 1;
    html += " <a href=\"http://" + SiteAuthority(options, next, port) + "/\">Partner</a></div>\n";
    html += mercaro::bench::CompanyPageFiller();
    html += "<p>Contact: info@" + domain + ", page" + std::to_string(page) + "@" + domain +
            "</p>\n</body></html>\n";
    return html;
}

// Requests per site and the connections seen so far.
class TTally {
public:
    explicit TTally(int sites) : requests_(static_cast<size_t>(sites) + 1) {}

    void Count(int site) { ++requests_[static_cast<size_t>(site)]; }
    long long Total() const {
        long long total = 0;
        for (const auto& count : requests_) {
            total += count.load();
        }
        return total;
    }
    // Whether this request is the first on its connection.
    bool IsNewConnection(const httplib::Request& req) {
        const std::lock_guard lock(mutex_);
        return connections_.emplace(req.remote_addr, req.remote_port, req.local_addr).second;
    }
    void Write(const std::string& path) const {
        std::ofstream file(path);
        for (size_t site = 1; site < requests_.size(); ++site) {
            if (const long long count = requests_[site].load(); count > 0) {
                file << site << "\t" << count << "\n";
            }
        }
    }

private:
    std::vector<std::atomic<long long>> requests_;
    std::mutex mutex_;
    std::set<std::tuple<std::string, int, std::string>> connections_;
};

// A thousand crawls hold a thousand connections, more than the usual soft limit of files.
void RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    const TOptions options = ParseOptions(argc, argv);
    RaiseFileLimit();
    httplib::ThreadPool pool(static_cast<size_t>(options.Threads));
    TTally tally(options.Sites);
    const auto rtt = std::chrono::milliseconds(options.RttMs);
    int port = 0;

    std::vector<std::unique_ptr<httplib::Server>> servers;
    for (int address = 0; address < options.Addresses; ++address) {
        auto server = std::make_unique<httplib::Server>();
        server->new_task_queue = [&pool] { return new mercaro::bench::TSharedQueue(pool); };
        server->set_keep_alive_timeout(5);
        server->set_keep_alive_max_count(100);
        server->set_tcp_nodelay(true);
        const int literalSite = options.Literal ? address + 1 : 0;
        server->Get(".*", [&, literalSite](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/__stats") {
                res.set_content(std::to_string(tally.Total()) + "\n", "text/plain");
                return;
            }
            const int site = literalSite != 0
                                 ? literalSite
                                 : SiteOfHost(req.get_header_value("Host"), options.Sites);
            std::this_thread::sleep_for(tally.IsNewConnection(req) ? 2 * rtt : rtt);
            if (site == 0) {
                res.status = 404;
                return;
            }
            tally.Count(site);
            if (const int page = PageOfPath(req.path, options.Pages); page >= 0) {
                res.set_content(MakePage(site, page, options, port), "text/html");
            } else {
                res.status = 404;
            }
        });
        // Debian's cpp-httplib is a compiled library: CPPHTTPLIB_LISTEN_BACKLOG above does not
        // reach its listen(), which queues 5 connections. With the sites on a few addresses,
        // hundreds of crawls connecting at once overflowed that queue, and each dropped SYN
        // came again after Linux's one-second initial retransmission time-out. The socket is
        // caught as it is made and listened on again with the longer queue once bound.
        int listening = -1;
        server->set_socket_options([&listening](socket_t Socket) {
            httplib::default_socket_options(Socket);
            listening = Socket;
        });
        if (address == 0) {
            port = server->bind_to_any_port(ServerAddress(options, address));
        } else if (!server->bind_to_port(ServerAddress(options, address), port)) {
            port = -1;
        }
        if (port <= 0 || listening < 0 || ::listen(listening, CPPHTTPLIB_LISTEN_BACKLOG) != 0) {
            std::cerr << "cannot bind " << ServerAddress(options, address) << "\n";
            return 1;
        }
        servers.push_back(std::move(server));
    }

    if (!options.SitesFile.empty()) {
        std::ofstream file(options.SitesFile);
        for (int site = 1; site <= options.Sites; ++site) {
            file << "Company " << site << "\t" << SiteAuthority(options, site, port) << "\n";
        }
        if (!file.flush()) {
            std::cerr << "cannot write " << options.SitesFile << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
    }
    std::vector<std::thread> listeners;
    listeners.reserve(servers.size());
    for (auto& server : servers) {
        listeners.emplace_back([&server] { server->listen_after_bind(); });
    }
    for (auto& server : servers) {
        while (!server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::cout << "READY " << port << std::endl;

    mercaro::bench::ServeUntilInputEnds(options.MaxSeconds);
    for (auto& server : servers) {
        server->stop();
    }
    for (auto& listener : listeners) {
        listener.join();
    }
    pool.shutdown();
    if (!options.CountsFile.empty()) {
        tally.Write(options.CountsFile);
    }
    std::fprintf(stderr, "served %lld requests\n", tally.Total());
    return 0;
} catch (const std::exception& e) {
    std::cerr << "latency_bench_web: " << e.what() << "\n";
    return 2;
}
