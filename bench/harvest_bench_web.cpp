// A generated web of company sites for the harvest benchmark, served from loopback: site i
// listens on 127.0.1.i (one port for all), all sites share one pool of worker threads.
//
// Each site has a home page and pages p1..p(N-1). The home page links to p1..p4; page k
// (1..4) links to the next four pages below it, so depth 1 reaches 5 pages of a site and
// depth 2 all of them. Every page carries the site's info address (sometimes in capitals),
// an address of its own, links to a document, an image, a mail address and the next site.
//
// Usage: harvest_bench_web [--sites N] [--pages N] [--threads N] [--max-seconds N]
//                          [--sites-file FILE]
// Prints "READY <port>" once every site answers, then serves until standard input ends or
// --max-seconds pass. GET /__stats on any site answers the number of pages served.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_http_pool.h"
#include "bench/bench_serve.h"

namespace {

struct TOptions {
    int Sites = 200;
    int Pages = 20;
    int Threads = 32;
    int MaxSeconds = 900;
    std::string SitesFile;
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
        } else if (name == "--threads") {
            options.Threads = std::stoi(value);
        } else if (name == "--max-seconds") {
            options.MaxSeconds = std::stoi(value);
        } else if (name == "--sites-file") {
            options.SitesFile = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.Sites < 1 || options.Sites > 250 || options.Pages < 5) {
        throw std::invalid_argument("--sites must be 1..250 and --pages at least 5");
    }
    return options;
}

std::string SiteAddress(int site) {
    return "127.0.1." + std::to_string(site);
}

std::string PagePath(int page) {
    return page == 0 ? "/" : "/p" + std::to_string(page) + ".html";
}

std::string MakePage(int site, int page, int pages, int sites, int port) {
    const std::string domain = "site" + std::to_string(site) + "-corp.com";
    std::string html = "<html><head><title>Site " + std::to_string(site) + " page " +
                       std::to_string(page) + "</title></head><body>\n";
    html += "<div class=\"nav\"><a href=\"/\">Home</a>";
    const int first = page == 0 ? 1 : 1 + 4 * page;
    const int last = page == 0 ? 4 : first + 3;
    if (page <= 4) {
        for (int child = first; child <= last && child < pages; ++child) {
            html += " <a href=\"p" + std::to_string(child) + ".html\">Page " +
                    std::to_string(child) + "</a>";
        }
    }
    html += " <a href=\"brochure.pdf\">Brochure</a> <a href=\"logo.jpg\">Logo</a>";
    html += " <a href=\"mailto:sales@" + domain + "\">Sales</a>";
    const int next = site % sites + 1;
    html += " <a href=\"http://" + SiteAddress(next) + ":" + std::to_string(port) +
            "/\">Partner</a></div>\n";
    html += mercaro::bench::CompanyPageFiller();
    html += "<p>Contact: " +
            std::string(page % 3 == 0 ? "INFO@SITE" + std::to_string(site) + "-CORP.COM"
                                      : "info@" + domain) +
            ", page" + std::to_string(page) + "@" + domain + "</p>\n</body></html>\n";
    return html;
}

}  // namespace

int main(int argc, char** argv) try {
    const TOptions options = ParseOptions(argc, argv);
    httplib::ThreadPool pool(static_cast<size_t>(options.Threads));
    std::atomic<long long> served{0};

    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::vector<std::string>> pages(static_cast<size_t>(options.Sites) + 1);
    int port = 0;
    for (int site = 1; site <= options.Sites; ++site) {
        auto server = std::make_unique<httplib::Server>();
        // The server deletes the queue it is handed when it stops.
        server->new_task_queue = [&pool] { return new mercaro::bench::TSharedQueue(pool); };
        server->set_keep_alive_timeout(2);
        // A usual web server serves many requests on a connection (nginx: 1,000), not the
        // library's default of five.
        server->set_keep_alive_max_count(100);
        // Headers and body go out in two writes: without this a kept-alive connection waits
        // for the client's delayed acknowledgement on every response.
        server->set_tcp_nodelay(true);
        const std::vector<std::string>& sitePages = pages[static_cast<size_t>(site)];
        server->Get(".*",
                    [&served, &sitePages](const httplib::Request& req, httplib::Response& res) {
                        if (req.path == "/__stats") {
                            res.set_content(std::to_string(served.load()) + "\n", "text/plain");
                            return;
                        }
                        ++served;
                        for (size_t page = 0; page < sitePages.size(); ++page) {
                            if (req.path == PagePath(static_cast<int>(page))) {
                                res.set_content(sitePages[page], "text/html");
                                return;
                            }
                        }
                        res.status = 404;
                    });
        if (site == 1) {
            port = server->bind_to_any_port(SiteAddress(site));
        } else if (!server->bind_to_port(SiteAddress(site), port)) {
            port = -1;
        }
        if (port <= 0) {
            std::cerr << "cannot bind " << SiteAddress(site) << "\n";
            return 1;
        }
        servers.push_back(std::move(server));
    }
    for (int site = 1; site <= options.Sites; ++site) {
        for (int page = 0; page < options.Pages; ++page) {
            pages[static_cast<size_t>(site)].push_back(
                MakePage(site, page, options.Pages, options.Sites, port));
        }
    }

    std::vector<std::thread> listeners;
    listeners.reserve(servers.size());
    for (auto& server : servers) {
        listeners.emplace_back([&server] { server->listen_after_bind(); });
    }
    for (int site = 1; site <= options.Sites; ++site) {
        httplib::Client client(SiteAddress(site), port);
        if (!client.Get("/__stats")) {
            std::cerr << "site " << site << " does not answer\n";
            return 1;
        }
    }
    if (!options.SitesFile.empty()) {
        std::ofstream file(options.SitesFile);
        for (int site = 1; site <= options.Sites; ++site) {
            file << "Company " << site << "\t" << SiteAddress(site) << ":" << port << "\n";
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
    std::fprintf(stderr, "served %lld pages\n", served.load());
    return 0;
} catch (const std::exception& e) {
    std::cerr << "harvest_bench_web: " << e.what() << "\n";
    return 2;
}
