// A site's pages over several connections against a small web on loopback: the crawl's
// result is that of one connection, page for page and address for address, and the server
// never sees more requests at once than allowed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TMessageLog;
using testing::TTestPage;
using testing::TTestWeb;

constexpr auto kBound = 30s;  // a crawl that takes this long has hung
const std::string kSite = "www.a.test";
const std::string kAlias = "alias.a.test";
const std::string kSiteIp = "127.0.0.2";

// What a crawl gave: its lists and the events it sent, in order.
struct RCrawlResult {
    TStringList Searched;
    TStringList Links;
    TStringList Emails;
    std::vector<std::u16string> Pages;
    std::vector<std::u16string> AddressPages;
    std::vector<std::string> Fetched;

    bool operator==(const RCrawlResult&) const = default;
};

// A site two levels deep: links shared between pages, a contact page put first, a page on
// another name of the same address, a page robots.txt refuses, one that is not there, and
// addresses on every level. With Await, the pages below the home page answer only once
// Await requests are in flight (or after a while), so that a crawl over that many
// connections must have them.
void BuildSite(TTestWeb& Web, int Await) {
    Web.AddName(kSite, kSiteIp);
    Web.AddName(kAlias, kSiteIp);
    Web.AddPage(kSite, "/robots.txt", "User-agent: *\nDisallow: /private/\n");
    std::string home =
        "home@a-corp.com <a href=\"private/x.html\">x</a>"
        "<a href=\"missing.html\">m</a>";
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        home += "<a href=\"p" + n + ".html\">" + n + "</a>";
        std::string body = "p" + n + "@a-corp.com <a href=\"p" + n + "/child.html\">c</a>" +
                           "<a href=\"p" + std::to_string((i + 1) % 8) + ".html\">next</a>";
        Web.AddPage(kSite, "/p" + n + ".html", TTestPage{.Body = body, .WaitForInFlight = Await});
        Web.AddPage(kSite, "/p" + n + "/child.html",
                    TTestPage{.Body = "child" + n + "@a-corp.com home@a-corp.com",
                              .WaitForInFlight = Await});
    }
    // Another name of the address, on the usual port: its robots.txt cannot be read there.
    home +=
        "<a href=\"contact.html\">contact</a><a href=\"http://" + kAlias + "/alias.html\">a</a>";
    Web.AddPage(kSite, "/", home);
    Web.AddPage(kSite, "/contact.html",
                TTestPage{.Body = "sales@a-corp.com", .WaitForInFlight = Await});
    Web.AddPage(kSite, "/private/x.html", "refused@a-corp.com");
}

// One web for every crawl, so that the addresses are the same; its most requests in flight
// only grow, so crawls go in order of their connections.
RCrawlResult CrawlOver(TTestWeb& web, int32_t Connections) {
    BuildSite(web, Connections > 1 ? Connections : 0);
    const size_t before = web.Requests().size();
    TMessageLog log;
    ThreadSearchMail crawler;
    crawler.TimeOut = 10;
    crawler.HomePage = web.HomePage16(kSite);
    crawler.HostIp = Utf8ToText(kSiteIp);
    crawler.GridRow = 2;
    crawler.SearchLevelCount = 2;
    crawler.SearchMaxPageCount = 60;
    crawler.Target = log.Target();
    crawler.Resolver = web.Resolver();
    crawler.MaxConnections = Connections;
    crawler.HostGate = std::make_shared<THostGate>(Connections, 0ms);
    crawler.Start();
    EXPECT_TRUE(log.WaitFor(WM_EMAIL_GRID_CELL, kBound));
    crawler.WaitFor();

    RCrawlResult result;
    result.Searched = crawler.SearchedUrlList();
    result.Links = crawler.UrlList();
    result.Emails = crawler.EmailList();
    result.Pages = log.Pages(2);
    for (const testing::TSeenMessage& message : log.Messages()) {
        if (const auto* found = message.As<RHarvestAddress>()) {
            result.AddressPages.push_back(found->Address + u" " + found->Page);
        }
    }
    const std::vector<std::string> requests = web.Requests();
    result.Fetched.assign(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
    // The order of arrival is the connections' affair; which pages were asked for is not.
    std::sort(result.Fetched.begin(), result.Fetched.end());
    // Never more than allowed, and as many as allowed: the connections were used.
    EXPECT_EQ(web.MaxInFlight(), Connections);
    return result;
}

TEST(ParallelPages, ASitesResultOverSeveralConnectionsIsThatOfOne) {
    TTestWeb web;
    const RCrawlResult sequential = CrawlOver(web, 1);
    // home, sales, eight pages and their eight children: not the refused one.
    ASSERT_EQ(sequential.Emails.size(), 18U);
    for (const int32_t connections : {2, 3}) {
        SCOPED_TRACE(connections);
        const RCrawlResult parallel = CrawlOver(web, connections);
        EXPECT_EQ(parallel.Searched, sequential.Searched);
        EXPECT_EQ(parallel.Links, sequential.Links);
        EXPECT_EQ(parallel.Emails, sequential.Emails);
        EXPECT_EQ(parallel.Pages, sequential.Pages);
        EXPECT_EQ(parallel.AddressPages, sequential.AddressPages);
        EXPECT_EQ(parallel.Fetched, sequential.Fetched);
    }
}

}  // namespace
}  // namespace mercaro
