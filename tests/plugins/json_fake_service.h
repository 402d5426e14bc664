// A loopback fake of one JSON search service (SearXNG, Brave or Mojeek), answering as the
// service documents it and with the recorded answers in tests/plugins/samples. Shared by the
// tests that search it through TSearchRun and by bench/. What it answers depends on the
// keyword, so one server shows every way a search can end:
//   "nothing"   the service's answer without hits
//   "busy"      the service's rate refusal (429; Mojeek: its documented error answer)
//   "throttled" a bare 429
//   "forbidden" a bare 403
//   "broken"    200 with text that is not JSON
//   "strange"   200 with JSON of another shape
//   "slow"      held until the object goes (or kMaxHold passes): past any short time-out
//   otherwise   the recorded page of hits
// A key other than kGoodKey gets the service's key refusal. Every keyword is recorded as the
// service decoded it from the request (%XX decoded, "+" read as a space, as form-style query
// parsers do).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace mercaro::testing {

enum class TJsonService { Searxng, Brave, Mojeek };

class TJsonFakeService {
public:
    static constexpr const char* kGoodKey = "good-key";
    static constexpr std::chrono::seconds kMaxHold{20};

    explicit TJsonFakeService(TJsonService Service);
    ~TJsonFakeService();
    TJsonFakeService(const TJsonFakeService&) = delete;
    TJsonFakeService& operator=(const TJsonFakeService&) = delete;

    void Start();
    [[nodiscard]] std::string BaseUrl() const { return server_.BaseUrl(); }
    // The decoded keyword of every request, in arrival order.
    [[nodiscard]] std::vector<std::string> Keywords() const;
    // Waits until `Count` requests have arrived; false when `Timeout` passed first.
    bool WaitForRequests(size_t Count, std::chrono::milliseconds Timeout) const;
    // Hits on the recorded page of hits: its results that have an address.
    [[nodiscard]] size_t SampleHits() const;

private:
    void Handle(const httplib::Request& req, httplib::Response& res);
    void Hold();

    const TJsonService service_;
    std::string hitsPage_;
    std::string emptyPage_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    mutable std::condition_variable arrived_;
    bool closing_ = false;
    std::vector<std::string> keywords_;
    // Last member: its handlers use everything above, so it stops first.
    TLoopbackServer server_;
};

// The recorded sample of that name (tests/plugins/samples), as bytes.
std::string JsonSample(const std::string& Name);

}  // namespace mercaro::testing
