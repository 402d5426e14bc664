#include "tests/search/fake_engine.h"

#include <sys/socket.h>

#include <algorithm>

namespace mercaro::testing {

namespace {

// A query parameter as the client sent it, with %XX decoded but "+" left as it is, so a test
// sees exactly the text the search composed.
std::string RawParam(const std::string& target, const std::string& name) {
    const size_t query = target.find('?');
    if (query == std::string::npos) {
        return {};
    }
    size_t at = query + 1;
    while (at <= target.size()) {
        size_t end = target.find('&', at);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string pair = target.substr(at, end - at);
        if (pair.starts_with(name + "=")) {
            std::string value;
            for (size_t i = name.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value.push_back(
                        static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    value.push_back(pair[i]);
                }
            }
            return value;
        }
        at = end + 1;
    }
    return {};
}

// The server library parses every request line with a pattern that it builds on first use.
// The library is not instrumented, so ThreadSanitizer cannot see that building it is guarded
// and reports the first concurrent requests as a race. One request to a server that is
// stopped again (its threads joined) builds the pattern before any engine thread exists.
void BuildServerPatternsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        TLoopbackServer warmUp;
        warmUp.Server().Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        warmUp.Start();
        httplib::Client client("127.0.0.1", warmUp.Port());
        client.Get("/");
        warmUp.Stop();
    });
}

}  // namespace

TFakeEngine::TFakeEngine() {
    BuildServerPatternsOnce();
    // The server library listens with a backlog of 5; a search with more workers connects
    // faster than that, and a dropped connection costs a 200 ms retransmission. The socket is
    // noted here and its backlog raised once it listens.
    server_.Server().set_socket_options([this](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket_ = sock;
    });
    // Enough handler threads for the largest worker limit, so the engine never queues.
    server_.Server().new_task_queue = [] { return new httplib::ThreadPool(48); };
    server_.Server().Get("/search", [this](const httplib::Request& req, httplib::Response& res) {
        Handle(req, res);
    });
}

TFakeEngine::~TFakeEngine() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    server_.Stop();
}

void TFakeEngine::SetHitsPerPage(int hits) {
    hitsPerPage_ = hits;
}
void TFakeEngine::SetPages(TPageFn pages) {
    pages_ = std::move(pages);
}
void TFakeEngine::SetBody(TBodyFn body) {
    body_ = std::move(body);
}
void TFakeEngine::SetStatus(TStatusFn status) {
    const std::lock_guard lock(mutex_);
    status_ = std::move(status);
}
void TFakeEngine::SetDelay(std::chrono::milliseconds delay) {
    delay_ = delay;
}

void TFakeEngine::SetGate(int gate, int totalPages) {
    gate_ = gate;
    totalPages_ = totalPages;
}

void TFakeEngine::Start() {
    server_.Start();
    if (listenSocket_ >= 0) {
        ::listen(listenSocket_, kListenBacklog);
    }
}

void TFakeEngine::HoldRequests() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void TFakeEngine::ReleaseRequests() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

bool TFakeEngine::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return starts_.size() >= count; });
}

int TFakeEngine::MaxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

std::vector<int> TFakeEngine::Starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

std::vector<std::string> TFakeEngine::Queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

std::vector<TFakeHit> TFakeEngine::NumberedHits(int start, int count) {
    std::vector<TFakeHit> hits;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(start + i);
        hits.push_back({"Maker " + n + " Ltd", "www.maker-" + n + ".example/products/",
                        "Lamps and fittings from maker " + n + "."});
    }
    return hits;
}

std::string TFakeEngine::PageHtml(const std::vector<TFakeHit>& hits) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>results</title></head>\n"
        "<body><div id=\"results\"><ol>\n";
    for (const TFakeHit& hit : hits) {
        html += "<li><div><h3><a href=\"http://" + hit.Url + "\">" + hit.Title +
                "</a></h3></div>\n<span class=url>" + hit.Url + "</span>\n<div class=\"abstr\">" +
                hit.Remark +
                "</div>\n<div class=\"res\"><a href=\"/cache\">Cached</a></div></li>\n";
    }
    html += "</ol></div></body></html>\n";
    return html;
}

void TFakeEngine::Handle(const httplib::Request& req, httplib::Response& res) {
    const int start = std::atoi(RawParam(req.target, "b").c_str());
    const std::string query = RawParam(req.target, "p");

    std::unique_lock lock(mutex_);
    starts_.push_back(start);
    queries_.push_back(query);
    ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    changed_.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + kMaxHold;
    changed_.wait_until(lock, deadline, [&] {
        if (closing_) {
            return true;
        }
        if (holding_) {
            return false;
        }
        return gate_ <= 0 || inFlight_ >= std::min(gate_, totalPages_ - released_);
    });
    ++released_;
    changed_.notify_all();
    if (delay_.count() > 0) {
        changed_.wait_for(lock, delay_, [&] { return closing_; });
    }
    --inFlight_;
    const TPageFn pages = pages_;
    const TBodyFn body = body_;
    const TStatusFn status = status_;
    const int hitsPerPage = hitsPerPage_;
    lock.unlock();

    if (status) {
        res.status = status(start);
    }
    std::string html;
    if (body) {
        html = body(start, query);
    } else {
        html = PageHtml(pages ? pages(start, query) : NumberedHits(start, hitsPerPage));
    }
    res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace mercaro::testing
