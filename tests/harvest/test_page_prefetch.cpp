// The pages fetched ahead of a crawl's walk, with a fetch of its own standing in for the
// network: the next pages first, the walk's own download where no worker has the page, the
// window, failures, and a prompt end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_PagePrefetch.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr auto kBound = 10s;  // a fetch that has not begun by then never will

// Pages that answer once released; every fetch begun is recorded in order.
class TFakeWeb {
public:
    TPagePrefetch::TFetch Fetch() {
        return [this](const std::u16string& Url, THttpClient&,
                      std::stop_token Stop) -> std::optional<RDownloadHtmlResult> {
            std::unique_lock lock(mutex_);
            begun_.push_back(TextToUtf8(Url));
            changed_.notify_all();
            changed_.wait(lock, Stop, [&] { return released_.contains(Url); });
            RDownloadHtmlResult page;
            if (Stop.stop_requested()) {
                page.ErrorCode = kDownloadFailed;
                return page;
            }
            if (Url.ends_with(u"throws")) {
                throw std::runtime_error("no page");
            }
            if (Url.ends_with(u"gated")) {
                return std::nullopt;  // stopped at the host gate
            }
            page.HtmlCode = u"page " + Url;
            return page;
        };
    }
    void Release(const std::u16string& Url) {
        std::lock_guard lock(mutex_);
        released_.insert(Url);
        changed_.notify_all();
    }
    bool WaitForBegun(size_t Count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return begun_.size() >= Count; });
    }
    std::vector<std::string> Begun() {
        std::lock_guard lock(mutex_);
        return begun_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<std::u16string> released_;
    std::vector<std::string> begun_;
};

std::unique_ptr<TPagePrefetch> MakePrefetch(TFakeWeb& Web, size_t Workers, size_t Window,
                                            std::stop_token Stop = {}) {
    return std::make_unique<TPagePrefetch>(
        Workers, Window, Web.Fetch(), [] { return true; },
        [] { return std::make_unique<THttpClient>(); }, std::move(Stop));
}

// The children of the page the walk is on come before its siblings still to go; a page named
// twice keeps its first place; the walk takes each page as the worker fetched it.
TEST(PagePrefetch, FetchesTheWalksNextPagesFirst) {
    TFakeWeb web;
    const auto prefetch = MakePrefetch(web, 1, 8);
    prefetch->Schedule({u"a", u"b"});
    ASSERT_TRUE(web.WaitForBegun(1));
    prefetch->Schedule({u"a1", u"a2", u"b"});
    for (const char16_t* url : {u"a", u"a1", u"a2", u"b"}) {
        web.Release(url);
    }
    ASSERT_TRUE(web.WaitForBegun(4));
    for (const char16_t* url : {u"a", u"a1", u"a2", u"b"}) {
        const std::optional<RDownloadHtmlResult> page = prefetch->Take(url);
        ASSERT_TRUE(page.has_value()) << TextToUtf8(url);
        EXPECT_EQ(page->HtmlCode, u"page " + std::u16string(url));
    }
    EXPECT_THAT(web.Begun(), ElementsAre("a", "a1", "a2", "b"));
    EXPECT_EQ(prefetch->MaxInFlight(), 1U);
}

// A page no worker has begun is the walk's to download, and no worker takes it up later; one
// never named is the walk's as well.
TEST(PagePrefetch, APageNotBegunIsTheWalksOwn) {
    TFakeWeb web;
    const auto prefetch = MakePrefetch(web, 1, 8);
    prefetch->Schedule({u"a", u"b", u"c"});
    ASSERT_TRUE(web.WaitForBegun(1));
    EXPECT_FALSE(prefetch->Take(u"b").has_value());
    EXPECT_FALSE(prefetch->Take(u"never named").has_value());
    web.Release(u"a");
    web.Release(u"c");
    ASSERT_TRUE(web.WaitForBegun(2));
    EXPECT_TRUE(prefetch->Take(u"a").has_value());
    EXPECT_TRUE(prefetch->Take(u"c").has_value());
    EXPECT_THAT(web.Begun(), ElementsAre("a", "c"));
}

// No more pages wait for the walk, fetched or under way, than the window; taking one lets
// the workers go on.
TEST(PagePrefetch, TheWindowBoundsThePagesAhead) {
    TFakeWeb web;
    const auto prefetch = MakePrefetch(web, 3, 2);
    prefetch->Schedule({u"a", u"b", u"c", u"d"});
    ASSERT_TRUE(web.WaitForBegun(2));
    EXPECT_EQ(web.Begun().size(), 2U);
    for (const char16_t* url : {u"a", u"b", u"c", u"d"}) {
        web.Release(url);
    }
    ASSERT_TRUE(prefetch->Take(u"a").has_value());
    ASSERT_TRUE(web.WaitForBegun(3));
    ASSERT_TRUE(prefetch->Take(u"b").has_value());
    ASSERT_TRUE(web.WaitForBegun(4));
    ASSERT_TRUE(prefetch->Take(u"c").has_value());
    ASSERT_TRUE(prefetch->Take(u"d").has_value());
    EXPECT_THAT(web.Begun(), UnorderedElementsAre("a", "b", "c", "d"));
    EXPECT_LE(prefetch->MaxInFlight(), 2U);
}

// A fetch that throws or was stopped at the gate leaves the page to the walk; a page that
// failed on the network is a page like any other, the walk's download would have failed too.
TEST(PagePrefetch, AFetchThatDidNotHappenLeavesThePageToTheWalk) {
    TFakeWeb web;
    const auto prefetch = MakePrefetch(web, 2, 8);
    prefetch->Schedule({u"throws", u"gated", u"fine"});
    for (const char16_t* url : {u"throws", u"gated", u"fine"}) {
        web.Release(url);
    }
    ASSERT_TRUE(web.WaitForBegun(3));
    EXPECT_FALSE(prefetch->Take(u"throws").has_value());
    EXPECT_FALSE(prefetch->Take(u"gated").has_value());
    EXPECT_TRUE(prefetch->Take(u"fine").has_value());
}

// The crawl's stop ends the downloads under way and a walk waiting for one; destroying the
// prefetch does the same without a stop of the crawl.
TEST(PagePrefetch, AStopEndsTheDownloadsAndTheWait) {
    for (const bool crawlStop : {true, false}) {
        SCOPED_TRACE(crawlStop ? "the crawl stopped" : "destroyed");
        TFakeWeb web;
        std::stop_source crawl;
        auto prefetch = MakePrefetch(web, 2, 8, crawl.get_token());
        prefetch->Schedule({u"held", u"held too"});
        ASSERT_TRUE(web.WaitForBegun(2));
        if (crawlStop) {
            std::jthread stopper([&] {
                std::this_thread::sleep_for(20ms);
                crawl.request_stop();
            });
            // Returns: with nothing, or with the download the stop cut short.
            const std::optional<RDownloadHtmlResult> page = prefetch->Take(u"held");
            EXPECT_TRUE(!page || page->ErrorCode == kDownloadFailed);
        }
        prefetch.reset();  // returns: the held downloads were aborted
        EXPECT_THAT(web.Begun(), UnorderedElementsAre("held", "held too"));
    }
}

}  // namespace
}  // namespace mercaro
