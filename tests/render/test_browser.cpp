// The page renderer against a real headless browser, inside a namespace with only loopback:
// pages whose text their scripts make, the page that never yields, requests it refuses, and
// the browser's process group. The pages come from the test's own fetch function, so the
// browser is the one program here that could reach out, and it finds no one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/ut_Browser.h"
#include "tests/render/loopback_namespace.h"
#include "tests/support/child_process.h"

namespace mercaro::render {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSite = "http://site.test";

RBrowserOptions Options(int Tabs, std::string Executable = {}) {
    RBrowserOptions options;
    options.Tabs = Tabs;
    options.Executable = std::move(Executable);
    return options;
}

RRenderRequest Request(std::string Url, std::chrono::milliseconds TimeLimit, TResourceFetch Fetch) {
    RRenderRequest request;
    request.Url = std::move(Url);
    request.TimeLimit = TimeLimit;
    request.Fetch = std::move(Fetch);
    return request;
}

// The pages of one made-up site, and what the browser asked of it.
class TPages {
public:
    using TPageMap = std::map<std::string, std::string>;
    explicit TPages(TPageMap Pages) : pages_(std::move(Pages)) {}

    TResourceFetch Fetch() {
        return [this](const RResourceRequest& Request) {
            std::lock_guard lock(mutex_);
            asked_.push_back(Request.ResourceType + " " + Request.Url);
            RResourceAnswer answer;
            if (!Request.Url.starts_with(kSite + "/")) {
                answer.Refused = true;
                answer.Reason = "another site";
                return answer;
            }
            const auto found = pages_.find(Request.Url.substr(kSite.size()));
            if (found == pages_.end()) {
                answer.Status = 404;
                return answer;
            }
            answer.Body = found->second;
            return answer;
        };
    }
    std::vector<std::string> Asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::map<std::string, std::string> pages_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testing::BrowserTestsUnavailable().empty()) {
            browser_ = std::make_unique<TBrowser>(Options(4));
        }
    }
    static void TearDownTestSuite() { browser_.reset(); }

    void SetUp() override {
        if (const std::string& why = testing::BrowserTestsUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }

    static RRenderResult Render(TPages& Pages, const std::string& Path,
                                std::chrono::milliseconds TimeLimit = 10s) {
        return browser_->Render(Request(kSite + Path, TimeLimit, Pages.Fetch()));
    }

    static std::unique_ptr<TBrowser> browser_;
};

std::unique_ptr<TBrowser> BrowserTest::browser_;

struct RScriptCase {
    const char* Name;
    std::map<std::string, std::string> Pages;
    const char* Seen;     // in the rendered document
    const char* NotSeen;  // not in it
};

TEST_F(BrowserTest, TheDocumentIsTakenAfterThePageScriptsRan) {
    const std::vector<RScriptCase> cases = {
        {"a fetch of JSON into the DOM",
         {{"/", "<div id=\"root\"></div><script src=\"/app.js\"></script>"},
          {"/app.js",
           "fetch('/contact.json').then(r => r.json()).then(c => {"
           " document.getElementById('root').textContent = c.mail; });"},
          {"/contact.json", "{\"mail\": \"sales@json.example\"}"}},
         "sales@json.example",
         "{\"mail\""},
        {"string concatenation into a mailto:",
         {{"/",
           "<a id=\"m\">write to us</a><script>var u = 'info', d = 'concat' + '.example';"
           " document.getElementById('m').href = 'mai' + 'lto:' + u + '@' + d;</script>"}},
         "mailto:info@concat.example",
         ""},
        {"atob",
         {{"/",
           "<p id=\"p\"></p><script>document.getElementById('p').textContent ="
           " atob('b2ZmaWNlQGF0b2IuZXhhbXBsZQ==');</script>"}},
         "office@atob.example",
         ""},
        {"a timer",
         {{"/",
           "<p id=\"p\">soon</p><script>setTimeout(() => {"
           " document.getElementById('p').textContent = 'late@timer.example'; }, 200);"
           "</script>"}},
         "late@timer.example",
         ""},
        {"a removed element",
         {{"/",
           "<p id=\"trap\">trap@removed.example</p><p>kept@removed.example</p>"
           "<script>setTimeout(() => document.getElementById('trap').remove(), 100);"
           "</script>"}},
         "kept@removed.example",
         "trap@removed.example"},
    };
    for (const RScriptCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPages pages(c.Pages);
        const RRenderResult result = Render(pages, "/");
        ASSERT_EQ(result.Outcome, TRenderOutcome::Rendered) << result.Reason;
        EXPECT_THAT(result.Html, HasSubstr(c.Seen));
        if (*c.NotSeen != '\0') {
            EXPECT_THAT(result.Html, Not(HasSubstr(c.NotSeen)));
        }
    }
}

TEST_F(BrowserTest, APageInAnEndlessScriptIsClosedAndOthersStillRender) {
    TPages stuck(TPages::TPageMap{{"/", "<p>before</p><script>while (true) {}</script>"}});
    TPages fine(
        TPages::TPageMap{{"/",
                          "<p id=\"p\"></p><script>document.getElementById('p').textContent ="
                          " 'after@loop.example';</script>"}});

    // The other page renders while the stuck one holds its tab.
    RRenderResult stuckResult;
    std::thread stuckPage([&] { stuckResult = Render(stuck, "/", 3s); });
    const RRenderResult fineResult = Render(fine, "/");
    stuckPage.join();

    EXPECT_EQ(stuckResult.Outcome, TRenderOutcome::TimeLimit);
    EXPECT_THAT(stuckResult.Reason, HasSubstr("closed"));
    EXPECT_TRUE(stuckResult.Html.empty());
    ASSERT_EQ(fineResult.Outcome, TRenderOutcome::Rendered) << fineResult.Reason;
    EXPECT_THAT(fineResult.Html, HasSubstr("after@loop.example"));

    // And the browser goes on after it.
    const RRenderResult again = Render(fine, "/");
    EXPECT_EQ(again.Outcome, TRenderOutcome::Rendered) << again.Reason;
}

TEST_F(BrowserTest, RefusedRequestsLeaveTheRestOfThePage) {
    TPages pages(TPages::TPageMap{
        {"/",
         "<p id=\"a\">own@page.example</p><p id=\"b\"></p>"
         "<img src=\"/logo.png\"><link rel=\"stylesheet\" href=\"/site.css\">"
         "<script src=\"http://cdn.elsewhere.test/lib.js\"></script>"
         "<script>document.getElementById('b').textContent ="
         " typeof window.fromCdn === 'undefined' ? 'no-cdn' : 'cdn-ran';</script>"},
        {"/logo.png", "png"},
        {"/site.css", "p{}"}});

    const RRenderResult result = Render(pages, "/");

    ASSERT_EQ(result.Outcome, TRenderOutcome::Rendered) << result.Reason;
    EXPECT_THAT(result.Html, HasSubstr("own@page.example"));
    EXPECT_THAT(result.Html, HasSubstr("no-cdn"));
    // The external script was asked of the rules and refused; the image and the style sheet
    // never reached them.
    EXPECT_THAT(pages.Asked(), ::testing::ElementsAre("Document " + kSite + "/",
                                                      "Script http://cdn.elsewhere.test/lib.js"));
    EXPECT_EQ(result.Refused, 3);
}

TEST_F(BrowserTest, ARefusedPageIsNotLoaded) {
    TPages pages(TPages::TPageMap{});
    const RRenderResult result =
        browser_->Render(Request("http://other.test/", 10s, pages.Fetch()));
    EXPECT_EQ(result.Outcome, TRenderOutcome::NavigationFailed);
    EXPECT_THAT(result.Reason, HasSubstr("BLOCKED_BY_CLIENT"));
}

TEST_F(BrowserTest, PagesAtOnceShareTheTabsOfOneBrowser) {
    TPages pages(
        TPages::TPageMap{{"/",
                          "<p id=\"p\"></p><script>setTimeout(() =>"
                          " document.getElementById('p').textContent = 'many@tabs.example', 50);"
                          "</script>"}});
    std::vector<RRenderResult> results(10);
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (RRenderResult& result : results) {
        threads.emplace_back([&] { result = Render(pages, "/", 20s); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const RRenderResult& result : results) {
        EXPECT_EQ(result.Outcome, TRenderOutcome::Rendered) << result.Reason;
        EXPECT_THAT(result.Html, HasSubstr("many@tabs.example"));
    }
}

TEST_F(BrowserTest, APagePastItsMemoryLimitCrashesAloneAndIsReported) {
    RBrowserOptions options = Options(1);
    options.PageMemoryMb = 32;
    TBrowser small(options);
    TPages hungry(TPages::TPageMap{
        {"/",
         "<script>const keep = []; while (true) { keep.push(new Array(1e6).fill(1.5)); }"
         "</script>"}});
    TPages fine(TPages::TPageMap{{"/", "<p>fine@memory.example</p>"}});

    const RRenderResult crashed = small.Render(Request(kSite + "/", 20s, hungry.Fetch()));
    EXPECT_EQ(crashed.Outcome, TRenderOutcome::Crashed) << crashed.Reason;
    EXPECT_THAT(crashed.Reason, HasSubstr("32 MiB"));
    const RRenderResult after = small.Render(Request(kSite + "/", 10s, fine.Fetch()));
    ASSERT_EQ(after.Outcome, TRenderOutcome::Rendered) << after.Reason;
    EXPECT_THAT(after.Html, HasSubstr("fine@memory.example"));
}

TEST_F(BrowserTest, TheWholeProcessGroupAndTheProfileGoWithTheBrowser) {
    auto browser = std::make_unique<TBrowser>(Options(1));
    TPages pages(TPages::TPageMap{{"/", "<p>x</p>"}});
    ASSERT_EQ(browser->Render(Request(kSite + "/", 10s, pages.Fetch())).Outcome,
              TRenderOutcome::Rendered);
    const pid_t group = browser->ProcessGroup();
    const std::filesystem::path profile = browser->ProfileDir();
    ASSERT_GT(group, 0);
    ASSERT_TRUE(std::filesystem::exists(profile / "DevToolsActivePort"));
    ASSERT_EQ(::kill(-group, 0), 0);  // the wrapper and the browser's processes

    browser.reset();

    errno = 0;
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists(profile));
}

// The process group whose leader (the wrapper script) is a child of Parent; 0 while none.
pid_t BrowserGroupOf(pid_t Parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("chromium") == std::string::npos) {
            continue;
        }
        const size_t close = line.rfind(')');
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
            ppid == Parent) {
            return static_cast<pid_t>(pgrp);
        }
    }
    return 0;
}

// A harvest killed outright cannot end its browser: the browser ends by itself once the
// pipes to it close. This test program is the owner, run again as a child on a page that
// keeps its tab busy, and killed while it is.
TEST_F(BrowserTest, TheBrowserEndsWhenItsOwnerIsKilled) {
    testing::TChildProcess owner(
        {.Argv = {"/proc/self/exe", "--gtest_filter=BrowserTest.APageInAnEndless*"},
         .Env = testing::InheritedEnvironment()});
    pid_t group = 0;
    for (int i = 0; i < 200 && group == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        group = BrowserGroupOf(owner.Pid());
    }
    ASSERT_GT(group, 0) << "the owner started no browser";
    // Its profile is left behind by an owner killed outright; the test takes it away.
    std::string profile;
    {
        std::ifstream cmdline("/proc/" + std::to_string(group) + "/cmdline");
        for (std::string arg; std::getline(cmdline, arg, '\0');) {
            if (arg.starts_with("--user-data-dir=")) {
                profile = arg.substr(std::string_view("--user-data-dir=").size());
            }
        }
    }
    owner.Signal(SIGKILL);
    owner.Wait(10s);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::this_thread::sleep_for(50ms);
        gone = ::kill(-group, 0) != 0 && errno == ESRCH;
    }
    EXPECT_TRUE(gone) << "the browser outlived its owner";
    if (!gone) {
        ::kill(-group, SIGKILL);
    }
    if (profile.starts_with(std::filesystem::temp_directory_path().string())) {
        std::filesystem::remove_all(profile);
    }
}

TEST(RenderPool, AMissingBrowserIsSaidOnceAndEveryPageStandsUnrendered) {
    std::vector<std::string> said;
    TRenderPool pool(Options(1, "/nonexistent/chromium"),
                     [&](const std::string& Reason) { said.push_back(Reason); });
    for (int i = 0; i < 2; ++i) {
        const RRenderResult result = pool.Render(Request(kSite + "/", 10s, {}));
        EXPECT_EQ(result.Outcome, TRenderOutcome::BrowserFailed);
        EXPECT_THAT(result.Reason, HasSubstr("/nonexistent/chromium"));
    }
    ASSERT_EQ(said.size(), 1U);
    EXPECT_THAT(said[0], HasSubstr("is not an executable program"));
    EXPECT_FALSE(pool.Started());
}

TEST(FindBrowser, APathANameOnPathOrNothing) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("mercaro-find-browser-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "chromium";
    { std::ofstream(program) << "#!/bin/sh\n"; }
    fs::permissions(program, fs::perms::owner_all);
    const fs::path notExecutable = dir / "plain";
    { std::ofstream(notExecutable) << "x"; }

    EXPECT_EQ(FindBrowser(program.string()), program.string());
    EXPECT_EQ(FindBrowser(notExecutable.string()), "");
    EXPECT_EQ(FindBrowser((dir / "missing").string()), "");
    const char* path = std::getenv("PATH");
    const std::string oldPath = path != nullptr ? path : "";
    ::setenv("PATH", dir.c_str(), 1);
    EXPECT_EQ(FindBrowser("chromium"), program.string());
    // chromium-headless-shell is not there, so the second name is taken.
    EXPECT_EQ(FindBrowser(""), program.string());
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(FindBrowser(""), "");
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(dir);
}

TEST(BrowserArguments, QuietHeadlessAndSandboxedUnlessRoot) {
    RBrowserOptions options;
    options.UserAgent = "Agent/1";
    options.PageMemoryMb = 300;
    const std::vector<std::string> user = BrowserArguments(options, "/tmp/p", false);
    for (const char* flag : {"--headless", "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync",
                             "--metrics-recording-only", "--host-resolver-rules=MAP * ~NOTFOUND",
                             "--remote-debugging-port=0", "--user-data-dir=/tmp/p",
                             "--user-agent=Agent/1", "--js-flags=--max-old-space-size=300"}) {
        EXPECT_THAT(user, ::testing::Contains(flag));
    }
    EXPECT_THAT(user, Not(::testing::Contains("--no-sandbox")));
    EXPECT_THAT(BrowserArguments(options, "/tmp/p", true), ::testing::Contains("--no-sandbox"));
    EXPECT_THAT(BrowserArguments(RBrowserOptions{}, "/tmp/p", false),
                Not(::testing::Contains(::testing::StartsWith("--user-agent"))));
}

}  // namespace
}  // namespace mercaro::render
