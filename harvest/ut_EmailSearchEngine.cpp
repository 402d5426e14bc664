#include "harvest/ut_EmailSearchEngine.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "contacts/ut_ContactFinders.h"
#include "core/ut_CheckEmail.h"
#include "core/ut_EmailForms.h"
#include "core/ut_RegExpr.h"
#include "core/ut_SiteName.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "harvest/ut_ContactPages.h"
#include "harvest/ut_HostLookup.h"
#include "render/ut_RenderRule.h"

namespace mercaro {

namespace {

// The harvest threads yield to the receiver's thread: one nice level down, for this
// thread alone (Linux gives each thread its own nice value).
void LowerThreadPriority() {
    const pid_t tid = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0 && nice < 19) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice + 1);
    }
}

// "http://h/a.htm" and "h/a.htm" are the same page: the downloader puts the scheme in
// front of the second; "h" and "h/" are the same page too. Letter case is ignored, as in
// every look-up of the crawl's lists.
std::u16string VisitKey(std::u16string_view Url) {
    std::u16string key = AsciiLowerCase(Url);
    constexpr std::u16string_view kHttp = u"http://";
    if (key.starts_with(kHttp)) {
        key.erase(0, kHttp.size());
    }
    const size_t scheme = key.find(u"://");
    const size_t host = scheme == std::u16string::npos ? 0 : scheme + 3;
    const size_t pathStart = key.find_first_of(u"/?", host);
    if (pathStart == std::u16string::npos) {
        key += u'/';
    } else if (key[pathStart] == u'?') {
        key.insert(pathStart, 1, u'/');
    }
    return key;
}

bool IsSchemeChar(char16_t c, bool first) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (first) {
        return letter;
    }
    return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

void AppendListItem(std::u16string& List, std::u16string_view Item) {
    if (!List.empty()) {
        List += u',';
    }
    List += Item;
}

// The home page as the downloader takes it: "http://" in front when it names no scheme.
std::u16string WithScheme(std::u16string_view HomePage) {
    std::u16string url(HomePage);
    const std::u16string upper = AsciiUpperCase(url);
    if (upper.find(u"HTTP://") == std::u16string::npos &&
        upper.find(u"HTTPS://") == std::u16string::npos) {
        url.insert(0, u"http://");
    }
    return url;
}

// Scheme, host and port of the home page, without a slash at the end.
std::u16string SiteRoot(std::u16string_view HomePage) {
    std::u16string root = WithScheme(HomePage);
    const size_t host = root.find(u"://");
    root.erase(std::min(root.find_first_of(u"/?#", host == std::u16string::npos ? 0 : host + 3),
                        root.size()));
    return root;
}

// The key of robots_: the file's address in lower case.
std::string RobotsKey(const std::string& RobotsUrl) {
    return TextToUtf8(AsciiLowerCase(Utf8ToText(RobotsUrl)));
}

// A worker never dies of its receiver: a handler that throws costs the event only.
// "render URL: REASON", and how many more pages failed to render.
std::u16string RenderFailureNote(const std::vector<ThreadSearchMail::RRenderFailure>& Failures) {
    std::u16string note =
        u"render " + Failures.front().Url + u": " + Utf8ToText(Failures.front().Reason);
    if (Failures.size() > 1) {
        note += u" (+" + Utf8ToText(std::to_string(Failures.size() - 1)) + u" more)";
    }
    return note;
}

void SendTo(const std::shared_ptr<TMessageTarget>& Target, THarvestEvent Event) {
    if (Target == nullptr) {
        return;
    }
    try {
        Target->Send(HarvestMessage(std::move(Event)));
    } catch (...) {
        LogCurrentFailure("harvest report");
    }
}

}  // namespace

THostResolver DefaultHostResolver() {
    auto lookup = std::make_shared<THostLookup>(ProgramDnsConfig());
    return THostResolver(
        [lookup](std::u16string_view HostName) { return lookup->Resolve(HostName); },
        [lookup](std::u16string_view HostName) { lookup->Prefetch(HostName); });
}

// ---- link rules --------------------------------------------------------------------------

std::u16string PageLinkHost(const RDownloadHtmlResult& Page) {
    if (Page.UrlOrigin.empty() || SameTextAscii(Page.UrlOrigin, u"http://" + Page.UrlHost)) {
        return Page.UrlHost;
    }
    return Page.UrlOrigin;
}

bool IsWebLink(std::u16string_view Link) {
    const std::u16string_view link = TrimText(Link);
    const size_t end = link.find_first_of(u":/?#");
    if (end == std::u16string_view::npos || end == 0 || link[end] != u':') {
        return true;
    }
    for (size_t i = 0; i < end; ++i) {
        if (!IsSchemeChar(link[i], i == 0)) {
            return true;
        }
    }
    const std::u16string_view scheme = link.substr(0, end);
    return SameTextAscii(scheme, u"http") || SameTextAscii(scheme, u"https");
}

std::u16string CutFragment(std::u16string_view Url) {
    return std::u16string(Url.substr(0, Url.find(u'#')));
}

TStringList DefaultPageUrls(std::u16string_view HomePage) {
    static constexpr std::u16string_view kNames[] = {
        u"index.htm",   u"index.html",   u"index.asp",   u"index.aspx",   u"index.php",
        u"default.htm", u"default.html", u"default.asp", u"default.aspx", u"default.php",
        u"main.htm",    u"main.html",    u"main.asp",    u"main.aspx",    u"main.php"};
    std::u16string base = WithScheme(HomePage);
    if (!base.ends_with(u'/')) {
        base += u'/';
    }
    TStringList pages;
    pages.reserve(std::size(kNames));
    for (const auto name : kNames) {
        pages.push_back(base + std::u16string(name));
    }
    return pages;
}

// ---- ThreadSearchMail --------------------------------------------------------------------

ThreadSearchMail::ThreadSearchMail() = default;

ThreadSearchMail::~ThreadSearchMail() {
    Terminate();
    WaitFor();
}

void ThreadSearchMail::Start() {
    if (!thread_.joinable()) {
        thread_ = std::jthread([this] { Execute(); });
    }
}

void ThreadSearchMail::Terminate() {
    stop_.request_stop();
}

void ThreadSearchMail::WaitFor() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ThreadSearchMail::Terminated() const {
    return stop_.stop_requested() || finished_.load(std::memory_order_acquire);
}

bool ThreadSearchMail::Finished() const {
    return finished_.load(std::memory_order_acquire);
}

void ThreadSearchMail::SetThreadState(int32_t State) {
    {
        std::lock_guard lock(stateMutex_);
        const auto now = THarvestClock::now();
        if (_ThreadState == kThreadPause && State != kThreadPause) {
            FThreadStartTime += now - heldSince_;
        } else if (_ThreadState != kThreadPause && State == kThreadPause) {
            heldSince_ = now;
        }
        _ThreadState = State;
    }
    stateChanged_.notify_all();
}

int32_t ThreadSearchMail::ThreadState() const {
    std::lock_guard lock(stateMutex_);
    return _ThreadState;
}

THarvestClock::time_point ThreadSearchMail::ThreadStartTime() const {
    std::lock_guard lock(stateMutex_);
    if (_ThreadState == kThreadPause) {
        return FThreadStartTime + (THarvestClock::now() - heldSince_);
    }
    return FThreadStartTime;
}

void ThreadSearchMail::SetThreadStartTime(THarvestClock::time_point Time) {
    std::lock_guard lock(stateMutex_);
    FThreadStartTime = Time;
    heldSince_ = THarvestClock::now();
}

void ThreadSearchMail::Execute() {
    LowerThreadPriority();
    SetThreadStartTime(THarvestClock::now());
    SendEvent(RowState(GridRow, THarvestRowState::Extracting));
    try {
        client_ = MakeClient();
        const std::u16string homeHost = GetUrlHost(HomePage);
        if (!homeHost.empty() && !HostIp.empty()) {
            hostIps_.emplace(AsciiLowerCase(homeHost), HostIp);
        }
        if (MaxConnections > 1) {
            // The window keeps what waits for the walk to a few pages per connection.
            const auto connections = static_cast<size_t>(MaxConnections);
            prefetch_ = std::make_unique<TPagePrefetch>(
                connections, 2 * connections,
                [this](const std::u16string& Url, THttpClient& Client, std::stop_token Stop) {
                    // Only pages of the site are named, each on HostIp (SameSite): the
                    // worker's connections go there without a lookup of their own.
                    Client.PinHost(TextToUtf8(GetUrlHost(Url)), TextToUtf8(HostIp));
                    return DownloadPage(Url, Client, std::move(Stop));
                },
                [this] { return CheckPoint() && !BudgetSpent(); }, [this] { return MakeClient(); },
                stop_.get_token());
        }
        FSearchedUrlList.push_back(HomePage);
        searchedKeys_.insert(VisitKey(HomePage));
        ProcessUrl2EMail(HomePage, 0);
        if (!ClassicCrawl) {
            SeekContactPages();
        }
        // A home page that could not be had is not asked for again.
        if (RenderMode == TRenderMode::Auto && _EmailList.empty() &&
            homeFailure_ == THttpFailure::None && !Terminated()) {
            LookAgainRendered();
        }
    } catch (...) {
        // An error anywhere in the crawl still ends the row as finished.
        LogCurrentFailure("harvest crawl");
    }
    prefetch_.reset();
    client_.reset();
    RHarvestRowState finished =
        RowState(GridRow, THarvestRowState::Finished, homeFailure_, homeReason_);
    finished.SiteName = std::move(siteName_);
    // A page the browser gave up on leaves the site's other results standing; the row says
    // which page and why, so that the user is not left guessing at a missing contact.
    if (homeFailure_ == THttpFailure::None && !renderFailures_.empty()) {
        finished.Reason = RenderFailureNote(renderFailures_);
    }
    SendEvent(std::move(finished));
    finished_.store(true, std::memory_order_release);
    if (OnFinished) {
        OnFinished();
    }
}

bool ThreadSearchMail::CheckPoint() {
    const std::stop_token stop = stop_.get_token();
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, stop, [this] { return _ThreadState != kThreadPause; });
    if (_ThreadState == kThreadStop) {
        stop_.request_stop();
    }
    return !stop.stop_requested();
}

bool ThreadSearchMail::BudgetSpent() const {
    return THarvestClock::now() - ThreadStartTime() >= CrawlBudget;
}

std::u16string ThreadSearchMail::ProcessUrl2EMail(const std::u16string& Url, int32_t CurLevel) {
    std::u16string newEmails;
    if (BudgetSpent()) {
        stop_.request_stop();
        return newEmails;
    }
    if (!IgnoreRobots && !RobotsAllow(Url, CurLevel)) {
        return newEmails;
    }
    SendEvent(RHarvestPage{.Row = GridRow, .Url = Url});

    RDownloadHtmlResult page;
    try {
        std::optional<RDownloadHtmlResult> fetched;
        if (prefetch_) {
            fetched = prefetch_->Take(Url);
        }
        if (!fetched) {
            fetched = DownloadPage(Url, *client_, stop_.get_token());
        }
        if (!fetched) {
            return newEmails;
        }
        page = std::move(*fetched);
    } catch (...) {
        LogCurrentFailure("harvest page");
        return newEmails;
    }
    if (CurLevel == 0 && page.ErrorCode != kDownloadOk) {
        homeFailure_ = page.Failure == THttpFailure::None ? THttpFailure::Network : page.Failure;
        homeReason_ = page.ErrorMsg;
    }
    if (page.ErrorCode != kDownloadOk || TrimText(page.HtmlCode).empty()) {
        return newEmails;
    }
    if (!ClassicCrawl && !TakePage(Url, page, CurLevel)) {
        return newEmails;
    }
    RenderIfWanted(page, Url);

    try {
        const std::u16string_view html = page.HtmlCode;
        if (CurLevel == 0) {
            siteName_ = SiteNameOf(html);
        }
        HarvestEmails(html, Url, newEmails);
        HarvestContacts(html, Url, newEmails);
        if (Terminated()) {
            return newEmails;
        }
        const bool collect = CurLevel + 1 <= SearchLevelCount &&
                             static_cast<int64_t>(_UrlList.size()) < SearchMaxPageCount;
        if (!collect) {
            return newEmails;
        }

        static const TRegExpr hrefPattern(uR"([Hh][Rr][Ee][Ff]=['"].*?['"])");
        static const TRegExpr framePattern(uR"([Ff][Rr][Aa][Mm][Ee] [Ss][Rr][Cc]=['"].*?['"])");
        const std::u16string linkHost = PageLinkHost(page);
        TStringList nextPages;
        int matches = 0;
        bool admitted = false;

        // Walks the matches of one link pattern; Prefix is the length of its text in front
        // of the address. Returns false when the walk hit the cap or was stopped.
        const auto walkLinks = [&](const TRegExpr& Pattern, size_t Prefix) {
            bool goOn = true;
            Pattern.ForEachMatch(html, [&](const TRegExprMatch& m) {
                ++matches;
                if (!CheckPoint()) {
                    goOn = false;
                    return false;
                }
                const std::u16string_view text = html.substr(m.Pos, m.Length);
                if (text.size() > Prefix) {
                    const std::u16string_view link = text.substr(Prefix, text.size() - Prefix - 1);
                    if (IsWebLink(link)) {
                        const std::u16string address =
                            CutFragment(ResolveLink(linkHost, page.UrlPath, link));
                        const TAdmit verdict = AdmitLink(address, nextPages);
                        admitted = admitted || verdict != TAdmit::Rejected;
                        if (verdict == TAdmit::Cap) {
                            goOn = false;
                            return false;
                        }
                    }
                }
                return matches < kMaxLinkMatches;
            });
            return goOn;
        };

        const bool walked = walkLinks(hrefPattern, 6);
        // The second look at a rendered home page does not guess again.
        if (walked && CurLevel == 0 && !admitted && forcedRenderKey_.empty()) {
            // A home page that links nowhere on its own site is often a frame set or a
            // splash page: look one level deeper through its frames or the usual names.
            ++SearchLevelCount;
            if (walkLinks(framePattern, 11) && !admitted) {
                for (auto& guess : DefaultPageUrls(Url)) {
                    nextPages.push_back(std::move(guess));
                }
            }
        }

        FetchAhead(nextPages);
        for (const std::u16string& next : nextPages) {
            if (!CheckPoint()) {
                break;
            }
            ProcessUrl2EMail(next, CurLevel + 1);
        }
    } catch (...) {
        // A page that cannot be harvested gives what it gave so far; the parent goes on.
        LogCurrentFailure("harvest page");
    }
    return newEmails;
}

void ThreadSearchMail::HarvestEmails(std::u16string_view Html, const std::u16string& PageUrl,
                                     std::u16string& NewEmails) {
    const TEmailForms forms = PatternOnly ? TEmailForms::PatternOnly : TEmailForms::All;
    const auto cap = static_cast<size_t>(std::max(MaxEmailsPerSite, 0));
    if (_EmailList.size() >= cap) {
        return;
    }
    ForEachPageEmail(Html, forms, [&](std::u16string_view Candidate) {
        if (!CheckPoint()) {
            return false;
        }
        KeepEmail(CheckEmail(Candidate), PageUrl, NewEmails);
        // The rest of the page is not read once the site has given all it may.
        return _EmailList.size() < cap;
    });
}

void ThreadSearchMail::KeepEmail(std::u16string Address, const std::u16string& PageUrl,
                                 std::u16string& NewEmails) {
    if (Address.empty() || Address.size() > kMaxEmailLength ||
        !emailKeys_.insert(AsciiLowerCase(Address)).second) {
        return;
    }
    AppendListItem(NewEmails, Address);
    SendEvent(RHarvestAddress{.Row = GridRow, .Address = Address, .Page = PageUrl});
    _EmailList.push_back(std::move(Address));
}

void ThreadSearchMail::HarvestContacts(std::u16string_view Html, const std::u16string& PageUrl,
                                       std::u16string& NewEmails) {
    if (!FindContacts || !CheckPoint()) {
        return;
    }
    const std::u16string siteHost = GetUrlHost(HomePage);
    contacts::RPageContacts found = contacts::FindPageContacts(
        {.Html = Html, .Url = PageUrl, .SiteHost = siteHost, .SiteCountry = siteCountry_});
    if (siteCountry_.empty()) {
        siteCountry_ = std::move(found.SchemaCountry);
    }
    const auto cap = static_cast<size_t>(std::max(MaxEmailsPerSite, 0));
    for (contacts::RContactFind& find : found.Finds) {
        if (find.Kind == TFindKind::Email) {
            if (_EmailList.size() < cap) {
                KeepEmail(CheckEmail(find.Value), PageUrl, NewEmails);
            }
        } else if (contactKeys_.emplace(find.Kind, find.Value).second) {
            SendEvent(RHarvestAddress{.Row = GridRow,
                                      .Address = std::move(find.Value),
                                      .Page = PageUrl,
                                      .Kind = find.Kind});
        }
    }
}

ThreadSearchMail::TAdmit ThreadSearchMail::AdmitLink(const std::u16string& Link,
                                                     TStringList& NextPages) {
    if (!IsPageUrl(Link) || !SameSite(Link)) {
        return TAdmit::Rejected;
    }
    std::u16string key = VisitKey(Link);
    if (searchedKeys_.contains(key)) {
        return TAdmit::Rejected;
    }
    searchedKeys_.insert(std::move(key));
    if (PosNoCase(u"contact", Link) > 0 || PosNoCase(u"about", Link) > 0) {
        FSearchedUrlList.insert(FSearchedUrlList.begin(), Link);
        NextPages.insert(NextPages.begin(), Link);
        _UrlList.insert(_UrlList.begin(), Link);
    } else {
        FSearchedUrlList.push_back(Link);
        NextPages.push_back(Link);
        _UrlList.push_back(Link);
    }
    if (static_cast<int64_t>(FSearchedUrlList.size()) >= SearchMaxPageCount) {
        return TAdmit::Cap;
    }
    return TAdmit::Admitted;
}

bool ThreadSearchMail::SameSite(std::u16string_view Link) {
    const std::u16string host = GetUrlHost(Link);
    if (host.empty()) {
        return false;
    }
    const std::u16string ip = LookUpHost(host);
    if (ip.empty() || ip != HostIp) {
        return false;
    }
    if (client_) {
        client_->PinHost(TextToUtf8(host), TextToUtf8(ip));
    }
    return true;
}

std::u16string ThreadSearchMail::LookUpHost(std::u16string_view Host) {
    std::u16string key = AsciiLowerCase(Host);
    if (const auto found = hostIps_.find(key); found != hostIps_.end()) {
        return found->second;
    }
    std::u16string ip = Resolver ? Resolver(Host) : std::u16string();
    hostIps_.emplace(std::move(key), ip);
    return ip;
}

bool ThreadSearchMail::RobotsAllow(const std::u16string& Url, int32_t CurLevel) {
    const std::string url = TextToUtf8(Url);
    const std::string robotsUrl = RobotsTxtUrl(url);
    if (robotsUrl.empty()) {
        return true;  // no host: the download fails on its own and says why
    }
    std::string key = RobotsKey(robotsUrl);
    auto found = robots_.find(key);
    if (found == robots_.end()) {
        found = robots_.emplace(std::move(key), ReadRobots(robotsUrl, CurLevel == 0)).first;
    }
    const bool allowed = found->second.Allowed(RobotsPathOf(url));
    // A home page the file refuses leaves the site without a page: the row says it was the
    // site's own wish, not a fault on the way. A file that could not be read said so already.
    if (!allowed && CurLevel == 0 && homeFailure_ == THttpFailure::None) {
        homeFailure_ = THttpFailure::Refused;
        homeReason_ = u"robots.txt: the site refuses its pages to this crawler";
    }
    return allowed;
}

std::unique_ptr<THttpClient> ThreadSearchMail::MakeClient() const {
    auto client = std::make_unique<THttpClient>();
    if (RefusePrivateRedirects) {
        client->RefusePrivateRedirects(TextToUtf8(HostIp));
    }
    // The address the coordinator judged the site by is the one its pages come from,
    // without a second lookup.
    const std::u16string homeHost = GetUrlHost(HomePage);
    if (!homeHost.empty() && !HostIp.empty()) {
        client->PinHost(TextToUtf8(homeHost), TextToUtf8(HostIp));
    }
    return client;
}

std::optional<RDownloadHtmlResult> ThreadSearchMail::DownloadPage(const std::u16string& Url,
                                                                  THttpClient& Client,
                                                                  std::stop_token Stop) {
    std::optional<THostGate::TPass> pass;
    if (!EnterHost(TextToUtf8(Url), pass, Stop)) {
        return std::nullopt;
    }
    RDownloadHtmlPara para = DefaultDownloadHtmlPara();
    para.DownloadUrl = Url;
    para.TimeOut = TimeOut;
    return DownloadHtml(para, std::move(Stop), kCrawlPageMaxSize, &Client);
}

void ThreadSearchMail::FetchAhead(const TStringList& NextPages) {
    if (!prefetch_ || NextPages.empty()) {
        return;
    }
    TStringList known;
    for (const std::u16string& url : NextPages) {
        if (IgnoreRobots) {
            known.push_back(url);
            continue;
        }
        const std::string robotsUrl = RobotsTxtUrl(TextToUtf8(url));
        const auto rules = robots_.find(RobotsKey(robotsUrl));
        if (rules != robots_.end() && rules->second.Allowed(RobotsPathOf(TextToUtf8(url)))) {
            known.push_back(url);
        }
    }
    prefetch_->Schedule(known);
}

std::optional<RHttpResult> ThreadSearchMail::FetchFile(const std::string& Url, int64_t MaxBytes) {
    // At most this many redirects lead to the file; more stand for a file that is not there.
    constexpr int kFileRedirects = 5;
    constexpr auto kGrace = std::chrono::seconds(5);

    RHttpResult answer;
    std::optional<THostGate::TPass> pass;
    if (!EnterHost(Url, pass, stop_.get_token())) {
        return std::nullopt;
    }
    try {
        RHttpRequest request;
        request.Url = Url;
        request.ConnectTimeOut = std::chrono::seconds(TimeOut);
        request.ReadTimeOut = std::chrono::seconds(TimeOut);
        request.Deadline = std::chrono::seconds(TimeOut) + kGrace;
        request.MaxRedirects = kFileRedirects;
        request.MaxBytes = MaxBytes;
        request.KeepTruncated = true;
        request.UserAgent = std::string(kRobotsProductToken);
        answer = client_->Perform(request, stop_.get_token());
    } catch (...) {
        LogCurrentFailure("harvest file");
        answer.Failure = THttpFailure::Network;
    }
    return answer;
}

TRobotsRules ThreadSearchMail::ReadRobots(const std::string& RobotsUrl, bool ForHome) {
    const std::optional<RHttpResult> fetched =
        FetchFile(RobotsUrl, static_cast<int64_t>(kRobotsMaxSize));
    if (!fetched) {
        return TRobotsRules::DisallowAll();  // stopped: nothing is fetched any more
    }
    const RHttpResult& answer = *fetched;
    if (answer.Ok()) {
        return TRobotsRules::Parse(answer.Body);
    }
    const bool missing = (answer.Failure == THttpFailure::HttpStatus && answer.Status >= 400 &&
                          answer.Status < 500) ||
                         answer.Failure == THttpFailure::Redirect;
    if (missing) {
        return {};
    }
    // A server in trouble, or none to reach: the site may not want us now, so nothing of it
    // is fetched, and the row says why.
    if (ForHome) {
        homeFailure_ = answer.Failure;
        homeReason_ = u"robots.txt: " + Utf8ToText(answer.Reason);
    }
    return TRobotsRules::DisallowAll();
}

bool ThreadSearchMail::TakePage(const std::u16string& Url, const RDownloadHtmlResult& Page,
                                int32_t CurLevel) {
    const size_t digest = std::hash<std::u16string>{}(Page.HtmlCode);
    if (CurLevel == 0) {
        homeDigest_ = digest;
    }
    if (probing_) {
        // A server that answers every path with its home page, or with one page of its own
        // for what it has not got, gives no contact page at a guessed path.
        probing_ = false;
        if (digest == homeDigest_ || !probeDigests_.insert(digest).second) {
            return false;
        }
        probeFound_ = true;
    }
    contactSeen_ = contactSeen_ || IsContactPage(Url);
    return true;
}

bool ThreadSearchMail::RoomForPage() const {
    return static_cast<int64_t>(FSearchedUrlList.size()) < SearchMaxPageCount;
}

void ThreadSearchMail::SeekContactPages() {
    // A home page that failed leaves nothing to seek from, and depth 0 asks for it alone.
    if (contactSeen_ || !homeDigest_ || SearchLevelCount < 1 || !RoomForPage() || Terminated() ||
        BudgetSpent()) {
        return;
    }
    // At most this many pages found at the usual paths: a contact page and a legal notice.
    constexpr size_t kUsualPagesWanted = 2;
    size_t found = 0;
    for (const std::u16string& page : SitemapContactPages()) {
        if (!RoomForPage() || !CheckPoint()) {
            return;
        }
        found += ProbePage(page) ? 1U : 0U;
    }
    if (found > 0) {
        return;
    }
    const std::u16string root = SiteRoot(HomePage);
    for (const std::u16string_view path : UsualContactPaths()) {
        if (found >= kUsualPagesWanted || !RoomForPage() || !CheckPoint()) {
            return;
        }
        found += ProbePage(root + std::u16string(path)) ? 1U : 0U;
    }
}

std::vector<std::u16string> ThreadSearchMail::SitemapContactPages() {
    std::vector<std::string> files;
    const std::string home = TextToUtf8(HomePage);
    if (const auto rules = robots_.find(RobotsKey(RobotsTxtUrl(home))); rules != robots_.end()) {
        files = rules->second.Sitemaps();
    }
    if (files.empty()) {
        files.push_back(TextToUtf8(SiteRoot(HomePage)) + "/sitemap.xml");
    }
    // Only the files named first may be an index: an index named by an index is not read.
    const size_t topFiles = files.size();
    std::vector<std::u16string> pages;
    std::unordered_set<std::u16string> keys;
    for (size_t i = 0; i < files.size() && pages.size() < kSitemapMaxContactPages; ++i) {
        const std::u16string file = Utf8ToText(files[i]);
        if (!CheckPoint() || BudgetSpent()) {
            break;
        }
        if (!SameSite(file) || (!IgnoreRobots && !RobotsAllow(file, 1))) {
            continue;
        }
        const std::optional<RHttpResult> answer = FetchFile(files[i], kSitemapMaxSize);
        if (!answer || !answer->Ok()) {
            continue;
        }
        RSitemap sitemap = ParseSitemap(answer->Body);
        if (sitemap.Index) {
            for (size_t c = 0;
                 i < topFiles && c < sitemap.Locations.size() && c < kSitemapMaxChildren; ++c) {
                files.push_back(std::move(sitemap.Locations[c]));
            }
            continue;
        }
        for (const std::string& location : sitemap.Locations) {
            std::u16string page = CutFragment(Utf8ToText(location));
            if (pages.size() >= kSitemapMaxContactPages) {
                break;
            }
            if (IsContactPage(page) && IsPageUrl(page) && SameSite(page) &&
                keys.insert(VisitKey(page)).second) {
                pages.push_back(std::move(page));
            }
        }
    }
    return pages;
}

bool ThreadSearchMail::ProbePage(const std::u16string& Url) {
    std::u16string key = VisitKey(Url);
    // A page refused by robots.txt is neither taken nor reported.
    if (searchedKeys_.contains(key) || (!IgnoreRobots && !RobotsAllow(Url, 1))) {
        return false;
    }
    searchedKeys_.insert(std::move(key));
    FSearchedUrlList.push_back(Url);
    probing_ = true;
    probeFound_ = false;
    ProcessUrl2EMail(Url, 1);
    probing_ = false;
    return probeFound_;
}

bool ThreadSearchMail::EnterHost(std::string_view Url, std::optional<THostGate::TPass>& Pass,
                                 std::stop_token Stop) {
    if (HostGate == nullptr) {
        return true;
    }
    const std::string host = TextToUtf8(GetUrlHost(Utf8ToText(Url)));
    std::optional<THostGate::TPass> entered = HostGate->Enter(host, std::move(Stop));
    if (!entered) {
        return false;
    }
    Pass.emplace(std::move(*entered));
    return true;
}

void ThreadSearchMail::SendEvent(THarvestEvent Event) {
    SendTo(Target, std::move(Event));
}

void ThreadSearchMail::RenderIfWanted(RDownloadHtmlResult& Page, const std::u16string& Url) {
    if (Renderer == nullptr || RenderMode == TRenderMode::Never || !Renderer->Failure().empty()) {
        return;
    }
    std::u16string key = VisitKey(Url);
    if (key != forcedRenderKey_ && RenderMode == TRenderMode::Auto &&
        !render::LooksBuiltByScripts(Page.HtmlCode)) {
        return;
    }
    const THarvestClock::duration left = std::min(
        RenderBudget - renderSpent_, CrawlBudget - (THarvestClock::now() - ThreadStartTime()));
    if (left < std::chrono::seconds(1) || !renderedKeys_.insert(std::move(key)).second) {
        return;
    }
    render::RRenderRequest request;
    request.Url = TextToUtf8(Url.find(u"://") == std::u16string::npos ? u"http://" + Url : Url);
    request.TimeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<THarvestClock::duration>(left, kRenderPageTimeLimit));
    request.Fetch = [this](const render::RResourceRequest& Asked) {
        return FetchForBrowser(Asked);
    };
    request.Stop = stop_.get_token();
    const auto started = THarvestClock::now();
    render::RRenderResult rendered = Renderer->Render(request);
    renderSpent_ += THarvestClock::now() - started;
    if (rendered.Outcome == render::TRenderOutcome::Rendered) {
        Page.HtmlCode = Utf8ToText(rendered.Html);
        renderedPages_.push_back(Url);
        return;
    }
    // A browser that would not start was reported once, by the harvest.
    if (rendered.Outcome != render::TRenderOutcome::Stopped && Renderer->Failure().empty()) {
        std::string reason =
            std::string(render::RenderOutcomeName(rendered.Outcome)) + ": " + rendered.Reason;
        LogWorkerFailure("harvest render", reason);
        renderFailures_.push_back({.Url = Url, .Reason = std::move(reason)});
    }
}

render::RResourceAnswer ThreadSearchMail::FetchForBrowser(const render::RResourceRequest& Request) {
    render::RResourceAnswer answer;
    answer.Refused = true;
    const std::u16string url = Utf8ToText(Request.Url);
    // A page's requests go where the crawl's own would, and nowhere else.
    if (Request.Method != "GET") {
        answer.Reason = "only GET is sent for a page";
    } else if (HttpHost(url).empty() || !SameSite(url)) {
        answer.Reason = "another site";
    } else if (!IgnoreRobots && !RobotsAllow(url, 1)) {
        answer.Reason = "refused by robots.txt";
    }
    std::optional<THostGate::TPass> pass;
    if (!answer.Reason.empty() || !EnterHost(Request.Url, pass, stop_.get_token())) {
        return answer;
    }
    RHttpRequest request;
    request.Url = Request.Url;
    request.ConnectTimeOut = std::chrono::seconds(TimeOut);
    request.ReadTimeOut = std::chrono::seconds(TimeOut);
    request.Deadline = std::chrono::seconds(TimeOut + 5);
    request.MaxBytes = kCrawlPageMaxSize;
    request.KeepTruncated = true;
    RHttpResult fetched = client_->Perform(request, stop_.get_token());
    if (!fetched.Ok() && fetched.Failure != THttpFailure::HttpStatus) {
        answer.Reason = fetched.Reason;
        return answer;
    }
    answer.Refused = false;
    answer.Status = static_cast<int>(fetched.Status);
    answer.Body = std::move(fetched.Body);
    return answer;
}

void ThreadSearchMail::LookAgainRendered() {
    if (Renderer == nullptr || !Renderer->Failure().empty()) {
        return;
    }
    TStringList again{HomePage};
    for (const std::u16string& url : FSearchedUrlList) {
        if (url != HomePage && PosNoCase(u"contact", url) > 0) {
            again.push_back(url);
        }
    }
    for (const std::u16string& url : again) {
        if (!CheckPoint()) {
            break;
        }
        std::u16string key = VisitKey(url);
        if (renderedKeys_.contains(key)) {
            continue;
        }
        forcedRenderKey_ = std::move(key);
        ProcessUrl2EMail(url, url == HomePage ? 0 : 1);
    }
    forcedRenderKey_.clear();
}

// ---- ThreadSearchEmailMain ---------------------------------------------------------------

ThreadSearchEmailMain::ThreadSearchEmailMain(const RHarvestSettings& Settings)
    : TimeOut(Settings.TimeOut),
      MaxThreadCount(Settings.Threads),
      SearchLevelCount(Settings.Depth),
      SearchMaxPageCount(Settings.MaxPages),
      PatternOnly(Settings.PatternOnly),
      FindContacts(Settings.FindContacts),
      MaxEmailsPerSite(Settings.MaxEmailsPerSite),
      ClassicCrawl(Settings.ClassicCrawl),
      Politeness(Settings.Politeness),
      RenderMode(Settings.Render),
      Browser(Settings.Browser) {}

ThreadSearchEmailMain::ThreadSearchEmailMain() : ThreadSearchEmailMain(CurrentHarvestSettings()) {}

ThreadSearchEmailMain::~ThreadSearchEmailMain() {
    Stop();
    WaitFor();
}

void ThreadSearchEmailMain::Start() {
    if (thread_.joinable()) {
        return;
    }
    FSearchStat.store(kSearchRunning);
    hostGate_ = std::make_shared<THostGate>(Politeness.MaxHostConnections, Politeness.HostDelay);
    if (RenderMode != TRenderMode::Never && !Browser.empty()) {
        render::RBrowserOptions browser;
        browser.Executable = Browser;
        browser.UserAgent = HttpSettings().UserAgent;
        browser.Tabs = std::min(std::max(MaxThreadCount, 1), kRenderTabs);
        renderer_ = std::make_shared<render::TRenderPool>(
            std::move(browser), [](const std::string& Reason) {
                LogWorkerFailure("harvest render", Reason + "; pages are scanned as fetched");
            });
    }
    thread_ = std::jthread([this](std::stop_token Stop) { Execute(std::move(Stop)); });
}

void ThreadSearchEmailMain::Stop() {
    {
        std::lock_guard lock(mutex_);
        FSearchStat.store(kSearchIdle);
        ++events_;
    }
    changed_.notify_all();
    thread_.request_stop();
}

void ThreadSearchEmailMain::Pause() {
    {
        std::lock_guard lock(mutex_);
        int32_t running = kSearchRunning;
        if (!FSearchStat.compare_exchange_strong(running, kSearchPaused)) {
            return;
        }
        ++events_;
    }
    changed_.notify_all();
    std::lock_guard lock(crawlersMutex_);
    for (const TCrawler& crawler : crawlers_) {
        crawler->SetThreadState(ThreadSearchMail::kThreadPause);
    }
}

void ThreadSearchEmailMain::Resume() {
    if (FSearchStat.load() != kSearchPaused) {
        return;
    }
    // Crawlers first: their start times move on by the pause before the coordinator,
    // awake again, looks for crawlers past their budget.
    {
        std::lock_guard lock(crawlersMutex_);
        for (auto it = crawlers_.rbegin(); it != crawlers_.rend(); ++it) {
            (*it)->SetThreadState(ThreadSearchMail::kThreadRun);
        }
    }
    {
        std::lock_guard lock(mutex_);
        int32_t paused = kSearchPaused;
        FSearchStat.compare_exchange_strong(paused, kSearchRunning);
        ++events_;
    }
    changed_.notify_all();
}

void ThreadSearchEmailMain::WaitFor() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ThreadSearchEmailMain::Finished() const {
    return finished_.load(std::memory_order_acquire);
}

int32_t ThreadSearchEmailMain::SearchStat() const {
    return FSearchStat.load();
}

size_t ThreadSearchEmailMain::CrawlerCount() const {
    std::lock_guard lock(crawlersMutex_);
    return crawlers_.size();
}

void ThreadSearchEmailMain::Execute(std::stop_token Stop) {
    LowerThreadPriority();
    if (CustomerList == nullptr) {
        finished_.store(true, std::memory_order_release);
        return;
    }
    try {
        WalkRows(Stop);
        if (!Stop.stop_requested()) {
            Drain(Stop);
        }
    } catch (...) {
        // The harvest ends in order whatever happened: crawlers stopped, finish reported.
        LogCurrentFailure("harvest");
    }
    // No crawler outlives the harvest, so the finish message is the last one.
    StopCrawlers();
    renderer_.reset();  // the browser ends with the harvest
    Send(RHarvestFinished{});
    FSearchStat.store(kSearchIdle);
    finished_.store(true, std::memory_order_release);
}

void ThreadSearchEmailMain::WalkRows(std::stop_token Stop) {
    int32_t handled = 0;
    // The rows ahead of the one being started have their hosts looked up meanwhile, as many
    // as the crawl slots could take and a window more, so a free slot never waits for DNS.
    const size_t ahead = static_cast<size_t>(std::max<int64_t>(MaxThreadCount, 1)) + kLookAheadRows;
    size_t prefetched = 0;
    const std::vector<RCustomerRecord>& rows = *CustomerList;
    for (size_t i = 0; i < rows.size(); ++i) {
        for (; prefetched < rows.size() && prefetched < i + ahead; ++prefetched) {
            const std::u16string host = HttpHost(TrimText(rows[prefetched].HomePage));
            if (!host.empty()) {
                Resolver.Prefetch(host);
            }
        }
        if (!HoldWhilePaused(Stop)) {
            return;
        }
        HarvestRow(rows[i], handled, Stop);
    }
}

void ThreadSearchEmailMain::HarvestRow(const RCustomerRecord& Record, int32_t& Handled,
                                       std::stop_token Stop) {
    std::u16string homePage(TrimText(Record.HomePage));
    std::u16string hostIp;
    std::u16string host;
    try {
        host = HttpHost(homePage);
        if (!host.empty() && Resolver) {
            hostIp = Resolver(host);
        }
    } catch (...) {
        hostIp.clear();  // a failed lookup is a host that does not resolve
        LogCurrentFailure("harvest lookup");
    }
    if (hostIp.empty()) {
        // No host to look up (none, another scheme, no host name) is an address that cannot
        // be fetched; otherwise the name did not resolve.
        Send(RowState(Record.Row, THarvestRowState::Failed,
                      host.empty() ? THttpFailure::BadAddress : THttpFailure::NameNotFound));
    } else {
        if (!WaitForSlot(Stop)) {
            return;
        }
        StartCrawler(Record, std::move(homePage), std::move(hostIp));
    }
    ++Handled;
    Send(RHarvestRowsHandled{Handled});
}

bool ThreadSearchEmailMain::WaitForSlot(std::stop_token Stop) {
    while (true) {
        const uint64_t mark = EventMark();
        ReapCrawlers();
        // A pool of none would never free a slot.
        if (static_cast<int64_t>(CrawlerCount()) < std::max(MaxThreadCount, 1)) {
            return true;
        }
        if (Stop.stop_requested()) {
            return false;
        }
        if (SearchStat() == kSearchPaused) {
            if (!HoldWhilePaused(Stop)) {
                return false;
            }
            continue;
        }
        WaitForEvent(mark, Stop);
    }
}

void ThreadSearchEmailMain::Drain(std::stop_token Stop) {
    while (true) {
        const uint64_t mark = EventMark();
        ReapCrawlers();
        if (CrawlerCount() == 0 || Stop.stop_requested()) {
            return;
        }
        if (SearchStat() == kSearchPaused) {
            if (!HoldWhilePaused(Stop)) {
                return;
            }
            continue;
        }
        WaitForEvent(mark, Stop);
    }
}

void ThreadSearchEmailMain::StartCrawler(const RCustomerRecord& Record, std::u16string HomePage,
                                         std::u16string HostIp) {
    auto crawler = std::make_unique<ThreadSearchMail>();
    crawler->TimeOut = TimeOut;
    crawler->CustomerCode = Record.CustomerCode;
    crawler->CustomerName = Record.CustomerName;
    crawler->HomePage = std::move(HomePage);
    crawler->GridEmails = Record.EMails;
    crawler->HostIp = std::move(HostIp);
    crawler->SearchLevelCount = SearchLevelCount;
    crawler->SearchMaxPageCount = SearchMaxPageCount;
    crawler->GridRow = Record.Row;
    crawler->SetThreadStartTime(THarvestClock::now());
    crawler->Target = Target;
    crawler->Resolver = Resolver;
    crawler->CrawlBudget = CrawlBudget;
    crawler->PatternOnly = PatternOnly;
    crawler->FindContacts = FindContacts;
    crawler->MaxEmailsPerSite = MaxEmailsPerSite;
    crawler->ClassicCrawl = ClassicCrawl;
    crawler->MaxConnections = Politeness.MaxHostConnections;
    crawler->IgnoreRobots = Politeness.IgnoreRobots;
    crawler->RefusePrivateRedirects = Politeness.RefusePrivateRedirects;
    crawler->HostGate = hostGate_;
    crawler->Renderer = renderer_;
    crawler->RenderMode = RenderMode;
    crawler->OnFinished = [this] { Notify(); };

    std::lock_guard lock(crawlersMutex_);
    // A pause that came after the coordinator last looked holds this crawler as well.
    if (SearchStat() == kSearchPaused) {
        crawler->SetThreadState(ThreadSearchMail::kThreadPause);
    }
    crawler->Start();
    crawlers_.push_back(std::move(crawler));
}

void ThreadSearchEmailMain::ReapCrawlers() {
    std::vector<TCrawler> reaped;
    {
        std::lock_guard lock(crawlersMutex_);
        const auto now = THarvestClock::now();
        for (auto it = crawlers_.begin(); it != crawlers_.end();) {
            TCrawler& crawler = *it;
            if (crawler != nullptr && !crawler->Finished() &&
                now - crawler->ThreadStartTime() < CrawlBudget) {
                ++it;
                continue;
            }
            if (crawler != nullptr) {
                crawler->Terminate();
                reaped.push_back(std::move(crawler));
            }
            it = crawlers_.erase(it);
        }
    }
    // Waits for each reaped crawler outside the lock, so Pause and Resume never wait on a
    // crawler that is still sending its last messages.
    reaped.clear();
}

void ThreadSearchEmailMain::StopCrawlers() {
    std::vector<TCrawler> all;
    {
        std::lock_guard lock(crawlersMutex_);
        all.swap(crawlers_);
    }
    // All are asked first, so they wind down side by side; then each is waited for.
    for (const TCrawler& crawler : all) {
        if (crawler != nullptr) {
            crawler->Terminate();
        }
    }
    all.clear();
}

bool ThreadSearchEmailMain::HoldWhilePaused(std::stop_token Stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, Stop, [this] { return FSearchStat.load() != kSearchPaused; });
    return !Stop.stop_requested();
}

uint64_t ThreadSearchEmailMain::EventMark() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void ThreadSearchEmailMain::WaitForEvent(uint64_t Mark, std::stop_token Stop) {
    // Wake for the first crawler to reach its budget, if nothing else happens before.
    auto deadline = THarvestClock::now() + std::chrono::hours(1);
    {
        std::lock_guard lock(crawlersMutex_);
        for (const TCrawler& crawler : crawlers_) {
            if (crawler != nullptr) {
                deadline = std::min(deadline, crawler->ThreadStartTime() + CrawlBudget);
            }
        }
    }
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, Stop, deadline, [&] { return events_ != Mark; });
}

void ThreadSearchEmailMain::Notify() {
    {
        std::lock_guard lock(mutex_);
        ++events_;
    }
    changed_.notify_all();
}

void ThreadSearchEmailMain::Send(THarvestEvent Event) {
    SendTo(Target, std::move(Event));
}

}  // namespace mercaro
