// A web search engine on loopback that answers "/search?...&b=START&p=QUERY" with a result
// page in the markup the reference plug-in decodes. It records what it was asked and how
// many requests it served at once, and can hold requests back so that a test decides when
// pages arrive. Every wait inside it is bounded, so it always stops by itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace mercaro::testing {

struct TFakeHit {
    std::string Title;   // HTML inside the h3 element
    std::string Url;     // the displayed address
    std::string Remark;  // HTML inside the description element
};

class TFakeEngine {
public:
    // The hits of the page that starts at record `start` for `query`.
    using TPageFn = std::function<std::vector<TFakeHit>(int start, const std::string& query)>;
    // The whole answer, when a test needs a page the markup helper cannot make.
    using TBodyFn = std::function<std::string(int start, const std::string& query)>;
    // The HTTP status of the page that starts at record `start`.
    using TStatusFn = std::function<int(int start)>;

    // Longest a held or gated request waits before it is answered anyway.
    static constexpr std::chrono::seconds kMaxHold{20};

    TFakeEngine();
    ~TFakeEngine();
    TFakeEngine(const TFakeEngine&) = delete;
    TFakeEngine& operator=(const TFakeEngine&) = delete;

    // Set these before Start.
    void SetHitsPerPage(int hits);
    void SetPages(TPageFn pages);
    void SetBody(TBodyFn body);
    void SetDelay(std::chrono::milliseconds delay);
    // Every request waits until `gate` requests are in flight at once, or until all of the
    // `totalPages` not yet answered are in flight, whichever is fewer.
    void SetGate(int gate, int totalPages);

    void Start();
    // May change while the engine serves: pages answer with this status (200 without it).
    void SetStatus(TStatusFn status);
    [[nodiscard]] std::string BaseUrl() const { return server_.BaseUrl(); }

    // Held requests wait until released (or kMaxHold passes).
    void HoldRequests();
    void ReleaseRequests();

    // Waits until `count` requests have arrived; false when `timeout` passed first.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout);

    [[nodiscard]] int MaxInFlight() const;
    // The b parameter of every request, in the order the requests arrived.
    [[nodiscard]] std::vector<int> Starts() const;
    // The p parameter of every request, in arrival order.
    [[nodiscard]] std::vector<std::string> Queries() const;

    // Default hits: `count` distinct sites numbered from `start`.
    static std::vector<TFakeHit> NumberedHits(int start, int count);
    // A result page holding the hits in the engine's markup.
    static std::string PageHtml(const std::vector<TFakeHit>& hits);

private:
    void Handle(const httplib::Request& req, httplib::Response& res);

    static constexpr int kListenBacklog = 128;
    int listenSocket_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int hitsPerPage_ = 40;
    TPageFn pages_;
    TBodyFn body_;
    TStatusFn status_;
    std::chrono::milliseconds delay_{0};
    int gate_ = 0;
    int totalPages_ = 0;
    int released_ = 0;
    bool holding_ = false;
    bool closing_ = false;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    std::vector<int> starts_;
    std::vector<std::string> queries_;
    // Last member: its handlers use everything above, so it stops first.
    TLoopbackServer server_;
};

}  // namespace mercaro::testing
