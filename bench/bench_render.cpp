// Pages rendered per second by one headless browser, and its peak memory, for a number of tabs.
// A loopback server serves a page its scripts build (a script file that fetches JSON into the
// DOM, and a timer); as many threads as tabs render it over and over through the harvest's
// own HTTP client, as a crawl would. The memory is the proportional set size (PSS) summed
// over the browser's process group, sampled every 50 ms; the figure is its peak.
//
// Runs inside a network namespace with only loopback, like the browser tests.
// Usage: bench_render [--tabs N] [--pages N]   (defaults 4 and 200)
#include <dirent.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fetch/ut_Http.h"
#include "render/ut_Browser.h"
#include "tests/render/loopback_namespace.h"

namespace {

using namespace mercaro;
using namespace std::chrono_literals;

// The PSS in KiB of every process of the group.
long GroupPssKib(pid_t Group) {
    long total = 0;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9') {
            continue;
        }
        const std::string dir = std::string("/proc/") + name;
        std::ifstream stat(dir + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // After "pid (comm)": state, ppid, pgrp.
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3 ||
            pgrp != Group) {
            continue;
        }
        std::ifstream rollup(dir + "/smaps_rollup");
        while (std::getline(rollup, line)) {
            long kib = 0;
            if (std::sscanf(line.c_str(), "Pss: %ld kB", &kib) == 1) {
                total += kib;
                break;
            }
        }
    }
    ::closedir(proc);
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::string why = testing::EnterLoopbackNamespace(); !why.empty()) {
        std::fprintf(stderr, "bench_render: %s\n", why.c_str());
        return 1;
    }
    int tabs = 4;
    int pages = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--tabs") {
            tabs = std::atoi(argv[i + 1]);
        } else if (option == "--pages") {
            pages = std::atoi(argv[i + 1]);
        }
    }

    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& Res) {
        Res.set_content(
            "<html><body><div id=\"root\"></div><script src=\"/app.js\"></script>"
            "</body></html>",
            "text/html");
    });
    server.Get("/app.js", [](const httplib::Request&, httplib::Response& Res) {
        Res.set_content(
            "fetch('/contact.json').then(r => r.json()).then(c => {"
            " document.getElementById('root').innerHTML = '<a href=\"mailto:' + c.mail + '\">'"
            " + c.mail + '</a>'; setTimeout(() => document.title = 'done', 20); });",
            "text/javascript");
    });
    server.Get("/contact.json", [](const httplib::Request&, httplib::Response& Res) {
        Res.set_content(R"({"mail": "sales@bench-corp.com"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string site = "http://127.0.0.1:" + std::to_string(port);

    render::RBrowserOptions options;
    options.Tabs = tabs;
    int rendered = 0;
    double seconds = 0;
    long peak = 0;
    try {
        render::TBrowser browser(options);
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done.load()) {
                peak = std::max(peak, GroupPssKib(browser.ProcessGroup()));
                std::this_thread::sleep_for(50ms);
            }
        });
        std::atomic<int> next{0};
        std::atomic<int> ok{0};
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        workers.reserve(static_cast<size_t>(tabs));
        for (int t = 0; t < tabs; ++t) {
            workers.emplace_back([&] {
                THttpClient client;
                render::RRenderRequest request;
                request.Url = site + "/";
                request.TimeLimit = 15s;
                request.Fetch = [&](const render::RResourceRequest& Asked) {
                    RHttpRequest get;
                    get.Url = Asked.Url;
                    RHttpResult got = client.Perform(get);
                    render::RResourceAnswer answer;
                    answer.Refused = !got.Ok();
                    answer.Status = static_cast<int>(got.Status);
                    answer.Body = std::move(got.Body);
                    return answer;
                };
                while (next.fetch_add(1) < pages) {
                    const render::RRenderResult result = browser.Render(request);
                    if (result.Outcome == render::TRenderOutcome::Rendered &&
                        result.Html.find("sales@bench-corp.com") != std::string::npos) {
                        ++ok;
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        done = true;
        sampler.join();
        rendered = ok.load();
    } catch (const render::ERenderError& error) {
        std::fprintf(stderr, "bench_render: %s\n", error.what());
        server.stop();
        serving.join();
        return 1;
    }
    server.stop();
    serving.join();
    std::printf("tabs %d: %d of %d pages rendered in %.2f s = %.1f pages/s, peak PSS %.0f MiB\n",
                tabs, rendered, pages, seconds, rendered / seconds,
                static_cast<double>(peak) / 1024.0);
    return rendered == pages ? 0 : 1;
}
