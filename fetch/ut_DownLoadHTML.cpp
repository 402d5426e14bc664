#include "fetch/ut_DownLoadHTML.h"

#include <curl/curl.h>

#include <algorithm>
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

struct TCurlUrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct TCurlFreeDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;
using TCurlText = std::unique_ptr<char, TCurlFreeDeleter>;

// ---- addresses ---------------------------------------------------------------------------

std::u16string WithScheme(std::u16string_view Url) {
    const std::u16string upper = AsciiUpperCase(Url);
    if (upper.find(u"HTTP://") != std::u16string::npos ||
        upper.find(u"HTTPS://") != std::u16string::npos) {
        return std::u16string(Url);
    }
    return u"http://" + std::u16string(Url);
}

std::string EncodeGetUrl(const std::u16string& Url, std::u16string_view UrlEncodeTpye,
                         bool UrlEncoded) {
    std::u16string encoded;
    if (UrlEncoded) {
        encoded = UrlEncodeKeepingEscapes(Url);  // throws on text that cannot be encoded
    } else if (SameTextAscii(UrlEncodeTpye, u"UTF-8")) {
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

// What a failed exchange leaves in the result: its code, kind, status and reason.
void Fail(RDownloadHtmlResult& Result, const RHttpResult& Http, int32_t Code) {
    Result.ErrorCode = Code;
    Result.Failure = Http.Failure;
    Result.HttpStatus = static_cast<int32_t>(Http.Status);
    Result.ErrorMsg = Utf8ToText(Http.Reason);
    Result.ResponseHeaders = Utf8ToText(Http.Headers);
}

// The exchange of one download, on the calling thread. Every failure is in the result;
// throws only for an address that cannot be encoded.
RDownloadHtmlResult Fetch(const RDownloadHtmlPara& Para, int64_t MaxSize, std::stop_token Stop,
                          THttpClient& Client) {
    const int32_t timeOut = ClampTimeOut(Para.TimeOut);
    const auto deadline = TSteadyClock::now() + std::chrono::seconds(timeOut + kGraceSeconds);
    const std::u16string url = WithScheme(Para.DownloadUrl);

    RHttpRequest request;
    request.ConnectTimeOut = std::chrono::seconds(timeOut);
    request.ReadTimeOut = std::chrono::seconds(timeOut);
    request.MaxRedirects = kMaxRedirects;
    request.MaxBytes = MaxSize;
    request.KeepTruncated = true;
    request.Cookies = !Para.GetCookieUrl.empty();
    TPostRequest cookiePost;
    TPostRequest post;
    if (Para.SubmitType == 0) {
        request.UserAgent = kUserAgent;
        request.Headers.assign(std::begin(kGetHeaders), std::end(kGetHeaders));
    } else {
        request.Post = true;
        post = SplitPostUrl(url);
    }
    const std::string mainUrl = Para.SubmitType == 0
                                    ? EncodeGetUrl(url, Para.UrlEncodeTpye, Para.UrlEncoded)
                                    : post.Address;

    // Both exchanges share the one limit.
    const auto exchange = [&](const std::string& Url, const std::string& Form) {
        request.Url = Url;
        request.PostBody = Form;
        request.Deadline = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(deadline - TSteadyClock::now(), TSteadyClock::duration(1)));
        return Client.Perform(request, Stop);
    };
    const auto failed = [&](RDownloadHtmlResult& Result, const RHttpResult& Http) {
        const bool overall = Http.Failure == THttpFailure::TimeOut &&
                             TSteadyClock::now() >= deadline - std::chrono::milliseconds(50);
        Fail(Result, Http, overall ? kDownloadTimeOut : kDownloadFailed);
        return Result;
    };

    RDownloadHtmlResult result;
    if (!Para.GetCookieUrl.empty()) {
        // The cookies stay in the client; the body is of no use.
        if (Para.SubmitType == 0) {
            cookiePost.Address = TextToUtf8(Para.GetCookieUrl);
        } else {
            cookiePost = SplitPostUrl(Para.GetCookieUrl);
        }
        const RHttpResult cookie = exchange(cookiePost.Address, cookiePost.Form);
        if (!cookie.Ok()) {
            return failed(result, cookie);
        }
    }
    if (!Para.Headers.empty()) {
        request.Headers.insert(request.Headers.end(), Para.Headers.begin(), Para.Headers.end());
        request.MaxRedirects = 0;
    }
    const RHttpResult page = exchange(mainUrl, post.Form);
    if (!page.Ok()) {
        if (page.Failure == THttpFailure::HttpStatus) {
            result.StatusPage = DecodePage(page.Body, Para.HtmlEncodeTpye);
        }
        return failed(result, page);
    }
    SplitFinalUrl(page.EffectiveUrl, result);
    result.HtmlCode = DecodePage(page.Body, Para.HtmlEncodeTpye);
    result.HttpStatus = static_cast<int32_t>(page.Status);
    result.ResponseHeaders = Utf8ToText(page.Headers);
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
    RHttpSettings settings = HttpSettings();
    settings.ResolveList = std::move(Entries);
    SetHttpSettings(std::move(settings));
}

std::vector<std::string> GetDownloadResolveList() {
    return HttpSettings().ResolveList;
}

void SetDownloadCaFile(std::string Path) {
    RHttpSettings settings = HttpSettings();
    settings.CaFile = std::move(Path);
    SetHttpSettings(std::move(settings));
}

RDownloadHtmlResult DownloadHtml(const RDownloadHtmlPara& Para, std::stop_token Stop,
                                 int64_t MaxSize, THttpClient* Client) {
    TDownLoadHTML download;
    download.DownloadHtmlPara = Para;
    download.DownloadMaxSize = MaxSize;
    download.Client = Client;
    download.DownLoadHTML(std::move(Stop));
    return download.DownloadHtmlResult;
}

// ---- TDownLoadHTML -----------------------------------------------------------------------

TDownLoadHTML::TDownLoadHTML() : DownloadHtmlPara(DefaultDownloadHtmlPara()) {}

TDownLoadHTML::~TDownLoadHTML() = default;

TDownLoadHTML::TDateTime TDownLoadHTML::StartDownLoadTime() const {
    return FStartDownLoadTime;
}

TDownLoadHTML::TDateTime TDownLoadHTML::EndDownLoadTime() const {
    return FEndDownLoadTime;
}

int32_t TDownLoadHTML::DownLoadHTML(std::stop_token Stop) {
    if (used_) {
        return DownloadHtmlResult.ErrorCode;
    }
    used_ = true;
    FStartDownLoadTime = std::chrono::system_clock::now();
    try {
        std::unique_ptr<THttpClient> own;
        if (Client == nullptr) {
            own = std::make_unique<THttpClient>();
        }
        DownloadHtmlResult =
            Fetch(DownloadHtmlPara, DownloadMaxSize, std::move(Stop), own ? *own : *Client);
    } catch (const std::exception& e) {
        // An address that cannot be encoded, or resources run out: no page either.
        DownloadHtmlResult = RDownloadHtmlResult();
        DownloadHtmlResult.ErrorCode = kDownloadFailed;
        DownloadHtmlResult.Failure = THttpFailure::BadAddress;
        DownloadHtmlResult.ErrorMsg = Utf8ToText(e.what());
    }
    if (DownloadHtmlResult.ErrorCode == kDownloadOk) {
        FEndDownLoadTime = std::chrono::system_clock::now();
    }
    return DownloadHtmlResult.ErrorCode;
}

}  // namespace mercaro
