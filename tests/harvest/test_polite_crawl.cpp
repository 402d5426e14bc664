// The polite crawl against a loopback server that records what it was asked for: robots.txt
// read once and obeyed (or not, when told), the bound on requests in flight to one host
// over all crawlers, and the delay between requests to one host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/support/loopback_server.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::TLoopbackServer;
using testing::TMessageLog;
using ::testing::UnorderedElementsAreArray;

constexpr auto kBound = 30s;  // a crawl that takes this long has hung
using TServerClock = std::chrono::steady_clock;

// What a test site answers for robots.txt: a status and a body.
struct RRobotsAnswer {
    int Status = 404;
    std::string Body;
};

// A site of five pages on 127.0.0.1 that records every request: its path, its arrival
// time, and the most requests it had in flight at once. Pages can be slowed down and held
// until a number of requests are in flight (or a while has passed).
class TRecordingSite {
public:
    explicit TRecordingSite(RRobotsAnswer Robots, std::chrono::milliseconds Slow = 0ms,
                            int HoldUntilInFlight = 0)
        : robots_(std::move(Robots)), slow_(Slow), holdUntil_(HoldUntilInFlight) {
        server_.Server().Get(".*", [this](const httplib::Request& Req, httplib::Response& Res) {
            Handle(Req, Res);
        });
        server_.Start();
    }

    [[nodiscard]] std::string Home() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    [[nodiscard]] std::string Home(const std::string& Prefix) const {
        return Home() + Prefix + "/";
    }

    [[nodiscard]] std::vector<std::string> Paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    [[nodiscard]] std::vector<TServerClock::time_point> Arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    [[nodiscard]] int MaxInFlight() const {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    [[nodiscard]] size_t Count(const std::string& Path) const {
        const auto paths = Paths();
        return static_cast<size_t>(std::count(paths.begin(), paths.end(), Path));
    }

private:
    void Handle(const httplib::Request& Req, httplib::Response& Res) {
        std::unique_lock lock(mutex_);
        paths_.push_back(Req.path);
        arrivals_.push_back(TServerClock::now());
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
        if (holdUntil_ > 0) {
            changed_.wait_for(lock, 3s, [&] { return maxInFlight_ >= holdUntil_; });
        }
        lock.unlock();
        std::this_thread::sleep_for(slow_);
        Answer(Req.path, Res);
        lock.lock();
        --inFlight_;
    }

    // "/", or "/x/" under a prefix, links to three pages beside it; every page names an
    // address of its own.
    void Answer(const std::string& Path, httplib::Response& Res) const {
        if (Path == "/robots.txt") {
            Res.status = robots_.Status;
            Res.set_content(robots_.Body, "text/plain");
            return;
        }
        if (Path.ends_with("/")) {
            Res.set_content(
                "<a href=\"a.html\">a</a> <a href=\"private/b.html\">b</a> "
                "<a href=\"shop/c.html\">c</a> home@site.test",
                "text/html");
            return;
        }
        const std::string name = Path.substr(Path.rfind('/') + 1, 1);
        Res.set_content("<p>" + name + "@site.test</p>", "text/html");
    }

    TLoopbackServer server_;
    const RRobotsAnswer robots_;
    const std::chrono::milliseconds slow_;
    const int holdUntil_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> paths_;
    std::vector<TServerClock::time_point> arrivals_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

THostResolver DottedOnly() {
    return [](std::u16string_view Host) { return std::u16string(Host); };
}

std::unique_ptr<ThreadSearchMail> MakeCrawler(const TRecordingSite& Site, TMessageLog& Log) {
    auto crawler = std::make_unique<ThreadSearchMail>();
    crawler->TimeOut = 10;
    crawler->HomePage = Utf8ToText(Site.Home());
    crawler->HostIp = u"127.0.0.1";
    crawler->GridRow = 1;
    crawler->SearchLevelCount = 1;
    crawler->SearchMaxPageCount = 60;
    // The pages pinned here are the classic crawl's, page for page.
    crawler->ClassicCrawl = true;
    crawler->Target = Log.Target();
    crawler->Resolver = DottedOnly();
    return crawler;
}

void RunToEnd(ThreadSearchMail& Crawler, TMessageLog& Log) {
    Crawler.Start();
    EXPECT_TRUE(Log.WaitFor(WM_EMAIL_GRID_CELL, kBound));
    Crawler.WaitFor();
}

std::string HugeRobots() {
    std::string text = "User-agent: *\nDisallow: /a.html\n";
    while (text.size() < size_t{600} * 1024) {
        text += "# " + std::string(98, '-') + "\n";
    }
    return text + "Disallow: /private/\n";  // beyond what is read
}

// Which pages each robots.txt lets the crawler fetch; the file is asked for once, first.
TEST(PoliteCrawl, RobotsTxtDecidesWhichPagesAreFetched) {
    struct TCase {
        const char* Name;
        RRobotsAnswer Robots;
        std::vector<std::string> Pages;  // fetched after robots.txt, in any order
        THttpFailure HomeFailure = THttpFailure::None;
    };
    const std::vector<std::string> all = {"/", "/a.html", "/private/b.html", "/shop/c.html"};
    const TCase cases[] = {
        {"allows all", {200, "User-agent: *\nDisallow:\n"}, all},
        {"refuses a folder",
         {200, "User-agent: *\nDisallow: /private/\n"},
         {"/", "/a.html", "/shop/c.html"}},
        {"our group over everyone's",
         {200, "User-agent: *\nDisallow: /\n\nUser-agent: mercaro\nDisallow: /shop/\n"},
         {"/", "/a.html", "/private/b.html"}},
        {"another agent's group", {200, "User-agent: OtherBot\nDisallow: /\n"}, all},
        {"allow inside a refused folder",
         {200, "User-agent: *\nDisallow: /\nAllow: /$\nAllow: /a.html\n"},
         {"/", "/a.html"}},
        {"refuses all", {200, "User-agent: *\nDisallow: /\n"}, {}, THttpFailure::Refused},
        {"missing", {404, "no such file"}, all},
        {"forbidden counts as missing", {403, ""}, all},
        {"server error refuses all", {500, "oops"}, {}, THttpFailure::HttpStatus},
        {"unavailable refuses all", {503, ""}, {}, THttpFailure::HttpStatus},
        {"malformed",
         {200,
          "<html>\nUser-agent *\nUser-agent: *\nDisallow /a.html\n"
          "Disallow: /shop/ # the shop\nnonsense\n"},
         {"/", "/a.html", "/private/b.html"}},
        {"huge: the first 500 KiB count",
         {200, HugeRobots()},
         {"/", "/private/b.html", "/shop/c.html"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingSite site(c.Robots);
        TMessageLog log;
        const auto crawler = MakeCrawler(site, log);
        RunToEnd(*crawler, log);
        const std::vector<std::string> paths = site.Paths();
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.front(), "/robots.txt");
        EXPECT_EQ(site.Count("/robots.txt"), 1u);
        EXPECT_THAT(std::vector<std::string>(paths.begin() + 1, paths.end()),
                    UnorderedElementsAreArray(c.Pages));
        const auto states = log.StateEvents(1);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().State, THarvestRowState::Finished);
        EXPECT_EQ(states.back().Failure, c.HomeFailure);
        if (c.HomeFailure != THttpFailure::None) {
            EXPECT_THAT(TextToUtf8(states.back().Reason), ::testing::StartsWith("robots.txt: "));
        }
    }
}

// A robots.txt that cannot be reached at all stands for "refuse all": the home page is not
// tried after it, and the row tells why.
TEST(PoliteCrawl, AnUnreachableRobotsTxtRefusesTheSite) {
    int port = 0;
    {
        TLoopbackServer gone;  // a port that was free a moment ago and is closed now
        gone.Start();
        port = gone.Port();
    }
    TMessageLog log;
    ThreadSearchMail crawler;
    crawler.TimeOut = 5;
    crawler.HomePage = u"127.0.0.1:" + IntToText(port);
    crawler.HostIp = u"127.0.0.1";
    crawler.GridRow = 1;
    crawler.SearchLevelCount = 1;
    crawler.SearchMaxPageCount = 60;
    crawler.Target = log.Target();
    crawler.Resolver = DottedOnly();
    RunToEnd(crawler, log);
    EXPECT_TRUE(log.Pages(1).empty()) << "no page is reported as crawled";
    const auto states = log.StateEvents(1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().Failure, THttpFailure::Refused);
    EXPECT_THAT(TextToUtf8(states.back().Reason), ::testing::StartsWith("robots.txt: "));
}

// Told to ignore robots.txt, the crawler neither asks for it nor obeys it.
TEST(PoliteCrawl, IgnoringRobotsTxtFetchesEveryPageWithoutAskingForIt) {
    TRecordingSite site({200, "User-agent: *\nDisallow: /\n"});
    TMessageLog log;
    const auto crawler = MakeCrawler(site, log);
    crawler->IgnoreRobots = true;
    RunToEnd(*crawler, log);
    EXPECT_EQ(site.Count("/robots.txt"), 0u);
    EXPECT_THAT(site.Paths(), UnorderedElementsAreArray(std::vector<std::string>{
                                  "/", "/a.html", "/private/b.html", "/shop/c.html"}));
}

// With a delay, the server sees requests to the host at least that far apart (measured on
// arrival, so the bound holds whatever the network adds).
TEST(PoliteCrawl, TheHostDelaySpacesTheRequests) {
    constexpr auto kDelay = 150ms;
    TRecordingSite site({404, ""});
    TMessageLog log;
    const auto crawler = MakeCrawler(site, log);
    crawler->HostGate = std::make_shared<THostGate>(1, kDelay);
    RunToEnd(*crawler, log);
    const auto arrivals = site.Arrivals();
    ASSERT_EQ(arrivals.size(), 5u) << "robots.txt and four pages";
    for (size_t i = 1; i < arrivals.size(); ++i) {
        EXPECT_GE(arrivals[i] - arrivals[i - 1], kDelay)
            << "between request " << i - 1 << " and " << i;
    }
}

// Sites that share a host share its bound: six crawlers at once on one host name never have
// more requests in flight there than allowed, and do reach the bound.
TEST(PoliteCrawl, RequestsInFlightToOneHostStayWithinTheBound) {
    for (const int32_t limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        TRecordingSite site({404, ""}, 50ms, limit);
        TMessageLog log;
        ThreadSearchEmailMain harvest;
        harvest.TimeOut = 10;
        harvest.MaxThreadCount = 6;
        harvest.SearchLevelCount = 1;
        harvest.SearchMaxPageCount = 60;
        // The pages pinned here are the classic crawl's, page for page.
        harvest.ClassicCrawl = true;
        harvest.Politeness.MaxHostConnections = limit;
        harvest.CustomerList = std::make_unique<TCustomerList>();
        for (int32_t row = 1; row <= 6; ++row) {
            RCustomerRecord record;
            record.Row = row;
            record.HomePage = Utf8ToText(site.Home("/s" + std::to_string(row)));
            harvest.CustomerList->push_back(record);
        }
        harvest.Target = log.Target();
        harvest.Resolver = DottedOnly();
        harvest.Start();
        ASSERT_TRUE(log.WaitFor(WM_EMAIL_FINISHED, kBound));
        harvest.WaitFor();
        EXPECT_EQ(site.MaxInFlight(), limit);
        EXPECT_EQ(site.Paths().size(), 6u * 5u) << "each site: robots.txt and four pages";
    }
}

// A harvest starts with the settings' politeness: none set, robots.txt obeyed and one
// connection a host.
TEST(PoliteCrawl, AHarvestTakesItsPolitenessFromTheSource) {
    EXPECT_EQ(ThreadSearchEmailMain().Politeness, RCrawlPoliteness{});
    EXPECT_EQ(RCrawlPoliteness{}.MaxHostConnections, 1);
    SetCrawlPolitenessSource([] {
        return RCrawlPoliteness{.IgnoreRobots = true, .MaxHostConnections = 5, .HostDelay = 7ms};
    });
    const RCrawlPoliteness taken = ThreadSearchEmailMain().Politeness;
    SetCrawlPolitenessSource(nullptr);
    EXPECT_EQ(taken,
              (RCrawlPoliteness{.IgnoreRobots = true, .MaxHostConnections = 5, .HostDelay = 7ms}));
    EXPECT_EQ(ThreadSearchEmailMain().Politeness, RCrawlPoliteness{});
}

}  // namespace
}  // namespace mercaro
