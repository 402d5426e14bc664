/*
 * Runs one headless browser as a child process and turns a URL into the HTML that the page's
 * scripts leave behind. TRenderPool starts the TBrowser on the first request and hands requests on
 * to it; TBrowser::Render takes a tab slot, opens a tab in a browser context of its own, lets
 * RunPage drive it and closes both again. The page loads nothing by itself: its requests are
 * paused and then answered by the caller's Fetch function or refused. Rendering threads share the
 * DevTools client and the tab count, which tabsMutex_ guards, and tell their messages apart by
 * session id.
 */
#include "render/ut_Browser.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

// POSIX leaves this declaration to the program. posix_spawn below gets it, so the browser inherits
// this process's environment.
extern char** environ;

namespace mercaro::render {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A browser that has not written its DevTools port by then will not start.
constexpr auto kStartTimeOut = std::chrono::seconds(20);
// The browser's own commands (a tab made or closed) answer at once, whatever a page does.
constexpr auto kCommandTimeOut = std::chrono::seconds(5);
// How long an ended browser gets to go before its group is killed outright.
constexpr auto kExitGrace = std::chrono::seconds(3);
// A stop request is seen within this.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

// The kinds of request a page may make: its documents, its scripts and what they fetch.
// Whatever else it asks for cannot add text to the document.
bool NeededType(std::string_view Type) {
    static constexpr std::string_view kNeeded[] = {"Document", "Script", "XHR", "Fetch"};
    return std::find(std::begin(kNeeded), std::end(kNeeded), Type) != std::end(kNeeded);
}

// The fulfilled answer carries this as its one header, so the type follows from what the page
// asked for, not from what the fetched server said. XHR and Fetch bodies get the neutral type.
std::string ContentTypeFor(std::string_view Type) {
    if (Type == "Document") {
        return "text/html";
    }
    if (Type == "Script") {
        return "text/javascript";
    }
    return "application/octet-stream";
}

// EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
// hence the extra 1. Five bytes need 4 * ((5 + 2) / 3) + 1 = 9 places; the call returns 8, and the
// resize drops the NUL. Empty input gives an empty string.
std::string Base64(std::string_view Bytes) {
    std::string out(4 * ((Bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(Bytes.data()),
                                        static_cast<int>(Bytes.size()));
    out.resize(static_cast<size_t>(std::max(written, 0)));
    return out;
}

// The regular-file test keeps out folders, which usually pass X_OK too. With the error_code
// overload a missing path gives false instead of an exception.
bool Executable(const fs::path& Path) {
    std::error_code error;
    return fs::is_regular_file(Path, error) && ::access(Path.c_str(), X_OK) == 0;
}

// Quotes the browser's log in the message about a failed start. Blank lines are passed over, and a
// file that cannot be opened gives an empty text.
std::string LastLine(const fs::path& File) {
    std::ifstream in(File);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// The stream's default format drops trailing zeros: 1500 ms reads "1.5 s", 20000 ms reads "20 s".
std::string Seconds(std::chrono::milliseconds Time) {
    std::ostringstream text;
    text << static_cast<double>(Time.count()) / 1000.0 << " s";
    return text.str();
}

}  // namespace

std::string_view RenderOutcomeName(TRenderOutcome Outcome) {
    switch (Outcome) {
        case TRenderOutcome::Rendered:
            return "rendered";
        case TRenderOutcome::TimeLimit:
            return "time limit";
        case TRenderOutcome::Crashed:
            return "crashed";
        case TRenderOutcome::NavigationFailed:
            return "not loaded";
        case TRenderOutcome::BrowserFailed:
            return "no browser";
        case TRenderOutcome::Stopped:
            return "stopped";
    }
    return "unknown";
}

// A configured name is final: if it is not executable the result is empty, and the known names are
// not tried in its place. Without one, the first of kBrowserNames that is found wins, so their
// order is the preference.
std::string FindBrowser(std::string_view Configured) {
    const auto find = [](std::string_view Name) -> std::string {
        // As in a shell, a name with a slash is a path and is not looked up in PATH.
        if (Name.find('/') != std::string_view::npos) {
            return Executable(fs::path(Name)) ? fs::absolute(fs::path(Name)).string()
                                              : std::string();
        }
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            // An empty PATH entry means the current folder: "/usr/bin::/bin" tries ./Name second.
            const fs::path candidate = fs::path(dir.empty() ? "." : dir) / Name;
            if (Executable(candidate)) {
                return candidate.string();
            }
        }
        return {};
    };
    if (!Configured.empty()) {
        return find(Configured);
    }
    for (const std::string_view name : kBrowserNames) {
        if (std::string found = find(name); !found.empty()) {
            return found;
        }
    }
    return {};
}

// Port 0 lets the system pick a free port, which the browser writes to DevToolsActivePort in
// UserDataDir; the constructor reads it there, so the two belong together. The script heap limit
// never goes below 16 MB: a PageMemoryMb of 0 still gives 16.
std::vector<std::string> BrowserArguments(const RBrowserOptions& Options,
                                          const std::string& UserDataDir, bool AsRoot) {
    std::vector<std::string> args = {
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-breakpad",
        "--disable-crash-reporter",
        "--disable-domain-reliability",
        "--disable-client-side-phishing-detection",
        "--disable-default-apps",
        "--disable-extensions",
        "--metrics-recording-only",
        "--mute-audio",
        // Every request is answered by the caller, so the browser needs no name at all, and
        // its update and metrics services, which ask whatever the flags, find none.
        "--host-resolver-rules=MAP * ~NOTFOUND",
        "--remote-debugging-address=127.0.0.1",
        "--remote-debugging-port=0",
        // Fds 3 and 4 are pipes to this process: the browser ends when they close, so it does
        // not outlive a harvest that was killed before it could end it.
        "--remote-debugging-pipe",
        "--user-data-dir=" + UserDataDir,
        "--js-flags=--max-old-space-size=" + std::to_string(std::max(Options.PageMemoryMb, 16)),
    };
    if (!Options.UserAgent.empty()) {
        args.push_back("--user-agent=" + Options.UserAgent);
    }
    if (AsRoot) {
        // The browser refuses to start as root with its sandbox; users are not root.
        args.emplace_back("--no-sandbox");
    }
    args.emplace_back("about:blank");
    return args;
}

// ---- TBrowser ----------------------------------------------------------------------------

TBrowser::TBrowser(RBrowserOptions Options) : options_(std::move(Options)) {
    const std::string program = FindBrowser(options_.Executable);
    if (program.empty()) {
        throw ERenderError(
            options_.Executable.empty()
                ? "no browser to render pages with: install chromium-headless-shell (or "
                  "chromium), or name one"
                : "the browser '" + options_.Executable + "' is not an executable program");
    }
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern then holds the
    // real folder name.
    std::string pattern = (fs::temp_directory_path() / "mercaro-browser-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw ERenderError("no temporary folder for the browser's profile");
    }
    profileDir_ = pattern;
    const fs::path log = fs::path(profileDir_) / "browser.log";

    std::vector<std::string> args = BrowserArguments(options_, profileDir_, ::geteuid() == 0);
    args.insert(args.begin(), program);
    // argv points into the strings of args, so args must neither change nor go away before
    // posix_spawn has returned.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Close-on-exec keeps this process's ends out of the programs it starts. A child holding a
    // copy would keep the pipe open after this process is gone, and the browser would not notice
    // the end.
    std::array<int, 2> toBrowser{-1, -1};
    std::array<int, 2> fromBrowser{-1, -1};
    if (::pipe2(toBrowser.data(), O_CLOEXEC) != 0 || ::pipe2(fromBrowser.data(), O_CLOEXEC) != 0) {
        std::error_code ignored;
        fs::remove_all(profileDir_, ignored);
        throw ERenderError("no pipe to the browser");
    }
    // These two ends are only held, not used for messages: commands go through client_. Closing
    // them is what tells the browser that its owner is gone.
    tether_ = {toBrowser[1], fromBrowser[0]};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The error output goes to the log, so that LastLine can say why a browser ended at its start.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that the wrapper script and everything the browser starts end
    // together.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why the pid can serve as
    // the group id in every kill(-group) later.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    // posix_spawn returns its error number instead of setting errno. No process exists here, so
    // only the pipes and the profile folder have to go.
    if (spawned != 0) {
        CloseTether();
        std::error_code ignored;
        fs::remove_all(profileDir_, ignored);
        throw ERenderError("the browser '" + program + "' could not be started");
    }
    // The sign of group_ carries state: positive is a started process not yet waited for, negative
    // one already reaped whose group may still have members, and 0 means there is nothing to end.
    group_ = pid;

    try {
        const fs::path portFile = fs::path(profileDir_) / "DevToolsActivePort";
        const auto deadline = TRenderClock::now() + kStartTimeOut;
        // Polls every 20 ms for the file with the port on its first line and the DevTools path on
        // its second. A file that has no path yet counts as not ready and is read again on the
        // next round.
        while (true) {
            std::ifstream in(portFile);
            std::string port;
            std::string path;
            if (std::getline(in, port) && std::getline(in, path) && !path.empty()) {
                client_ =
                    std::make_unique<TDevToolsClient>(static_cast<uint16_t>(std::stoi(port)), path);
                break;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                group_ = -pid;  // reaped: only the rest of its group may be left
                throw ERenderError("the browser '" + program +
                                   "' ended at its start: " + LastLine(log));
            }
            if (TRenderClock::now() >= deadline) {
                throw ERenderError("the browser '" + program + "' did not come up within " +
                                   std::to_string(kStartTimeOut.count()) + " s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the process, the pipes and the
        // profile folder are cleared up here before the error goes on.
        EndProcessGroup();
        throw;
    }
}

TBrowser::~TBrowser() {
    EndProcessGroup();
}

// Ends the browser in steps: its own close command, SIGTERM to the group, up to kExitGrace of
// waiting, then SIGKILL. It resets each field it has dealt with, so a second call finds nothing
// left to do.
void TBrowser::EndProcessGroup() {
    if (client_ != nullptr) {
        try {
            client_->Call("Browser.close", json::object(), TRenderClock::now() + kCommandTimeOut);
        } catch (const ERenderError&) {
            // It is ended by signal below anyway.
        }
    }
    const pid_t group = group_ > 0 ? group_ : -group_;
    if (group != 0) {
        ::kill(-group, SIGTERM);
        const auto deadline = TRenderClock::now() + kExitGrace;
        bool reaped = group_ < 0;
        while (TRenderClock::now() < deadline) {
            if (!reaped) {
                int status = 0;
                reaped = ::waitpid(group, &status, WNOHANG) == group;
            }
            // Signal 0 only asks whether the group still has a member. The leader must be reaped
            // first, because a dead process that nobody has waited for still counts as one; only
            // then can ESRCH mean that everything is gone.
            if (reaped && ::kill(-group, 0) != 0 && errno == ESRCH) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(-group, SIGKILL);
        // After SIGKILL a blocking wait is short, and it keeps the leader from staying behind as a
        // zombie.
        if (!reaped) {
            int status = 0;
            ::waitpid(group, &status, 0);
        }
        group_ = 0;
    }
    // The profile folder goes last, once no process of the group should still be writing to it.
    client_.reset();
    CloseTether();
    if (!profileDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(profileDir_, ignored);
        profileDir_.clear();
    }
}

void TBrowser::CloseTether() {
    for (int& fd : tether_) {
        if (fd >= 0) {
            ::close(fd);
            // The number may soon belong to another file, so it is forgotten at once and a second
            // call cannot close that one.
            fd = -1;
        }
    }
}

// Waits for a free slot, a stop request or the deadline, whichever comes first. The wait returns
// the state of the condition, so false means no slot was taken and GiveTab must not be called. A
// Tabs setting of 0 or less still allows one tab.
bool TBrowser::TakeTab(TRenderClock::time_point Deadline, const std::stop_token& Stop) {
    std::unique_lock lock(tabsMutex_);
    const bool free = tabFree_.wait_until(
        lock, Stop, Deadline, [this] { return tabsInUse_ < std::max(options_.Tabs, 1); });
    if (!free) {
        return false;
    }
    ++tabsInUse_;
    return true;
}

void TBrowser::GiveTab() {
    {
        std::lock_guard lock(tabsMutex_);
        --tabsInUse_;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex. One slot came free, so one waiter is enough.
    tabFree_.notify_one();
}

RRenderResult TBrowser::Render(const RRenderRequest& Request) {
    RRenderResult result;
    // Taken before the wait for a tab, so queueing uses up the page's time: with a limit of 30 s,
    // a wait of 12 s leaves 18 s for the page.
    const auto deadline = TRenderClock::now() + Request.TimeLimit;
    if (!TakeTab(deadline, Request.Stop)) {
        result.Outcome =
            Request.Stop.stop_requested() ? TRenderOutcome::Stopped : TRenderOutcome::TimeLimit;
        result.Reason = "no tab came free within " + Seconds(Request.TimeLimit);
        return result;
    }
    std::string context;
    std::string target;
    std::string session;
    try {
        const auto commandDeadline = [] { return TRenderClock::now() + kCommandTimeOut; };
        const auto call = [&](const std::string& Method, json Params) {
            std::optional<json> answer =
                client_->Call(Method, std::move(Params), commandDeadline());
            if (!answer) {
                throw ERenderError("the browser did not answer " + Method);
            }
            return *answer;
        };
        // A context of its own keeps cookies and storage of one page from reaching another.
        // disposeOnDetach lets the browser drop it if the connection goes away.
        context = call("Target.createBrowserContext", {{"disposeOnDetach", true}})
                      .at("browserContextId")
                      .get<std::string>();
        target =
            call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", context}})
                .at("targetId")
                .get<std::string>();
        // With flatten, the tab's messages travel over the one existing connection, marked with
        // this session id.
        session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})
                      .at("sessionId")
                      .get<std::string>();
        client_->Open(session);
        RunPage(session, Request, deadline, result);
    } catch (const std::exception& error) {
        // Catches more than ERenderError: a reply without an expected field throws a JSON
        // exception, and Fetch may throw too. Whatever had been read by then is discarded.
        result.Outcome = TRenderOutcome::BrowserFailed;
        result.Reason = error.what();
        result.Html.clear();
    }
    // Closed by the browser, from outside the page: this works whatever its scripts do.
    try {
        // The ids show how far the setup came: an empty one was never created and needs no
        // closing.
        if (!target.empty()) {
            client_->Call("Target.closeTarget", {{"targetId", target}},
                          TRenderClock::now() + kCommandTimeOut);
        }
        if (!context.empty()) {
            client_->Call("Target.disposeBrowserContext", {{"browserContextId", context}},
                          TRenderClock::now() + kCommandTimeOut);
        }
    } catch (const ERenderError&) {
        // A tab the browser cannot close any more goes with the browser.
    }
    if (!session.empty()) {
        client_->Forget(session);
    }
    // The slot is given back only after the attempt to close the tab, so a waiting thread does not
    // open its own beside one still being closed.
    GiveTab();
    return result;
}

void TBrowser::RunPage(const std::string& Session, const RRenderRequest& Request,
                       TRenderClock::time_point Deadline, RRenderResult& Result) {
    // The page's events count only once its domains are on, so the page is opened after that.
    std::vector<int64_t> enabling = {
        client_->Send(
            "Fetch.enable",
            {{"patterns", json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
            Session),
        client_->Send("Page.enable", json::object(), Session),
        client_->Send("Inspector.enable", json::object(), Session)};
    while (!enabling.empty()) {
        const std::optional<json> message = client_->Next(Session, Deadline);
        if (!message) {
            throw ERenderError("the browser did not open the page's tab");
        }
        // Replies carry the id of their command, while events have none and read as 0. The order
        // of the replies does not matter; the loop ends when all three ids are gone.
        std::erase(enabling, message->value("id", int64_t{0}));
    }
    // Sent without waiting: the reply can depend on the document request, which stays paused until
    // the loop below answers it.
    const int64_t navigation = client_->Send("Page.navigate", {{"url", Request.Url}}, Session);
    bool loaded = false;
    // 0 means the document has not been asked for yet; any other value is the id of that command,
    // so it is sent once.
    int64_t snapshot = 0;
    auto lastActivity = TRenderClock::now();

    while (true) {
        const auto now = TRenderClock::now();
        if (Request.Stop.stop_requested()) {
            Result.Outcome = TRenderOutcome::Stopped;
            Result.Reason = "stopped";
            return;
        }
        if (now >= Deadline) {
            Result.Outcome = TRenderOutcome::TimeLimit;
            Result.Reason = loaded ? "still busy after " + Seconds(Request.TimeLimit) +
                                         ": closed before its document was taken"
                                   : "not loaded within " + Seconds(Request.TimeLimit) +
                                         ": its scripts kept the page busy, so it was closed";
            return;
        }
        // The document is taken once the load event has come and nothing has happened for Settle.
        // With a Settle of 500 ms, a load at 2.0 s and a last request answered at 2.3 s, it is
        // asked for at 2.8 s.
        if (loaded && snapshot == 0 && now >= lastActivity + Request.Settle) {
            snapshot = client_->Send(
                "Runtime.evaluate",
                {{"expression", "document.documentElement.outerHTML"}, {"returnByValue", true}},
                Session);
        }
        // Sleeps no longer than the nearest thing to check: with 30 ms of Settle left it waits 30
        // ms, not the full kStopPoll.
        auto wake = std::min(Deadline, now + kStopPoll);
        if (loaded && snapshot == 0) {
            wake = std::min(wake, lastActivity + Request.Settle);
        }
        const std::optional<json> message = client_->Next(Session, wake);
        if (!message) {
            // No message means either that the wait ran out, which is normal, or that the
            // connection is gone, which would otherwise look like silence until the deadline.
            if (!client_->Connected()) {
                throw ERenderError("the browser closed its DevTools connection");
            }
            continue;
        }
        const int64_t id = message->value("id", int64_t{0});
        if (id != 0 && id == navigation) {
            // A failed load comes as errorText inside a normal result, a refused command as an
            // "error" member. Either ends the page.
            const std::string failed =
                message->value("result", json::object()).value("errorText", std::string());
            if (!failed.empty() || message->contains("error")) {
                Result.Outcome = TRenderOutcome::NavigationFailed;
                Result.Reason = failed.empty() ? "the page could not be opened" : failed;
                return;
            }
            continue;
        }
        if (id != 0 && id == snapshot) {
            // The outer result is the command's reply, the inner one the evaluated object that
            // holds the value. An expression that failed yields no string there.
            const json value =
                message->value("result", json::object()).value("result", json::object());
            if (!value.contains("value") || !value["value"].is_string()) {
                throw ERenderError("the page's document could not be read");
            }
            Result.Html = value["value"].get<std::string>();
            Result.Outcome = TRenderOutcome::Rendered;
            return;
        }
        const std::string method = message->value("method", std::string());
        if (method == "Fetch.requestPaused") {
            AnswerRequest(Session, message->value("params", json::object()), Request, Result);
            // Read anew after the answer, so that time spent in Fetch does not count as quiet
            // time.
            lastActivity = TRenderClock::now();
        } else if (method == "Page.loadEventFired") {
            loaded = true;
            lastActivity = TRenderClock::now();
        } else if (method == "Inspector.targetCrashed") {
            Result.Outcome = TRenderOutcome::Crashed;
            // The crash event gives no cause, so the memory limit is offered only as a question.
            Result.Reason = "the page's renderer crashed (past its memory limit of " +
                            std::to_string(options_.PageMemoryMb) + " MiB?)";
            return;
        }
    }
}

// A paused request waits until it is failed or fulfilled, so each path sends one of the two. Their
// replies are not awaited: they reach RunPage's loop with ids it does not look for and pass
// through without effect.
void TBrowser::AnswerRequest(const std::string& Session, const json& Params,
                             const RRenderRequest& Request, RRenderResult& Result) {
    const std::string requestId = Params.value("requestId", std::string());
    const json request = Params.value("request", json::object());
    RResourceRequest asked{.Url = request.value("url", std::string()),
                           .Method = request.value("method", std::string("GET")),
                           .ResourceType = Params.value("resourceType", std::string())};
    // Counts refused requests too, so Refused is a part of Requests.
    ++Result.Requests;
    RResourceAnswer answer;
    // An image, for example, is refused without Fetch being asked. Fetch runs on the rendering
    // thread, and its time counts against the page's deadline.
    if (NeededType(asked.ResourceType) && Request.Fetch) {
        answer = Request.Fetch(asked);
    } else {
        answer.Refused = true;
    }
    if (answer.Refused) {
        ++Result.Refused;
        client_->Send("Fetch.failRequest",
                      {{"requestId", requestId}, {"errorReason", "BlockedByClient"}}, Session);
        return;
    }
    // A Status of 0 or less is sent as 200, since the protocol wants a response code. It also
    // takes the body only as Base64.
    client_->Send(
        "Fetch.fulfillRequest",
        {{"requestId", requestId},
         {"responseCode", answer.Status > 0 ? answer.Status : 200},
         {"responseHeaders",
          json::array({{{"name", "Content-Type"}, {"value", ContentTypeFor(asked.ResourceType)}}})},
         {"body", Base64(answer.Body)}},
        Session);
}

// ---- TRenderPool -------------------------------------------------------------------------

TRenderPool::TRenderPool(RBrowserOptions Options, TStartFailure OnStartFailure)
    : options_(std::move(Options)), onStartFailure_(std::move(OnStartFailure)) {}

TRenderPool::~TRenderPool() = default;

// Starts the browser at most once: tried_ is set before the attempt, so a failed start is final
// for this pool. The lock is held throughout, so other callers wait for the outcome instead of
// starting a second browser, and OnStartFailure runs under it. The pool keeps ownership of the
// returned pointer.
TBrowser* TRenderPool::Browser() {
    std::lock_guard lock(mutex_);
    if (!tried_) {
        tried_ = true;
        try {
            browser_ = std::make_unique<TBrowser>(options_);
        } catch (const ERenderError& error) {
            failure_ = error.what();
            if (onStartFailure_) {
                onStartFailure_(failure_);
            }
        }
    }
    return browser_.get();
}

// Only the start is serialised; the rendering itself runs outside mutex_, so several threads can
// render at once, up to the number of tabs. Without a browser, each request gets the stored reason
// and an Outcome left at its default.
RRenderResult TRenderPool::Render(const RRenderRequest& Request) {
    TBrowser* browser = Browser();
    if (browser == nullptr) {
        RRenderResult result;
        result.Reason = Failure();
        return result;
    }
    return browser->Render(Request);
}

// False both before the first request and after a failed start; Failure() tells the two apart,
// being empty in the first case.
bool TRenderPool::Started() const {
    std::lock_guard lock(mutex_);
    return browser_ != nullptr;
}

std::string TRenderPool::Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace mercaro::render
