// A site's pages fetched ahead over more connections, for a crawl that still walks them one
// after another. The walk names the pages it will ask for next, in the order it will ask
// (Schedule), and then takes each page where it would have downloaded it (Take); workers,
// each with a connection of its own, fetch the named pages meanwhile, the next ones first.
// Whatever the workers did, the walk sees each page as its own download would have given it,
// so the crawl's result is that of the sequential walk.
//
// Owned by one crawler and called from its thread alone; the workers are its own threads.
// Destroying it stops them (their downloads are aborted) and waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fetch/ut_DownLoadHTML.h"
#include "fetch/ut_Http.h"

namespace mercaro {

class TPagePrefetch {
public:
    // One download of Url over Client; none when it was stopped before it began (at the host
    // gate). May throw: the page is then the walk's to fetch.
    using TFetch = std::function<std::optional<RDownloadHtmlResult>(
        const std::u16string& Url, THttpClient& Client, std::stop_token Stop)>;
    // Asked by a worker before each download: false holds the page back for the walk (a
    // crawl stopped or past its budget); it may wait while the crawl is paused.
    using TMayStart = std::function<bool()>;
    using TMakeClient = std::function<std::unique_ptr<THttpClient>()>;

    // Workers threads, at most Window pages fetched or being fetched ahead of the walk.
    // CrawlStop stops the workers' downloads with the crawl's.
    TPagePrefetch(size_t Workers, size_t Window, TFetch Fetch, TMayStart MayStart,
                  TMakeClient MakeClient, std::stop_token CrawlStop);
    ~TPagePrefetch();
    TPagePrefetch(const TPagePrefetch&) = delete;
    TPagePrefetch& operator=(const TPagePrefetch&) = delete;

    // The walk asks for Urls next, in this order, before any page named earlier that it has
    // not taken yet (its next pages are the children of the page it is on); each by the
    // address it will give Take. A page named already keeps its place.
    void Schedule(const std::vector<std::u16string>& Urls);
    // The page of Url as a worker fetched it, waiting for a download under way; none when no
    // worker has it (never named, not begun, failed to start): the walk then downloads it.
    std::optional<RDownloadHtmlResult> Take(const std::u16string& Url);

    // The most downloads that were under way at once (for tests).
    [[nodiscard]] size_t MaxInFlight() const;

private:
    enum class TState { Pending, InFlight, Done };
    struct REntry {
        TState State = TState::Pending;
        RDownloadHtmlResult Page;
    };

    void Work();
    // Under mutex_: the first pending page in walk order, if the window has room.
    [[nodiscard]] std::optional<std::u16string> NextPending();

    const size_t window_;
    const TFetch fetch_;
    const TMayStart mayStart_;
    const TMakeClient makeClient_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // The pages named and not taken, in the order the walk will take them.
    std::deque<std::u16string> order_;
    std::unordered_map<std::u16string, REntry> entries_;
    size_t ahead_ = 0;  // entries in flight or done
    size_t inFlight_ = 0;
    size_t maxInFlight_ = 0;

    std::stop_source stop_;
    std::stop_callback<std::function<void()>> crawlStop_;
    std::vector<std::jthread> workers_;
};

}  // namespace mercaro
