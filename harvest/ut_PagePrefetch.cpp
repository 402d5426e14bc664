/*
 * Downloads pages ahead of a crawl that still takes them in its own order. Schedule queues
 * addresses, worker threads fetch them, and Take hands a finished page over once and forgets it.
 * An address goes from pending through in flight to done under one mutex; when its fetch yields
 * nothing its entry is dropped, and Take comes back empty so that the caller downloads the page
 * itself.
 */
#include "harvest/ut_PagePrefetch.h"

#include <algorithm>
#include <utility>

namespace mercaro {

// A window of 0 becomes 1, as no worker could start a page otherwise. The crawl's stop is passed
// on to stop_, so the workers watch one token and the destructor can end them without stopping the
// crawl.
TPagePrefetch::TPagePrefetch(size_t Workers, size_t Window, TFetch Fetch, TMayStart MayStart,
                             TMakeClient MakeClient, std::stop_token CrawlStop)
    : window_(std::max<size_t>(Window, 1)),
      fetch_(std::move(Fetch)),
      mayStart_(std::move(MayStart)),
      makeClient_(std::move(MakeClient)),
      crawlStop_(std::move(CrawlStop), std::function<void()>([this] { stop_.request_stop(); })) {
    workers_.reserve(Workers);
    for (size_t i = 0; i < Workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

TPagePrefetch::~TPagePrefetch() {
    stop_.request_stop();
    changed_.notify_all();
    workers_.clear();  // joins each
}

void TPagePrefetch::Schedule(const std::vector<std::u16string>& Urls) {
    {
        std::lock_guard lock(mutex_);
        std::vector<std::u16string> fresh;
        for (const std::u16string& url : Urls) {
            if (entries_.try_emplace(url).second) {
                fresh.push_back(url);
            }
        }
        // New addresses go before the older ones, in the order given: with A, B queued, scheduling
        // C, A, D gives C, D, A, B. A known address keeps its place.
        order_.insert(order_.begin(), fresh.begin(), fresh.end());
    }
    changed_.notify_all();
}

std::optional<RDownloadHtmlResult> TPagePrefetch::Take(const std::u16string& Url) {
    std::optional<RDownloadHtmlResult> page;
    {
        std::unique_lock lock(mutex_);
        // A download under way ends within its own bound, or at once on a stop.
        changed_.wait(lock, stop_.get_token(), [&] {
            const auto found = entries_.find(Url);
            // A missing entry ends the wait too: the address was not scheduled, or its worker
            // dropped it after a failed fetch.
            return found == entries_.end() || found->second.State != TState::InFlight;
        });
        const auto found = entries_.find(Url);
        if (found == entries_.end()) {
            return page;
        }
        if (found->second.State == TState::Done) {
            page = std::move(found->second.Page);
            --ahead_;
        }
        // Pending: the walk fetches it itself, and no worker may any more; in flight (only
        // after a stop): the walk's own download fails at once as well.
        if (found->second.State != TState::InFlight) {
            // An entry in flight has to stay, because its worker looks it up again after the
            // download.
            entries_.erase(found);
            order_.erase(std::remove(order_.begin(), order_.end(), Url), order_.end());
        }
    }
    changed_.notify_all();
    return page;
}

size_t TPagePrefetch::MaxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

std::optional<std::u16string> TPagePrefetch::NextPending() {
    // Call with mutex_ held. ahead_ counts pages in flight and pages done but not yet taken: with
    // a window of 2, one of each keeps workers idle until a Take or a failed fetch.
    if (ahead_ >= window_) {
        return std::nullopt;
    }
    for (const std::u16string& url : order_) {
        if (entries_.at(url).State == TState::Pending) {
            return url;
        }
    }
    return std::nullopt;
}

void TPagePrefetch::Work() {
    std::unique_ptr<THttpClient> client;
    const std::stop_token stop = stop_.get_token();
    while (!stop.stop_requested()) {
        std::u16string url;
        {
            std::unique_lock lock(mutex_);
            std::optional<std::u16string> next;
            changed_.wait(lock, stop, [&] { return (next = NextPending()).has_value(); });
            if (!next) {
                return;  // stopped
            }
            url = std::move(*next);
            entries_.at(url).State = TState::InFlight;
            ++ahead_;
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        }
        std::optional<RDownloadHtmlResult> page;
        // Runs without the lock, so other workers and Take go on meanwhile. An exception must not
        // leave the thread, and the bookkeeping below has to follow either way.
        try {
            if (mayStart_()) {
                // Made at the first download and kept for this worker's later ones.
                if (!client) {
                    client = makeClient_();
                }
                page = fetch_(url, *client, stop);
            }
        } catch (...) {
            LogCurrentFailure("harvest page ahead");
        }
        {
            std::lock_guard lock(mutex_);
            --inFlight_;
            REntry& entry = entries_.at(url);
            if (page) {
                entry.State = TState::Done;
                entry.Page = std::move(*page);
            } else {
                // Not fetched: the walk fetches it itself when it comes to it.
                --ahead_;
                entries_.erase(url);
                order_.erase(std::find(order_.begin(), order_.end(), url));
            }
        }
        changed_.notify_all();
    }
}

}  // namespace mercaro
