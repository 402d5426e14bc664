// The page downloader: fetches one web page on the calling thread and hands back its text,
// with a time limit the caller can rely on even when the server stalls or trickles. The
// search workers and the site crawlers call it from their own threads, once per page; a
// crawler hands in its own HTTP client so that its pages share connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "fetch/ut_Http.h"

namespace mercaro {

// Parameters of one page download.
struct RDownloadHtmlPara {
    std::u16string DownloadUrl;     // "http://" is put in front when there is no scheme
    std::u16string HtmlEncodeTpye;  // charset of the body, the only source of its encoding
    std::u16string UrlEncodeTpye;   // "UTF-8" (any case) or anything else for the locale's
    int32_t TimeOut = 0;            // seconds; connect and read time-out, base of the limit
    int32_t SubmitType = 0;         // 0 = GET, anything else = POST of the query as a form
    std::u16string GetCookieUrl;    // fetched first so that its cookies go with the request
    // The address is percent-encoded already (a plug-in encoded its keyword as a query
    // component): sent as it stands, only what is not visible ASCII escaped, and
    // UrlEncodeTpye is not applied, so no "%" is encoded twice.
    bool UrlEncoded = false;
    // "Name: value" lines a plug-in asks for (an API key, say): sent with the page request
    // alone, never with the cookie request, and then no redirect is followed, so that they
    // never reach another address. Never logged.
    std::vector<std::string> Headers;

    bool operator==(const RDownloadHtmlPara&) const = default;
};

// Result of one page download.
struct RDownloadHtmlResult {
    std::u16string HtmlCode;  // the page, every line ended by CR LF
    std::u16string UrlPath;   // directory of the final address: "/", "/a/b/"
    std::u16string UrlHost;   // host of the final address (after redirects)
    int32_t ErrorCode = 0;    // kDownloadOk, kDownloadTimeOut or kDownloadFailed
    std::u16string ErrorMsg;  // why the download failed, empty when it did not
    // Scheme, host and explicit port of the final address ("https://h", "http://h:8080"):
    // where the page's relative links lead.
    std::u16string UrlOrigin;
    // Beside ErrorCode: what kind of failure, and the status of the last answer (0: none).
    THttpFailure Failure = THttpFailure::None;
    int32_t HttpStatus = 0;
    // With Failure HttpStatus: the body of that answer, decoded as HtmlCode would have been
    // (HtmlCode itself stays unchanged). A service's refusal often says why in it.
    std::u16string StatusPage;
    // The header lines of the last answer ("Name: value", CR LF each), as received.
    std::u16string ResponseHeaders;

    bool operator==(const RDownloadHtmlResult&) const = default;
};

inline constexpr int32_t kDownloadOk = 0;
inline constexpr int32_t kDownloadTimeOut = 1;  // the overall limit of TimeOut + 5 s passed
inline constexpr int32_t kDownloadFailed = 2;   // network, HTTP status, address, or a stop

// The parameters a fresh TDownLoadHTML starts with: "utf-8" body, TimeOut 30, GET.
RDownloadHtmlPara DefaultDownloadHtmlPara();

// Downloads one page and returns when it has arrived, failed, the limit of
// Para.TimeOut + 5 seconds has passed, or Stop was requested (then promptly, with
// kDownloadFailed). MaxSize, when above 0, caps the body: reading stops there and the
// bytes that arrived make the page. Client, when given, carries the connections of earlier
// downloads on the same thread; otherwise the download has a client of its own.
RDownloadHtmlResult DownloadHtml(const RDownloadHtmlPara& Para, std::stop_token Stop = {},
                                 int64_t MaxSize = 0, THttpClient* Client = nullptr);

// Host-name overrides applied to every download, in curl's --resolve form
// "HOST:PORT:ADDRESS[,ADDRESS]..." (a leading "-" removes an entry). Empty by default;
// replacing the list affects downloads that start afterwards. Safe on any thread.
void SetDownloadResolveList(std::vector<std::string> Entries);
std::vector<std::string> GetDownloadResolveList();

// A CA bundle file to trust besides the system's store (for private servers); empty, the
// default, means the system's store alone. Certificates are always verified.
void SetDownloadCaFile(std::string Path);

// One download: fill DownloadHtmlPara (and DownloadMaxSize), call DownLoadHTML, read
// DownloadHtmlResult. An object serves one download: a second call returns the first
// call's code without fetching again.
class TDownLoadHTML {
public:
    using TDateTime = std::chrono::system_clock::time_point;  // {} stands for "not yet"

    TDownLoadHTML();
    ~TDownLoadHTML();
    TDownLoadHTML(const TDownLoadHTML&) = delete;
    TDownLoadHTML& operator=(const TDownLoadHTML&) = delete;

    // Runs the download on the calling thread and returns its error code, also left in
    // DownloadHtmlResult. Stop ends it early (kDownloadFailed).
    int32_t DownLoadHTML(std::stop_token Stop = {});

    // When the download began; when it delivered its page ({} until then, and after a
    // failure).
    [[nodiscard]] TDateTime StartDownLoadTime() const;
    [[nodiscard]] TDateTime EndDownLoadTime() const;

    int64_t DownloadMaxSize = 0;
    THttpClient* Client = nullptr;  // not owned; null: a client of its own
    RDownloadHtmlPara DownloadHtmlPara;
    RDownloadHtmlResult DownloadHtmlResult;

private:
    TDateTime FStartDownLoadTime{};
    TDateTime FEndDownLoadTime{};
    bool used_ = false;
};

}  // namespace mercaro
