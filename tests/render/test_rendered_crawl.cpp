// The harvest with a browser: a site set where some addresses exist only after the pages'
// scripts ran. --render auto finds the static ones and those, never exactly the static ones;
// robots.txt and the same-site rule hold for what a rendered page asks for; links found only
// after rendering are crawled; a page that never yields is closed and reported while the
// site's other results stand. Servers and browser are inside the loopback namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/render/loopback_namespace.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Texts;
using testing::TMessageLog;
using testing::TTestWeb;
using ::testing::UnorderedElementsAre;

// Runs the crawl against a local test web whose sites differ in when their addresses come to
// exist: in the served HTML, or only after scripts ran. The fixture registers the sites, and a
// test then either runs a whole harvest over three of them with Harvest or crawls one with Crawl.
// Both return after the work has ended, so assertions can read the message log, the crawler's own
// lists and the requests the web recorded. Tests that need a real browser use the derived fixture,
// which skips them where none can run.
constexpr auto kBound = 60s;                    // a harvest that takes this long has hung
const std::string kSpa = "www.spa.test";        // a shell its scripts fill
const std::string kStatic = "www.static.test";  // plain pages
const std::string kLate = "www.late.test";      // plain-looking pages whose scripts write
const std::string kLoop = "www.loop.test";      // one page that never yields

// Gives a page about 1500 characters of visible text (60 times 26), so that a page carrying it
// does not count as nearly empty when auto mode decides what to render.
std::string Filler() {
    std::string text = "<p>";
    for (int i = 0; i < 60; ++i) {
        text += "Quality parts since 1990. ";
    }
    return text + "</p>";
}

render::RBrowserOptions BrowserOptions(int Tabs, std::string Executable) {
    render::RBrowserOptions options;
    options.Tabs = Tabs;
    options.Executable = std::move(Executable);
    return options;
}

class RenderedCrawlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each site has its own loopback address. Tests that call Crawl repeat these addresses as
        // literals, so a change here must be made there too.
        web_.AddName(kSpa, "127.0.0.2");
        web_.AddName(kStatic, "127.0.0.3");
        web_.AddName(kLate, "127.0.0.4");
        web_.AddName(kLoop, "127.0.0.5");
        web_.AddName("cdn.elsewhere.test", "127.0.0.9");

        // The served shell holds no address and no link. It asks for one script from another site
        // and one from its own, which lets a test tell the two apart by the requests that arrive.
        web_.AddPage(kSpa, "/",
                     "<html><body><div id=\"root\"></div>"
                     "<script src=\"http://cdn.elsewhere.test/track.js\"></script>"
                     "<script src=\"/app.js\"></script></body></html>");
        // The address is put together at run time from split pieces: 'mai' + 'lto:' with user
        // "sales" and domain "spa-corp.com" gives mailto:sales@spa-corp.com. The root is filled
        // before the fetch of /private/hidden.json, and the final catch swallows that fetch's
        // failure, so a refused request leaves the address and the team link in place.
        web_.AddPage(kSpa, "/app.js",
                     "const root = document.getElementById('root');\n"
                     "fetch('/api/contact.json').then(r => r.json()).then(c => {\n"
                     "  root.innerHTML = '<a href=\"mai' + 'lto:' + c.user + '@' + c.domain +\n"
                     "    '\">Write</a> <a href=\"/team.html\">Team</a>';\n"
                     "  return fetch('/private/hidden.json');\n"
                     "}).then(r => r.json()).then(h => root.append(h.mail)).catch(() => {});\n");
        web_.AddPage(kSpa, "/api/contact.json", R"({"user": "sales", "domain": "spa-corp.com"})");
        web_.AddPage(kSpa, "/private/hidden.json", R"({"mail": "hidden@spa-corp.com"})");
        web_.AddPage(kSpa, "/robots.txt", "User-agent: *\nDisallow: /private/\n");
        // Linked only from what app.js writes, so a request for this page proves that links were
        // taken from the rendered document.
        web_.AddPage(kSpa, "/team.html", "<p>team@spa-corp.com</p>");
        web_.AddPage("cdn.elsewhere.test", "/track.js", "window.tracked = 1;");

        web_.AddPage(kStatic, "/",
                     Filler() + "<p>info@static-corp.com</p><a href=\"/contact.html\">Contact</a>");
        web_.AddPage(kStatic, "/contact.html", Filler() + "<p>desk@static-corp.com</p>");

        // The page source holds the two halves apart, and only the running script joins them: for
        // "hello", ['hello', 'late-corp.com'].join('@') becomes hello@late-corp.com.
        const auto written = [](const std::string& User) {
            return Filler() + "<p id=\"c\"></p><script>document.getElementById('c').textContent" +
                   " = ['" + User + "', 'late-corp.com'].join('@');</script>";
        };
        web_.AddPage(kLate, "/", written("hello") + "<a href=\"/contact.html\">Contact</a>");
        web_.AddPage(kLate, "/contact.html", written("contact"));

        // The start page has its own address and links to the busy page before the page after it,
        // so finding after@loop-corp.com shows that the crawl went on past the page that hung.
        web_.AddPage(kLoop, "/",
                     Filler() +
                         "<p>first@loop-corp.com</p><a href=\"/busy.html\">B</a>"
                         "<a href=\"/after.html\">A</a>");
        // The empty app element is what makes auto mode render this page; its script then holds
        // the tab for good.
        web_.AddPage(kLoop, "/busy.html", "<div id=\"app\"></div><script>while (true) {}</script>");
        web_.AddPage(kLoop, "/after.html", Filler() + "<p>after@loop-corp.com</p>");
    }

    // Runs a complete harvest over three sites and returns once its thread has ended. Rows are
    // numbered in list order, which the tests rely on: 1 is kSpa, 2 is kStatic, 3 is kLate. kLoop
    // is left out and is crawled through Crawl instead.
    std::unique_ptr<ThreadSearchEmailMain> Harvest(TRenderMode Mode) {
        auto harvest = std::make_unique<ThreadSearchEmailMain>();
        harvest->TimeOut = 10;
        harvest->MaxThreadCount = 3;
        harvest->SearchLevelCount = 1;
        harvest->SearchMaxPageCount = 60;
        harvest->RenderMode = Mode;
        harvest->Browser = render::FindBrowser("");
        harvest->CustomerList = std::make_unique<TCustomerList>();
        int32_t row = 0;
        for (const std::string& site : {kSpa, kStatic, kLate}) {
            RCustomerRecord record;
            record.Row = ++row;
            record.HomePage = web_.HomePage16(site);
            harvest->CustomerList->push_back(record);
        }
        // The target and the resolver are set before Start, since the harvest's thread may use
        // them as soon as it runs.
        harvest->Target = log_.Target();
        harvest->Resolver = web_.Resolver();
        harvest->Start();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the call below still waits for the thread.
        EXPECT_TRUE(log_.WaitFor(WM_EMAIL_FINISHED, kBound));
        harvest->WaitFor();
        return harvest;
    }

    // Crawls one site without the harvest around it, so a test can read the crawler's rendered
    // pages and render failures directly. The row is always 1, which is the row to ask the log
    // for.
    std::unique_ptr<ThreadSearchMail> Crawl(const std::string& Site, const std::string& Ip,
                                            TRenderMode Mode) {
        auto crawler = std::make_unique<ThreadSearchMail>();
        crawler->TimeOut = 10;
        crawler->HomePage = web_.HomePage16(Site);
        crawler->HostIp = Utf8ToText(Ip);
        crawler->GridRow = 1;
        crawler->SearchLevelCount = 1;
        crawler->SearchMaxPageCount = 60;
        crawler->Target = log_.Target();
        crawler->Resolver = web_.Resolver();
        // Taken from the fixture at the time of the call, so a test that wants another pool must
        // replace renderer_ before calling Crawl.
        crawler->Renderer = renderer_;
        crawler->RenderMode = Mode;
        // Short, so that the page that never yields costs the test seconds rather than the whole
        // crawl budget.
        crawler->RenderBudget = 3s;
        crawler->Start();
        crawler->WaitFor();
        return crawler;
    }

    TTestWeb web_;
    TMessageLog log_;
    // Made anew for each test, so Started and Failure speak of that test's crawls alone.
    std::shared_ptr<render::TRenderPool> renderer_ =
        std::make_shared<render::TRenderPool>(BrowserOptions(2, ""));
};

class RenderedCrawlWithBrowserTest : public RenderedCrawlTest {
protected:
    void SetUp() override {
        // The check comes before the base SetUp: GTEST_SKIP returns from here, the sites are not
        // registered and the test body does not run. The reason appears in the test output.
        if (const std::string& why = testing::BrowserTestsUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        RenderedCrawlTest::SetUp();
    }
};

TEST_F(RenderedCrawlWithBrowserTest, AutoFindsTheStaticAndTheScriptBuiltAddresses) {
    // The returned harvest is dropped at once; the checks below need only what the log and the web
    // recorded.
    Harvest(TRenderMode::Auto);

    // Order is left open for this site, while the two below must report the start page's address
    // before the contact page's.
    EXPECT_THAT(log_.Addresses(1),
                UnorderedElementsAre(u"sales@spa-corp.com", u"team@spa-corp.com"));
    EXPECT_THAT(log_.Addresses(2), ElementsAre(u"info@static-corp.com", u"desk@static-corp.com"));
    EXPECT_THAT(log_.Addresses(3), ElementsAre(u"hello@late-corp.com", u"contact@late-corp.com"));
    // What the rendered page asked for kept the crawl's rules: robots.txt kept the hidden
    // file, the other site's script was never asked for, and the link the scripts made was
    // crawled like any other.
    const std::vector<std::string> spa = web_.Targets(kSpa);
    EXPECT_THAT(spa, Not(Contains("/private/hidden.json")));
    EXPECT_THAT(spa, Contains("/api/contact.json"));
    EXPECT_THAT(spa, Contains("/team.html"));
    EXPECT_THAT(web_.Targets("cdn.elsewhere.test"), IsEmpty());
    // One fetch of robots.txt has to serve both the crawl and the requests the rendered page
    // makes.
    EXPECT_EQ(web_.RobotsRequests(kSpa), 1);
}

// Uses the plain fixture, as this mode needs no browser and the test can run without one. The
// first and third sites yield nothing because their addresses exist only after scripts ran.
TEST_F(RenderedCrawlTest, NeverFindsExactlyTheStaticAddresses) {
    Harvest(TRenderMode::Never);

    EXPECT_THAT(log_.Addresses(1), IsEmpty());
    EXPECT_THAT(log_.Addresses(2), ElementsAre(u"info@static-corp.com", u"desk@static-corp.com"));
    EXPECT_THAT(log_.Addresses(3), IsEmpty());
    // The shell links nowhere, so the usual page names are tried, as for any such page.
    EXPECT_THAT(web_.Targets(kSpa),
                AllOf(Contains("/"), Not(Contains("/app.js")), Not(Contains("/api/contact.json")),
                      Not(Contains("/team.html"))));
}

TEST_F(RenderedCrawlWithBrowserTest, AlwaysRendersEveryPageAndAutoOnlyThoseThatNeedIt) {
    const auto always = Crawl(kStatic, "127.0.0.3", TRenderMode::Always);
    EXPECT_THAT(
        always->RenderedPages(),
        ElementsAre(web_.HomePage16(kStatic), Utf8ToText(web_.Url(kStatic, "/contact.html"))));
    EXPECT_THAT(always->EmailList(), ElementsAre(u"info@static-corp.com", u"desk@static-corp.com"));

    // The same site again, now in auto mode: its pages carry plenty of text and their addresses
    // are already in the HTML, so none is rendered.
    const auto automatic = Crawl(kStatic, "127.0.0.3", TRenderMode::Auto);
    EXPECT_THAT(automatic->RenderedPages(), IsEmpty());
}

TEST_F(RenderedCrawlWithBrowserTest, APageThatNeverYieldsIsClosedAndReportedAndTheRestStands) {
    const auto started = std::chrono::steady_clock::now();
    const auto crawler = Crawl(kLoop, "127.0.0.5", TRenderMode::Auto);

    EXPECT_THAT(crawler->EmailList(), ElementsAre(u"first@loop-corp.com", u"after@loop-corp.com"));
    // Fatal on purpose, since the next lines index the first failure.
    ASSERT_EQ(crawler->RenderFailures().size(), 1U);
    EXPECT_EQ(crawler->RenderFailures()[0].Url, Utf8ToText(web_.Url(kLoop, "/busy.html")));
    EXPECT_THAT(crawler->RenderFailures()[0].Reason, HasSubstr("time limit"));
    // The row's end says which page and why, and the row is still a finished one.
    const std::vector<RHarvestRowState> states = log_.StateEvents(1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().State, THarvestRowState::Finished);
    EXPECT_EQ(states.back().Failure, THttpFailure::None);
    EXPECT_THAT(TextToUtf8(states.back().Reason),
                AllOf(HasSubstr("render "), HasSubstr("/busy.html"), HasSubstr("time limit")));
    // Its render budget bounded it, well inside the site's.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kCrawlBudget);
}

TEST_F(RenderedCrawlWithBrowserTest, ASiteWhoseHomePageFailedIsNotLookedAtAgain) {
    const std::string gone = "www.gone.test";
    web_.AddName(gone, "127.0.0.6");  // no page: every request is answered 404

    const auto crawler = Crawl(gone, "127.0.0.6", TRenderMode::Auto);

    // A single request for "/" shows that the failed page was not fetched a second time for
    // rendering, and the pool must not have started a browser for it either.
    EXPECT_THAT(web_.Targets(gone), ElementsAre("/"));
    EXPECT_FALSE(renderer_->Started());
}

// The command line end to end: its --render reaches the crawl, and --render always without a
// browser stops with a message.
TEST_F(RenderedCrawlWithBrowserTest, TheHarvestCommandRendersWithAutoAndNotWithNever) {
    // A literal address, because the command runs as a child process and cannot use the resolver
    // this test hands to crawls in its own process.
    const std::string site = "127.0.0.1";
    web_.AddPage(site, "/",
                 "<html><body><div id=\"root\"></div><script src=\"/app.js\"></script>"
                 "</body></html>");
    web_.AddPage(site, "/app.js",
                 "fetch('/api/contact.json').then(r => r.json()).then(c => {"
                 " document.getElementById('root').textContent = c.user + '@' + c.domain; });");
    web_.AddPage(site, "/api/contact.json", R"({"user": "cli", "domain": "spa-corp.com"})");
    const testing::TScratchDir dir;
    const std::string input = dir.Write("sites.txt", web_.HomePage(site) + "\n").string();
    // Builds the child's command line around the given options: the program and subcommand go in
    // front and the input file last, as in "harvest --emails-only --render auto sites.txt".
    const auto harvest = [&](std::vector<std::string> Args) {
        Args.insert(Args.begin(), {MERCARO_PATH, "harvest", "--emails-only"});
        Args.push_back(input);
        return testing::RunChild({.Argv = std::move(Args),
                                  .Env = testing::InheritedEnvironment(),
                                  .Stdout = dir.File("out"),
                                  .Stderr = dir.File("err")});
    };

    const testing::RChildRun automatic = harvest({"--render", "auto"});
    EXPECT_EQ(automatic.Code, 0) << automatic.Err;
    EXPECT_THAT(automatic.Out, HasSubstr("cli@spa-corp.com"));
    const testing::RChildRun never = harvest({"--render", "never"});
    EXPECT_THAT(never.Out, Not(HasSubstr("cli@spa-corp.com")));
    // An explicit wish to render everything cannot be met without a browser, so the command must
    // exit with 1 and name the path it was given.
    const testing::RChildRun missing =
        harvest({"--render", "always", "--browser", "/nonexistent/browser"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_THAT(missing.Err, HasSubstr("--render always: the browser '/nonexistent/browser'"));
}

TEST_F(RenderedCrawlTest, AMissingBrowserLeavesThePagesAsFetched) {
    // Replaced before Crawl, which hands the fixture's current pool to the crawler. The path does
    // not exist, so the test behaves alike whether or not a browser is installed.
    renderer_ = std::make_shared<render::TRenderPool>(BrowserOptions(1, "/nonexistent/browser"));
    const auto crawler = Crawl(kSpa, "127.0.0.2", TRenderMode::Always);

    EXPECT_THAT(crawler->EmailList(), IsEmpty());
    EXPECT_THAT(crawler->RenderFailures(), IsEmpty());  // said once, by the harvest
    // Only a browser would ask for the shell's script, so its absence shows that the page was used
    // as fetched.
    EXPECT_THAT(web_.Targets(kSpa), Not(Contains("/app.js")));
    EXPECT_THAT(renderer_->Failure(), HasSubstr("/nonexistent/browser"));
}

}  // namespace
}  // namespace mercaro
