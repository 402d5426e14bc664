#include "fetch/ut_DownLoadHTML.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/ut_HtmlCodePage.h"
#include "core/ut_LocaleText.h"
#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

using TSteadyClock = std::chrono::steady_clock;

// Larger values would overflow the millisecond options; a day is beyond any real use.
constexpr int32_t kMaxTimeOutSeconds = 24 * 60 * 60;
// The waiting side gives up this long after the client's own time-out.
constexpr int32_t kGraceSeconds = 5;
constexpr int kMaxRedirects = 15;

constexpr const char* kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.4506.2152; .NET CLR 3.5.30729)";
constexpr const char* kAcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";
constexpr const char* kGetHeaders[] = {
    kAcceptHeader,
    "Content-Type: text/xml",
    "Connection: Keep-Alive",
    "Accept-Charset: utf-8",
};

class EDownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int32_t ClampTimeOut(int32_t TimeOut) {
    return std::clamp(TimeOut, 0, kMaxTimeOutSeconds);
}

// ---- process-wide network settings -----------------------------------------------------

struct TNetSettings {
    std::mutex Mutex;
    std::vector<std::string> ResolveList;
    std::string CaFile;
};

TNetSettings& NetSettings() {
    static TNetSettings settings;
    return settings;
}

// ---- curl handles ------------------------------------------------------------------------

struct TCurlEasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct TCurlMultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct TCurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct TCurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct TCurlFreeDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiDeleter>;
using TCurlSlist = std::unique_ptr<curl_slist, TCurlSlistDeleter>;
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;
using TCurlText = std::unique_ptr<char, TCurlFreeDeleter>;

TCurlSlist MakeSlist(const std::vector<std::string>& Items) {
    TCurlSlist list;
    for (const std::string& item : Items) {
        curl_slist* grown = curl_slist_append(list.get(), item.c_str());
        if (grown == nullptr) {
            throw EDownloadError("out of memory");
        }
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

template <class T>
void SetOpt(CURL* h, CURLoption Option, T Value) {
    if (curl_easy_setopt(h, Option, Value) != CURLE_OK) {
        throw EDownloadError("curl option refused");
    }
}

// ---- one transfer ------------------------------------------------------------------------

// One easy handle driven through a multi handle of its own, so that an abort from another
// thread wakes the transfer at once instead of at curl's next progress tick. The read
// time-out is ours: no byte for TimeOut seconds once connected ends the exchange, while a
// server that keeps trickling is left to the waiting side's overall limit.
class TTransfer {
public:
    TTransfer(int32_t TimeOut, int64_t MaxSize, std::stop_token Stop)
        : easy_(curl_easy_init()),
          multi_(curl_multi_init()),
          readTimeOut_(std::chrono::seconds(TimeOut)),
          maxSize_(MaxSize) {
        if (!easy_ || !multi_) {
            throw EDownloadError("curl handle");
        }
        Configure(TimeOut);
        // Last: the callback uses multi_, which must outlive it.
        onStop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            std::move(Stop), [this] { Abort(); });
    }
    ~TTransfer() { onStop_.reset(); }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    void SetHeaders(const std::vector<std::string>& Headers) {
        headers_ = MakeSlist(Headers);
        SetOpt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
    }
    void SetUserAgent(const char* Agent) { SetOpt(easy_.get(), CURLOPT_USERAGENT, Agent); }
    void EnableCookies() { SetOpt(easy_.get(), CURLOPT_COOKIEFILE, ""); }

    void Get(const std::string& Url) {
        SetOpt(easy_.get(), CURLOPT_HTTPGET, 1L);
        Perform(Url);
    }
    void Post(const std::string& Url, const std::string& Form) {
        form_ = Form;
        SetOpt(easy_.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_.size()));
        SetOpt(easy_.get(), CURLOPT_POSTFIELDS, form_.c_str());
        Perform(Url);
    }

    [[nodiscard]] const std::string& Body() const { return body_; }
    [[nodiscard]] std::string EffectiveUrl() const {
        char* url = nullptr;
        curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
        return url != nullptr ? std::string(url) : std::string();
    }

private:
    void Configure(int32_t TimeOut) {
        CURL* h = easy_.get();
        SetOpt(h, CURLOPT_NOSIGNAL, 1L);
        SetOpt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        SetOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        SetOpt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
        SetOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        SetOpt(h, CURLOPT_FOLLOWLOCATION, 1L);
        SetOpt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        SetOpt(h, CURLOPT_FAILONERROR, 1L);
        SetOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        SetOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (TimeOut > 0) {
            SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeOut) * 1000L);
        }
        // A backstop only: the waiting side aborts a second before this.
        SetOpt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeOut + kGraceSeconds + 1) * 1000L);
        SetOpt(h, CURLOPT_WRITEFUNCTION, &TTransfer::OnWrite);
        SetOpt(h, CURLOPT_WRITEDATA, this);
        SetOpt(h, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
        SetOpt(h, CURLOPT_HEADERDATA, this);
        SetOpt(h, CURLOPT_PREREQFUNCTION, &TTransfer::OnConnected);
        SetOpt(h, CURLOPT_PREREQDATA, this);
        resolveOverride_ = ApplyResolveOverride(h);

        TNetSettings& settings = NetSettings();
        std::lock_guard lock(settings.Mutex);
        if (!settings.ResolveList.empty()) {
            resolve_ = MakeSlist(settings.ResolveList);
            SetOpt(h, CURLOPT_RESOLVE, resolve_.get());
        }
        if (!settings.CaFile.empty()) {
            SetOpt(h, CURLOPT_CAINFO, settings.CaFile.c_str());
        }
    }

    void Abort() {
        aborted_.store(true, std::memory_order_release);
        curl_multi_wakeup(multi_.get());
    }
    [[nodiscard]] bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

    void Perform(const std::string& Url) {
        body_.clear();
        truncated_ = false;
        SetOpt(easy_.get(), CURLOPT_URL, Url.c_str());
        if (Aborted()) {
            throw EDownloadError("stopped");
        }
        lastActivity_ = TSteadyClock::now();
        if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
            throw EDownloadError("curl multi");
        }
        const CURLcode code = Run();
        curl_multi_remove_handle(multi_.get(), easy_.get());
        CheckOutcome(code);
    }

    // Drives the transfer until it ends; throws when it was stopped or went silent.
    CURLcode Run() {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
                throw EDownloadError("curl multi");
            }
            if (running == 0) {
                break;
            }
            if (Aborted()) {
                throw EDownloadError("stopped");
            }
            int waitMs = 1000;
            if (readTimeOut_.count() > 0) {
                const auto idle = TSteadyClock::now() - lastActivity_;
                if (idle >= readTimeOut_) {
                    throw EDownloadError("read time-out");
                }
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(readTimeOut_ - idle).count();
                waitMs = static_cast<int>(std::clamp<long long>(left, 1, waitMs));
            }
            if (curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) {
                throw EDownloadError("curl multi");
            }
        }
        CURLcode code = CURLE_OK;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                code = msg->data.result;
            }
        }
        return code;
    }

    void CheckOutcome(CURLcode Code) const {
        // Stopping at the size limit aborts the transfer from the write callback; what
        // arrived up to there is the page.
        if (Code != CURLE_OK && !(Code == CURLE_WRITE_ERROR && truncated_)) {
            throw EDownloadError(curl_easy_strerror(Code));
        }
        long status = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            throw EDownloadError("HTTP status " + std::to_string(status));
        }
    }

    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User) {
        auto* self = static_cast<TTransfer*>(User);
        const size_t bytes = Size * Count;
        self->lastActivity_ = TSteadyClock::now();
        if (self->maxSize_ > 0) {
            const auto room = static_cast<size_t>(self->maxSize_) -
                              std::min(self->body_.size(), static_cast<size_t>(self->maxSize_));
            if (bytes > room) {
                self->body_.append(Data, room);
                self->truncated_ = true;
                return 0;  // ends the transfer
            }
        }
        self->body_.append(Data, bytes);
        return bytes;
    }

    static size_t OnHeader(char*, size_t Size, size_t Count, void* User) {
        static_cast<TTransfer*>(User)->lastActivity_ = TSteadyClock::now();
        return Size * Count;
    }

    // The read time-out counts from the moment a connection stands; the connect time-out
    // covers the time before.
    static int OnConnected(void* User, char*, char*, int, int) {
        static_cast<TTransfer*>(User)->lastActivity_ = TSteadyClock::now();
        return CURL_PREREQFUNC_OK;
    }

    // Declared first: it holds lists the handles point at, so it goes last.
    TCurlResolveGuard resolveOverride_;
    TCurlEasy easy_;
    TCurlMulti multi_;
    TCurlSlist headers_;
    TCurlSlist resolve_;
    const TSteadyClock::duration readTimeOut_;
    const int64_t maxSize_;
    std::string form_;
    std::string body_;
    bool truncated_ = false;
    TSteadyClock::time_point lastActivity_{};
    std::atomic<bool> aborted_{false};
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

// ---- addresses ---------------------------------------------------------------------------

std::u16string WithScheme(std::u16string_view Url) {
    const std::u16string upper = AsciiUpperCase(Url);
    if (upper.find(u"HTTP://") != std::u16string::npos ||
        upper.find(u"HTTPS://") != std::u16string::npos) {
        return std::u16string(Url);
    }
    return u"http://" + std::u16string(Url);
}

std::string EncodeGetUrl(const std::u16string& Url, std::u16string_view UrlEncodeTpye) {
    std::u16string encoded;
    if (SameTextAscii(UrlEncodeTpye, u"UTF-8")) {
        encoded = UrlEncodeUtf8(Url);  // throws on text that cannot be encoded
    } else {
        encoded = UrlEncodeAnsi(TextToLocaleCharset(Url));
        if (encoded.empty()) {
            throw EDownloadError("address cannot be encoded");
        }
    }
    return TextToUtf8(encoded);
}

// A form field goes out as written, except for bytes a form body cannot carry raw.
void AppendFormText(std::string& Out, std::string_view Field) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : Field) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F) {
            Out.push_back('%');
            Out.push_back(kHex[byte >> 4]);
            Out.push_back(kHex[byte & 0x0F]);
        } else {
            Out.push_back(ch);
        }
    }
}

struct TPostRequest {
    std::string Address;
    std::string Form;
};

// "address?f1&f2&&f3&" posts f1, f2, an empty field and f3: a trailing empty piece is no
// field. Without "?" the address is the whole URL and no field is sent.
TPostRequest SplitPostUrl(const std::u16string& Url) {
    const std::string url = TextToUtf8(Url);
    const size_t mark = url.find('?');
    if (mark == std::string::npos) {
        return {url, {}};
    }
    TPostRequest request{url.substr(0, mark), {}};
    std::string_view rest = std::string_view(url).substr(mark + 1);
    bool first = true;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view field = rest.substr(0, amp);
        if (!first) {
            request.Form.push_back('&');
        }
        AppendFormText(request.Form, field);
        first = false;
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return request;
}

// Host and directory path of an address: the path up to its last "/".
void SplitFinalUrl(const std::string& Url, RDownloadHtmlResult& Result) {
    const TCurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, Url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return;
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const TCurlText owned(host);
        Result.UrlHost = Utf8ToText(host);
    }
    char* path = nullptr;
    std::string directory = "/";
    if (curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0) == CURLUE_OK) {
        const TCurlText owned(path);
        const std::string_view full(path);
        const size_t slash = full.rfind('/');
        if (slash != std::string_view::npos) {
            directory.assign(full.substr(0, slash + 1));
        }
    }
    Result.UrlPath = Utf8ToText(directory);
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        const TCurlText owned(scheme);
        std::string origin = std::string(scheme) + "://" + TextToUtf8(Result.UrlHost);
        char* port = nullptr;
        if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK) {
            const TCurlText ownedPort(port);
            origin += ":" + std::string(port);
        }
        Result.UrlOrigin = Utf8ToText(origin);
    }
}

// ---- the page text -----------------------------------------------------------------------

// Every line, CR LF, CR or LF ended or not, followed by CR LF.
std::u16string JoinLinesCrLf(std::u16string_view Text) {
    std::u16string out;
    out.reserve(Text.size() + Text.size() / 16 + 2);
    size_t pos = 0;
    while (pos < Text.size()) {
        const size_t end = Text.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) {
            out.append(Text.substr(pos));
            out.append(u"\r\n");
            break;
        }
        out.append(Text.substr(pos, end - pos));
        out.append(u"\r\n");
        pos = end + 1;
        if (Text[end] == u'\r' && pos < Text.size() && Text[pos] == u'\n') {
            ++pos;
        }
    }
    return out;
}

std::u16string DecodePage(std::string_view Body, std::u16string_view CharSet) {
    if (Body.empty()) {
        return {};
    }
    TsHtmlCodePage::InitHtmlCodePageList();
    const int32_t codePage = TsHtmlCodePage::GetCodePageByCharSet(CharSet);
    return JoinLinesCrLf(DecodeCodePage(codePage, SkipByteOrderMark(codePage, Body)));
}

// The exchange of one download; throws on every failure.
RDownloadHtmlResult Fetch(const RDownloadHtmlPara& Para, int64_t MaxSize, std::stop_token Stop) {
    TTransfer transfer(ClampTimeOut(Para.TimeOut), MaxSize, std::move(Stop));
    const std::u16string url = WithScheme(Para.DownloadUrl);
    RDownloadHtmlResult result;
    if (Para.SubmitType == 0) {
        transfer.SetUserAgent(kUserAgent);
        transfer.SetHeaders({std::begin(kGetHeaders), std::end(kGetHeaders)});
        if (!Para.GetCookieUrl.empty()) {
            transfer.EnableCookies();
            // The cookies stay in the handle; the body is of no use.
            transfer.Get(TextToUtf8(Para.GetCookieUrl));
        }
        transfer.Get(EncodeGetUrl(url, Para.UrlEncodeTpye));
    } else {
        if (!Para.GetCookieUrl.empty()) {
            transfer.EnableCookies();
            const TPostRequest cookie = SplitPostUrl(Para.GetCookieUrl);
            transfer.Post(cookie.Address, cookie.Form);
        }
        const TPostRequest request = SplitPostUrl(url);
        transfer.Post(request.Address, request.Form);
    }
    SplitFinalUrl(transfer.EffectiveUrl(), result);
    result.HtmlCode = DecodePage(transfer.Body(), Para.HtmlEncodeTpye);
    result.ErrorCode = kDownloadOk;
    return result;
}

}  // namespace

// ---- settings ----------------------------------------------------------------------------

RDownloadHtmlPara DefaultDownloadHtmlPara() {
    RDownloadHtmlPara para;
    para.HtmlEncodeTpye = u"utf-8";
    para.TimeOut = 30;
    return para;
}

void SetDownloadResolveList(std::vector<std::string> Entries) {
    TNetSettings& settings = NetSettings();
    std::lock_guard lock(settings.Mutex);
    settings.ResolveList = std::move(Entries);
}

std::vector<std::string> GetDownloadResolveList() {
    TNetSettings& settings = NetSettings();
    std::lock_guard lock(settings.Mutex);
    return settings.ResolveList;
}

void SetDownloadCaFile(std::string Path) {
    TNetSettings& settings = NetSettings();
    std::lock_guard lock(settings.Mutex);
    settings.CaFile = std::move(Path);
}

RDownloadHtmlResult DownloadHtml(const RDownloadHtmlPara& Para, std::stop_token Stop,
                                 int64_t MaxSize) {
    TDownLoadHTML download;
    download.DownloadHtmlPara = Para;
    download.DownloadMaxSize = MaxSize;
    download.DownLoadHTML(std::move(Stop));
    return download.DownloadHtmlResult;
}

// ---- TDownLoadHTML -----------------------------------------------------------------------

TDownLoadHTML::TDownLoadHTML() : DownloadHtmlPara(DefaultDownloadHtmlPara()) {}

TDownLoadHTML::~TDownLoadHTML() = default;

TDownLoadHTML::TDateTime TDownLoadHTML::StartDownLoadTime() const {
    std::lock_guard lock(mutex_);
    return FStartDownLoadTime;
}

TDownLoadHTML::TDateTime TDownLoadHTML::EndDownLoadTime() const {
    std::lock_guard lock(mutex_);
    return FEndDownLoadTime;
}

int32_t TDownLoadHTML::DownLoadHTML(std::stop_token Stop) {
    {
        std::lock_guard lock(mutex_);
        if (used_) {
            return DownloadHtmlResult.ErrorCode;
        }
        used_ = true;
        started_ = TSteadyClock::now();
        FStartDownLoadTime = std::chrono::system_clock::now();
        if (Stop.stop_requested()) {
            decided_ = true;
            DownloadHtmlResult.ErrorCode = kDownloadFailed;
            return kDownloadFailed;
        }
        DownloadHtmlResult.ErrorCode = kDownloadOk;
    }
    try {
        FThreadDownLoadHTML = std::make_unique<ThreadDownLoadHTML>();
        FThreadDownLoadHTML->DownloadMaxSize = DownloadMaxSize;
        FThreadDownLoadHTML->DownloadHtmlPara = DownloadHtmlPara;
        FThreadDownLoadHTML->mParentClass = this;
        FThreadDownLoadHTML->Start();
    } catch (const std::exception&) {
        // No thread to be had (resources run out with many crawlers): no page either.
        FThreadDownLoadHTML.reset();
        std::lock_guard lock(mutex_);
        decided_ = true;
        DownloadHtmlResult.ErrorCode = kDownloadFailed;
        return kDownloadFailed;
    }

    const auto limit = std::chrono::seconds(ClampTimeOut(DownloadHtmlPara.TimeOut) + kGraceSeconds);
    bool stopped = false;
    {
        const std::stop_callback onStop(Stop, [this, &stopped] {
            std::lock_guard lock(mutex_);
            stopped = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        const auto finished = [&] { return delivered_ || failed_ || stopped; };
        // The thread moves started_ when it begins, so the deadline is taken afresh.
        while (!finished() && TSteadyClock::now() < started_ + limit) {
            changed_.wait_until(lock, started_ + limit, finished);
        }
        if (!delivered_ && !failed_) {
            DownloadHtmlResult.ErrorCode = stopped ? kDownloadFailed : kDownloadTimeOut;
        }
        decided_ = true;
    }
    // Aborts a transfer that is still running, then waits for the thread to end.
    FThreadDownLoadHTML->Terminate();
    FThreadDownLoadHTML.reset();
    std::lock_guard lock(mutex_);
    return DownloadHtmlResult.ErrorCode;
}

void TDownLoadHTML::ThreadStarted() {
    std::lock_guard lock(mutex_);
    started_ = TSteadyClock::now();
    FStartDownLoadTime = std::chrono::system_clock::now();
}

void TDownLoadHTML::ThreadDelivered(const RDownloadHtmlResult& Result) {
    std::lock_guard lock(mutex_);
    if (decided_) {
        return;
    }
    DownloadHtmlResult = Result;
    FEndDownLoadTime = std::chrono::system_clock::now();
    delivered_ = true;
    changed_.notify_all();
}

void TDownLoadHTML::ThreadFailed() {
    std::lock_guard lock(mutex_);
    if (decided_) {
        return;
    }
    DownloadHtmlResult.ErrorCode = kDownloadFailed;
    failed_ = true;
    changed_.notify_all();
}

// ---- ThreadDownLoadHTML ------------------------------------------------------------------

ThreadDownLoadHTML::ThreadDownLoadHTML() {
    DownloadHtmlPara.TimeOut = 30;
}

ThreadDownLoadHTML::~ThreadDownLoadHTML() {
    Terminate();
    WaitFor();
}

void ThreadDownLoadHTML::Start() {
    if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { Execute(std::move(stop)); });
    }
}

void ThreadDownLoadHTML::Terminate() {
    thread_.request_stop();
}

void ThreadDownLoadHTML::WaitFor() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool ThreadDownLoadHTML::Terminated() const {
    return finished_.load(std::memory_order_acquire) || thread_.get_stop_token().stop_requested();
}

void ThreadDownLoadHTML::Execute(std::stop_token Stop) {
    if (mParentClass != nullptr) {
        mParentClass->ThreadStarted();
    }
    try {
        RDownloadHtmlResult result = Fetch(DownloadHtmlPara, DownloadMaxSize, std::move(Stop));
        DownloadHtmlResult = result;
        if (mParentClass != nullptr) {
            mParentClass->ThreadDelivered(result);
        }
    } catch (...) {
        // Network, status, address, a stop: all the same to the caller, no page.
        DownloadHtmlResult.ErrorCode = kDownloadFailed;
        if (mParentClass != nullptr) {
            mParentClass->ThreadFailed();
        }
    }
    finished_.store(true, std::memory_order_release);
}

}  // namespace mercaro
