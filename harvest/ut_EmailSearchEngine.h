// The e-mail harvest: a coordinator thread that walks the company rows and keeps a pool of
// crawler threads busy, one per company website; each crawler walks its site depth-first
// and reports the addresses it finds. Both report to the receiver of the harvest (the
// e-mail screen or the command line) with the typed events of harvest/ut_HarvestEvents.h,
// one message per event: a row's state, the page being crawled, each new address once, the
// rows handled and the end. How a receiver shows them is its own affair.
//
// Thread objects are owned by whoever creates them: the coordinator owns its crawlers,
// the screen owns the coordinator. Destroying a thread object stops the thread and waits
// for it. A stop is prompt: it aborts the downloads in flight, so a harvest ends within
// the downloader's bound (TimeOut + 5 s) plus a name lookup that is already running.
//
// The crawl is polite by default: it reads each site's robots.txt once, before the first
// page of that site, and fetches no page the site's rules keep from us; the coordinator
// bounds the requests in flight to one host name and can space them (THostGate).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "fetch/ut_DownLoadHTML.h"
#include "harvest/ut_HarvestEvents.h"
#include "harvest/ut_HarvestSettings.h"
#include "harvest/ut_HostGate.h"
#include "harvest/ut_PagePrefetch.h"
#include "harvest/ut_RobotsTxt.h"
#include "render/ut_Browser.h"

namespace mercaro {

// A crawl starts no page once this much time has passed since it started, and the
// coordinator stops a crawler that has run this long (whole seconds above 120).
inline constexpr std::chrono::seconds kCrawlBudget{121};
// Rows past the crawl slots whose hosts the coordinator has looked up ahead.
inline constexpr size_t kLookAheadRows = 256;
// Bytes of one page that the crawler reads; the rest of a larger page is ignored.
inline constexpr int64_t kCrawlPageMaxSize = 1048576;
// Matches of the link patterns examined on one page (the count runs from 0 to 100).
inline constexpr int kMaxLinkMatches = 101;
// Longest address kept.
inline constexpr size_t kMaxEmailLength = 255;
// Time a crawl spends rendering pages in the browser, within its budget, and the most one
// page may take of it.
inline constexpr std::chrono::seconds kRenderBudget{45};
inline constexpr std::chrono::seconds kRenderPageTimeLimit{15};
// Tabs of the harvest's browser: pages rendered at once over all crawlers.
inline constexpr int kRenderTabs = 4;

using THarvestClock = std::chrono::steady_clock;

// Host name to the dotted IPv4 address of its first address, or empty. Called from the
// coordinator and every crawler at once, so it must be safe on any thread. A resolver may
// also take hints of the hosts it will be asked for next (Prefetch), which a plain function
// ignores.
class THostResolver {
public:
    using TResolve = std::function<std::u16string(std::u16string_view HostName)>;
    using TPrefetch = std::function<void(std::u16string_view HostName)>;

    THostResolver() = default;
    template <typename TFunction>
        requires std::is_invocable_r_v<std::u16string, TFunction&, std::u16string_view>
    // NOLINTNEXTLINE(google-explicit-constructor): a lambda stands for a resolver.
    THostResolver(TFunction Resolve) : resolve_(std::move(Resolve)) {}
    THostResolver(TResolve Resolve, TPrefetch Prefetch)
        : resolve_(std::move(Resolve)), prefetch_(std::move(Prefetch)) {}

    std::u16string operator()(std::u16string_view HostName) const {
        return resolve_ ? resolve_(HostName) : std::u16string();
    }
    void Prefetch(std::u16string_view HostName) const {
        if (prefetch_) {
            prefetch_(HostName);
        }
    }
    explicit operator bool() const { return static_cast<bool>(resolve_); }

private:
    TResolve resolve_;
    TPrefetch prefetch_;
};

// A resolver with a cache of its own (harvest/ut_HostLookup.h): the system's answers, many
// lookups in flight, each host once. Copies share the cache; its thread starts at the first
// lookup, so an unused one costs nothing.
THostResolver DefaultHostResolver();

// ---- the crawl's rules on links, free of any network --------------------------------------

// The host to resolve a page's relative links against: the page's host alone for a plain
// HTTP page on the usual port, else scheme, host and port ("https://h", "http://h:8080"),
// so that its links go where the page came from.
std::u16string PageLinkHost(const RDownloadHtmlResult& Page);

// False for links with a scheme other than http or https ("mailto:", "javascript:", "tel:"),
// which name no page.
bool IsWebLink(std::u16string_view Link);

// The address without its fragment ("#..."), which names a place within the same page.
std::u16string CutFragment(std::u16string_view Url);

// The 15 guessed page names under a home page address, in the order they are tried.
TStringList DefaultPageUrls(std::u16string_view HomePage);

// ---- the crawler -------------------------------------------------------------------------

// Harvests the addresses of one company website. Created suspended: set the fields, then
// Start. The fields are read by the crawl and must not change after Start; the lists are
// the crawl's own and may be read once WaitFor returned.
class ThreadSearchMail {
public:
    // Values of the control word (SetThreadState), honoured at every check point.
    static constexpr int32_t kThreadRun = 1;
    static constexpr int32_t kThreadPause = 2;
    static constexpr int32_t kThreadStop = 3;

    ThreadSearchMail();
    // Stops the crawl and waits for its thread.
    ~ThreadSearchMail();
    ThreadSearchMail(const ThreadSearchMail&) = delete;
    ThreadSearchMail& operator=(const ThreadSearchMail&) = delete;

    void Start();
    // Asks the crawl to end: it starts no further page and a download in flight is aborted.
    void Terminate();
    void WaitFor();
    // True once a stop was asked for or the crawl has ended.
    [[nodiscard]] bool Terminated() const;
    // True once the crawl has reported its end; WaitFor then returns at once.
    [[nodiscard]] bool Finished() const;

    // 2 holds the crawl at its next check point until another value is set; 3 stops it
    // there; 0 and 1 let it run. Time spent held does not count against the budget.
    void SetThreadState(int32_t State);
    [[nodiscard]] int32_t ThreadState() const;

    // The start of the crawl, moved on by the time the crawl was held.
    [[nodiscard]] THarvestClock::time_point ThreadStartTime() const;
    void SetThreadStartTime(THarvestClock::time_point Time);

    // Called on the crawler's thread right after it finished (also after an error).
    std::function<void()> OnFinished;

    // Fetches Url, harvests it and crawls on from it depth-first; the addresses new on
    // this page, joined with ",". Runs on the crawler's thread.
    std::u16string ProcessUrl2EMail(const std::u16string& Url, int32_t CurLevel);

    uint16_t TimeOut = static_cast<uint16_t>(kHarvestTimeOut.Default);
    std::u16string CustomerCode;
    std::u16string CustomerName;
    std::u16string HomePage;
    std::u16string HostIp;
    int32_t GridRow = 0;
    int32_t SearchLevelCount = 0;
    int32_t SearchMaxPageCount = 0;
    std::u16string GridEmails;
    std::shared_ptr<TMessageTarget> Target;
    THostResolver Resolver = DefaultHostResolver();
    THarvestClock::duration CrawlBudget = kCrawlBudget;
    // True: the address pattern alone; false: also the forms people write addresses in
    // (core/ut_EmailForms.h), found after the pattern's matches on each page.
    bool PatternOnly = false;
    // True: each page's other contacts (phones, fax and WhatsApp numbers, profiles, the
    // addresses its schema.org data names) are sent too, after its addresses, each new one
    // once with its kind (contacts/ut_ContactFinders.h).
    bool FindContacts = true;
    // True: robots.txt is neither fetched nor obeyed. Otherwise the robots.txt of each
    // scheme, host and port the crawl visits is read once, before its first page there: a
    // page its rules refuse is not fetched, a missing file (4xx, or more than 5 redirects)
    // allows all, and a file that answers 5xx or cannot be reached refuses every page, the
    // home page too (the row then ends with that failure as its home page's).
    bool IgnoreRobots = false;
    // True: a redirect into a loopback, private or link-local range that HostIp is not in is
    // refused (THttpClient::RefusePrivateRedirects); a page that gets one fails with Redirect.
    bool RefusePrivateRedirects = true;
    // Addresses kept from this site; once that many were found, further ones are dropped
    // unreported (the crawl itself goes on). Below 1 keeps none.
    int32_t MaxEmailsPerSite = kHarvestMaxEmailsPerSite.Default;
    // True: the crawl of the links alone, page for page. False: when the pages fetched
    // hold no contact or legal-notice page (IsContactPage) and the depth is at least 1,
    // the crawl then reads the site's sitemap (robots.txt's "Sitemap:" lines, else
    // /sitemap.xml; an index one level down; same site only) for such pages, and when it
    // gives none tries the usual paths (UsualContactPaths) until two are pages. These
    // pages count against SearchMaxPageCount and obey robots.txt, the gate and the
    // budget; a failed one, or one that is the home page or an earlier such page again,
    // is not a page.
    bool ClassicCrawl = false;
    // Connections the site's pages are fetched over: above 1, the pages the walk will ask
    // for next are fetched ahead (TPagePrefetch) and taken in the walk's order, so that the
    // pages, addresses and their order are those of one connection. The host gate bounds
    // them with the harvest's other crawlers.
    int32_t MaxConnections = 1;
    // Entered around every request of the crawl; shared with the harvest's other crawlers.
    // Null: no bound (a crawler on its own fetches one page at a time anyway).
    std::shared_ptr<THostGate> HostGate;

    // Where pages are rendered (shared by the harvest's crawlers; null: nowhere), and which:
    // with Auto those that look built by scripts, and when the crawl found no address the
    // home and contact pages once more. Rendering ends within RenderBudget, itself within
    // the crawl's. A rendered page is scanned in place of the fetched one, its links by the
    // crawl's rules, and every request it makes is the crawl's own (FetchForBrowser).
    std::shared_ptr<render::TRenderPool> Renderer;
    TRenderMode RenderMode = TRenderMode::Never;
    THarvestClock::duration RenderBudget = kRenderBudget;

    // A page that could not be rendered and why ("time limit: ..."); its fetched text
    // stood instead.
    struct RRenderFailure {
        std::u16string Url;
        std::string Reason;
    };
    [[nodiscard]] const std::vector<RRenderFailure>& RenderFailures() const {
        return renderFailures_;
    }
    // The pages rendered, in order.
    [[nodiscard]] const TStringList& RenderedPages() const { return renderedPages_; }

    // Every address taken for crawling, home page first (contact and about pages in front).
    [[nodiscard]] const TStringList& SearchedUrlList() const { return FSearchedUrlList; }
    // The addresses found, in order of discovery.
    [[nodiscard]] const TStringList& EmailList() const { return _EmailList; }
    // The links taken from pages.
    [[nodiscard]] const TStringList& UrlList() const { return _UrlList; }

private:
    enum class TAdmit { Rejected, Admitted, Cap };

    void Execute();
    bool CheckPoint();
    bool BudgetSpent() const;
    // The page's new addresses, each sent with PageUrl, the page they were found on.
    void HarvestEmails(std::u16string_view Html, const std::u16string& PageUrl,
                       std::u16string& NewEmails);
    // The page's other new contacts, sent after its addresses; an address among them is
    // kept as HarvestEmails keeps one.
    void HarvestContacts(std::u16string_view Html, const std::u16string& PageUrl,
                         std::u16string& NewEmails);
    // A checked address (empty: none) new to the crawl is sent and listed.
    void KeepEmail(std::u16string Address, const std::u16string& PageUrl,
                   std::u16string& NewEmails);
    TAdmit AdmitLink(const std::u16string& Link, TStringList& NextPages);
    bool SameSite(std::u16string_view Link);
    std::u16string LookUpHost(std::u16string_view Host);
    bool RobotsAllow(const std::u16string& Url, int32_t CurLevel);
    TRobotsRules ReadRobots(const std::string& RobotsUrl, bool ForHome);
    // One download of a page over Client, through the gate; none when stopped first.
    std::optional<RDownloadHtmlResult> DownloadPage(const std::u16string& Url, THttpClient& Client,
                                                    std::stop_token Stop);
    // Hands the pages the walk goes to next to the prefetch, those robots.txt is known to
    // allow (the walk reads a robots.txt not read yet itself, in its order).
    void FetchAhead(const TStringList& NextPages);
    std::unique_ptr<THttpClient> MakeClient() const;
    // A file of the site beside its pages (robots.txt, a sitemap), through the gate; none
    // when the crawl was stopped first.
    std::optional<RHttpResult> FetchFile(const std::string& Url, int64_t MaxBytes);
    // False for a page that is not what a contact page probe asked for; notes the home
    // page and whether a contact or legal-notice page was fetched.
    bool TakePage(const std::u16string& Url, const RDownloadHtmlResult& Page, int32_t CurLevel);
    void SeekContactPages();
    std::vector<std::u16string> SitemapContactPages();
    // Fetches and harvests a page the links did not lead to; true when it is a page.
    bool ProbePage(const std::u16string& Url);
    [[nodiscard]] bool RoomForPage() const;
    // False when Stop came while it waited for Url's host; Pass then holds the gate's pass
    // (none without a gate).
    bool EnterHost(std::string_view Url, std::optional<THostGate::TPass>& Pass,
                   std::stop_token Stop);
    void SendEvent(THarvestEvent Event);
    void RenderIfWanted(RDownloadHtmlResult& Page, const std::u16string& Url);
    render::RResourceAnswer FetchForBrowser(const render::RResourceRequest& Request);
    void LookAgainRendered();

    TStringList FSearchedUrlList;
    std::unordered_set<std::u16string> searchedKeys_;
    TStringList _EmailList;
    std::unordered_set<std::u16string> emailKeys_;
    // The other contacts sent, by kind and value, and the country the site's schema.org
    // address named, which reads the national numbers of its later pages.
    std::set<std::pair<TFindKind, std::u16string>> contactKeys_;
    std::string siteCountry_;
    TStringList _UrlList;
    // One lookup per host name and crawl; the home host is the coordinator's lookup.
    std::unordered_map<std::u16string, std::u16string> hostIps_;
    // The rules of each robots.txt read, by its lower-cased address.
    std::unordered_map<std::string, TRobotsRules> robots_;
    // The crawl's connections, kept between its pages; made on the crawler's thread.
    std::unique_ptr<THttpClient> client_;
    // The pages fetched ahead, with MaxConnections above 1; destroyed before client_.
    std::unique_ptr<TPagePrefetch> prefetch_;
    // What the contact page probes go by: the digests of the home page and of the probes
    // that were pages, whether such a page was fetched, and the probe under way.
    std::optional<size_t> homeDigest_;
    std::unordered_set<size_t> probeDigests_;
    bool contactSeen_ = false;
    bool probing_ = false;
    bool probeFound_ = false;
    // Why the home page could not be fetched, for the row's end; None when it could.
    THttpFailure homeFailure_ = THttpFailure::None;
    std::u16string homeReason_;
    THarvestClock::duration renderSpent_{};
    std::unordered_set<std::u16string> renderedKeys_;
    // The page the second look renders whatever it looks like; empty otherwise.
    std::u16string forcedRenderKey_;
    TStringList renderedPages_;
    std::vector<RRenderFailure> renderFailures_;
    std::u16string siteName_;  // SiteNameOf the home page

    mutable std::mutex stateMutex_;
    std::condition_variable_any stateChanged_;
    int32_t _ThreadState = 0;
    THarvestClock::time_point FThreadStartTime{};
    THarvestClock::time_point heldSince_{};

    std::stop_source stop_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

// ---- the coordinator ---------------------------------------------------------------------

using TCustomerList = std::vector<RCustomerRecord>;

// Runs one harvest. Created suspended: set the fields, then Start. The receiver handles
// RHarvestFinished last: after it no message of this harvest follows, and the object may
// then be destroyed without waiting. A receiver that destroys a running harvest on its own
// receiving thread must close its message target first, so that no sender waits for it.
class ThreadSearchEmailMain {
public:
    static constexpr int32_t kSearchIdle = 0;
    static constexpr int32_t kSearchRunning = 1;
    static constexpr int32_t kSearchPaused = 2;

    // The harvest as Settings say: its crawl, its bounds and its politeness. A thread count
    // below 1 runs one crawler at a time.
    explicit ThreadSearchEmailMain(const RHarvestSettings& Settings);
    // The settings a new harvest takes (CurrentHarvestSettings).
    ThreadSearchEmailMain();
    // Stops the harvest and waits for it and its crawlers.
    ~ThreadSearchEmailMain();
    ThreadSearchEmailMain(const ThreadSearchEmailMain&) = delete;
    ThreadSearchEmailMain& operator=(const ThreadSearchEmailMain&) = delete;

    // Sets SearchStat to running and starts the thread.
    void Start();
    // SearchStat idle; the row walk ends before the next row, the crawlers are stopped,
    // and RHarvestFinished is still sent. Callable from any thread, also from a handler.
    void Stop();
    // SearchStat paused: the coordinator starts no crawler and every crawler holds at its
    // next check point. Resume goes on where it held.
    void Pause();
    void Resume();
    void WaitFor();
    // True once the thread body has returned.
    [[nodiscard]] bool Finished() const;
    [[nodiscard]] int32_t SearchStat() const;

    // The crawlers running now (for the receiver's display and for tests).
    [[nodiscard]] size_t CrawlerCount() const;

    // From the settings the object was made with (RHarvestSettings); may change before Start.
    uint16_t TimeOut = 0;
    // Crawlers at once; below 1 counts as 1.
    int32_t MaxThreadCount = 0;
    int32_t SearchLevelCount = 0;
    int32_t SearchMaxPageCount = 0;
    // The rows to harvest, in grid order; none: the harvest ends at once without a message.
    std::unique_ptr<TCustomerList> CustomerList;
    std::shared_ptr<TMessageTarget> Target;
    THostResolver Resolver = DefaultHostResolver();
    THarvestClock::duration CrawlBudget = kCrawlBudget;
    // Handed to every crawler (ThreadSearchMail::PatternOnly, FindContacts, MaxEmailsPerSite,
    // ClassicCrawl).
    bool PatternOnly = false;
    bool FindContacts = true;
    int32_t MaxEmailsPerSite = 0;
    bool ClassicCrawl = false;
    // Robots.txt for every crawler, and the one host gate they all share: at most
    // MaxHostConnections requests in flight to one host name, HostDelay between them.
    RCrawlPoliteness Politeness;
    // Which pages are rendered, and in which browser (RHarvestSettings::Render, Browser):
    // the program as the front end found it (render::FindBrowser); with none named nothing
    // is rendered, so that a harvest starts a browser only where its front end chose one.
    // The harvest's one browser starts when its first page needs it; one that cannot start
    // is logged once and the pages stand as fetched.
    TRenderMode RenderMode = TRenderMode::Never;
    std::string Browser;

private:
    using TCrawler = std::unique_ptr<ThreadSearchMail>;

    void Execute(std::stop_token Stop);
    void WalkRows(std::stop_token Stop);
    void HarvestRow(const RCustomerRecord& Record, int32_t& Handled, std::stop_token Stop);
    bool WaitForSlot(std::stop_token Stop);
    void Drain(std::stop_token Stop);
    void StartCrawler(const RCustomerRecord& Record, std::u16string HomePage,
                      std::u16string HostIp);
    void ReapCrawlers();
    void StopCrawlers();
    bool HoldWhilePaused(std::stop_token Stop);
    uint64_t EventMark() const;
    void WaitForEvent(uint64_t Mark, std::stop_token Stop);
    void Notify();
    void Send(THarvestEvent Event);

    std::atomic<int32_t> FSearchStat{kSearchIdle};
    // Made when the harvest starts, from Politeness.
    std::shared_ptr<THostGate> hostGate_;
    // Made when the harvest starts unless RenderMode is Never; its browser on demand.
    std::shared_ptr<render::TRenderPool> renderer_;

    // Guards events_ and the pause wait; crawlers and Pause/Resume notify through it.
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    uint64_t events_ = 0;

    // The crawler list: changed only on the coordinator's thread; the lock lets Pause and
    // Resume reach the crawlers from other threads.
    mutable std::mutex crawlersMutex_;
    std::vector<TCrawler> crawlers_;

    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

}  // namespace mercaro
