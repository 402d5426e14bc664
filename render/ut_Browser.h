// Pages rendered in a headless browser, for the sites whose pages are built by their scripts.
// One browser process serves many pages at once, each in a tab of its own (a fresh browser
// context, so no page sees another's cookies or storage), driven over the DevTools protocol
// (render/ut_DevTools.h).
//
// The browser itself fetches nothing: every request a page makes is paused and handed to the
// caller's TResourceFetch, which applies the caller's rules (same site, robots.txt, the
// per-host limits, its proxy and agent) and either refuses it or answers it with the bytes
// it fetched itself. Requests that cannot change the document (images, style sheets, fonts,
// media) are refused here. Host names are mapped to nothing, so that the browser's own
// background services cannot reach anyone either.
//
// A page has a time limit and a memory limit. The document is taken once the network has
// settled after the load event (no request for Settle), or the page ends at its time limit: a
// page whose scripts never yield is closed from outside, with its reason.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "render/ut_DevTools.h"

namespace mercaro::render {

// The values are never renumbered: the harvest's log names them.
enum class TRenderOutcome {
    Rendered = 0,
    TimeLimit,         // closed at its time limit; Html is empty
    Crashed,           // the tab's renderer died, usually past its memory limit
    NavigationFailed,  // the page itself could not be loaded (refused or failed)
    BrowserFailed,     // no browser to render with, or it stopped answering
    Stopped,           // the caller's stop token ended it
};

std::string_view RenderOutcomeName(TRenderOutcome Outcome);

// One request of a page, as the browser would send it.
struct RResourceRequest {
    std::string Url;
    std::string Method;
    // DevTools' resource type: "Document" (the page or a frame), "Script", "XHR", "Fetch".
    std::string ResourceType;
    [[nodiscard]] bool Navigation() const { return ResourceType == "Document"; }
};

// What the caller made of it: refused (with why), or the answer to give the page.
struct RResourceAnswer {
    bool Refused = false;
    std::string Reason;
    int Status = 200;
    std::string Body;
};

// Called on the thread that called Render, one request at a time.
using TResourceFetch = std::function<RResourceAnswer(const RResourceRequest&)>;

inline constexpr std::chrono::milliseconds kDefaultSettle{500};

struct RRenderRequest {
    std::string Url;
    std::chrono::milliseconds TimeLimit{15000};
    // Quiet after the load event before the document is taken; a page's timers that fire
    // within it are seen.
    std::chrono::milliseconds Settle = kDefaultSettle;
    TResourceFetch Fetch;
    std::stop_token Stop;
};

struct RRenderResult {
    TRenderOutcome Outcome = TRenderOutcome::BrowserFailed;
    std::string Html;    // UTF-8, the document as the scripts left it
    std::string Reason;  // a sentence when Outcome is not Rendered
    int Requests = 0;    // requests the page made
    int Refused = 0;     // of them, refused by the caller's rules or as not needed
};

struct RBrowserOptions {
    // The program to start: a path, or a name looked up on PATH (FindBrowser).
    std::string Executable;
    // navigator.userAgent; empty: the browser's own.
    std::string UserAgent;
    // Pages rendered at once; a further Render waits for a free tab within its time limit.
    int Tabs = 4;
    // The JavaScript heap of one page's renderer, in MiB; a page past it crashes alone.
    int PageMemoryMb = 512;
};

// The programs tried when none is configured, in order.
inline constexpr std::string_view kBrowserNames[] = {"chromium-headless-shell", "chromium"};

// The full path of Configured (a path, or a name on PATH), or when Configured is empty of
// the first of kBrowserNames found on PATH; empty when there is none.
std::string FindBrowser(std::string_view Configured);

// The arguments after the program's name: headless, no first run, background networking,
// updates, sync and metrics off, every host name mapped to nothing, the DevTools port chosen
// by the browser, UserDataDir as its profile, --no-sandbox only when AsRoot.
std::vector<std::string> BrowserArguments(const RBrowserOptions& Options,
                                          const std::string& UserDataDir, bool AsRoot);

// One running browser. Its whole process group (the Debian programs are shell scripts that
// start the real one) and its temporary profile go with the object.
class TBrowser {
public:
    // Starts Options.Executable; ERenderError with the reason when it does not come up.
    explicit TBrowser(RBrowserOptions Options);
    ~TBrowser();
    TBrowser(const TBrowser&) = delete;
    TBrowser& operator=(const TBrowser&) = delete;

    // Renders one page; safe from any thread. Never throws.
    RRenderResult Render(const RRenderRequest& Request);

    [[nodiscard]] pid_t ProcessGroup() const { return group_; }
    // The browser's temporary profile, removed with the object.
    [[nodiscard]] const std::string& ProfileDir() const { return profileDir_; }

private:
    bool TakeTab(TRenderClock::time_point Deadline, const std::stop_token& Stop);
    void GiveTab();
    void RunPage(const std::string& Session, const RRenderRequest& Request,
                 TRenderClock::time_point Deadline, RRenderResult& Result);
    void AnswerRequest(const std::string& Session, const nlohmann::json& Params,
                       const RRenderRequest& Request, RRenderResult& Result);
    void EndProcessGroup();
    void CloseTether();

    RBrowserOptions options_;
    std::string profileDir_;
    pid_t group_ = 0;
    // This process's ends of the browser's pipes (fds 3 and 4 in the browser).
    std::array<int, 2> tether_{-1, -1};
    std::unique_ptr<TDevToolsClient> client_;

    std::mutex tabsMutex_;
    std::condition_variable_any tabFree_;
    int tabsInUse_ = 0;
};

// A browser started on demand: by the first Render, once. When it cannot start, OnStartFailure
// hears why (once, on the thread of that Render), every Render says BrowserFailed with the
// reason, and Failure holds it. Safe from any thread.
class TRenderPool {
public:
    using TStartFailure = std::function<void(const std::string& Reason)>;
    explicit TRenderPool(RBrowserOptions Options, TStartFailure OnStartFailure = {});
    ~TRenderPool();
    TRenderPool(const TRenderPool&) = delete;
    TRenderPool& operator=(const TRenderPool&) = delete;

    RRenderResult Render(const RRenderRequest& Request);
    [[nodiscard]] bool Started() const;
    [[nodiscard]] std::string Failure() const;

private:
    TBrowser* Browser();

    RBrowserOptions options_;
    TStartFailure onStartFailure_;
    mutable std::mutex mutex_;
    bool tried_ = false;
    std::string failure_;
    std::unique_ptr<TBrowser> browser_;
};

}  // namespace mercaro::render
