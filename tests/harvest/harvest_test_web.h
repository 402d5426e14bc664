// A small web of company sites for the harvest tests, served from loopback by one server.
// Sites have names ("www.a.test") that only the test's resolver knows; every download of
// them is pinned to the server's address with the downloader's resolve list, so no name
// ever reaches the system resolver. Pages can be slowed down, held until released, or
// held until a number of requests are in flight at once. Requests for "/robots.txt" are
// kept apart from the others, so that the page lists show the crawl's pages alone; a
// robots.txt is served like a page when one was added.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_MessageTarget.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"

namespace mercaro::testing {

// Runs an HTTP server on a loopback address and a free port until destroyed. Returns from
// the constructor once the server answers: it asks for kReadyPath, which handlers answer
// without recording it.
class TServerRunner {
public:
    static constexpr const char* kReadyPath = "/.ready";
    TServerRunner(httplib::Server& Server, const std::string& Address, bool Secure = false);
    ~TServerRunner();
    TServerRunner(const TServerRunner&) = delete;
    TServerRunner& operator=(const TServerRunner&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    httplib::Server& server_;
    std::thread thread_;
    int port_ = 0;
};

struct TTestPage {
    std::string Body;
    std::chrono::milliseconds Delay{0};
    // Answered only once ReleaseHeld() was called (or the web goes).
    bool Held = false;
    // Answered once this many requests are in flight at once, or after 5 s.
    int WaitForInFlight = 0;
};

class TTestWeb {
public:
    // Serves on Address (127.0.0.1 unless a test needs sites on their own addresses).
    explicit TTestWeb(std::string Address = "127.0.0.1");
    ~TTestWeb();
    TTestWeb(const TTestWeb&) = delete;
    TTestWeb& operator=(const TTestWeb&) = delete;

    // A name the resolver turns into Ip; downloads of it go to this server.
    void AddName(const std::string& Host, const std::string& Ip);
    void AddPage(const std::string& Host, const std::string& Path, TTestPage Page);
    void AddPage(const std::string& Host, const std::string& Path, std::string Body) {
        AddPage(Host, Path, TTestPage{.Body = std::move(Body)});
    }

    [[nodiscard]] int Port() const { return runner_->Port(); }
    // "host:port", as a site stands in the grid.
    [[nodiscard]] std::string HomePage(const std::string& Host) const;
    [[nodiscard]] std::u16string HomePage16(const std::string& Host) const;
    // "http://host:port" + Path.
    [[nodiscard]] std::string Url(const std::string& Host, const std::string& Path) const;

    // Resolves the names given to AddName and dotted addresses; empty for anything else.
    [[nodiscard]] THostResolver Resolver();
    [[nodiscard]] int ResolverCalls(const std::string& Host) const;

    // "host target" of every request in arrival order; the target as sent, undecoded.
    [[nodiscard]] std::vector<std::string> Requests() const;
    // The targets requested from one host, in order.
    [[nodiscard]] std::vector<std::string> Targets(const std::string& Host) const;
    // How often "/robots.txt" was asked for on Host.
    [[nodiscard]] int RobotsRequests(const std::string& Host) const;
    [[nodiscard]] int MaxInFlight() const;
    // The connections that requests for Host came over (told apart by the client's port).
    [[nodiscard]] size_t Connections(const std::string& Host) const;
    // Waits until Count requests arrived in all; false after Timeout.
    bool WaitForRequests(size_t Count, std::chrono::milliseconds Timeout);
    void ReleaseHeld();

private:
    void Handle(const httplib::Request& Req, httplib::Response& Res);

    std::string address_;
    httplib::Server server_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> names_;
    std::map<std::string, int> resolverCalls_;
    std::map<std::string, TTestPage> pages_;  // "host path"
    std::vector<std::string> requests_;
    std::map<std::string, int> robotsRequests_;         // by host
    std::map<std::string, std::set<int>> clientPorts_;  // by host
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    bool released_ = false;
    std::unique_ptr<TServerRunner> runner_;
};

// One message as the receiver saw it.
struct TSeenMessage {
    TMessageId Msg{};
    std::intptr_t WParam = 0;
    std::intptr_t LParam = 0;
    // The harvest event it carried; nothing for a message that carries none.
    std::optional<THarvestEvent> Event;

    // The event as a T, or nullptr.
    template <class T>
    [[nodiscard]] const T* As() const {
        return Event ? std::get_if<T>(&*Event) : nullptr;
    }
};

// A receiver that records every message, on the sending thread.
class TMessageLog {
public:
    TMessageLog();
    [[nodiscard]] std::shared_ptr<TMessageTarget> Target() const { return target_; }
    [[nodiscard]] std::vector<TSeenMessage> Messages() const;
    // Waits until a message with this number arrived; false after Timeout.
    bool WaitFor(TMessageId Msg, std::chrono::milliseconds Timeout);
    // The states, pages and addresses reported for one row, in order.
    [[nodiscard]] std::vector<THarvestRowState> States(int32_t Row) const;
    [[nodiscard]] std::vector<RHarvestRowState> StateEvents(int32_t Row) const;
    [[nodiscard]] std::vector<std::u16string> Pages(int32_t Row) const;
    [[nodiscard]] std::vector<std::u16string> Addresses(int32_t Row) const;
    [[nodiscard]] size_t Count(TMessageId Msg) const;

private:
    void Record(TMessage& Msg);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<TSeenMessage> messages_;
    std::shared_ptr<TCallbackMessageTarget> target_;
};

std::vector<std::u16string> Texts(std::initializer_list<const char*> Utf8);

}  // namespace mercaro::testing
