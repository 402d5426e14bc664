// What the plug-ins of JSON search services share: an engine described by its settings,
// page addresses, request headers, decoder and page classification (TEngine), the settings in
// force (environment over host over default), page ranges within a service's paging limits,
// and reading JSON answers. Value-level code; ut_EngineExports.h moves it across the ABI.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/ut_DataType.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"

namespace mercaro::json_engine {

// One setting of an engine (MrcSettingInfo).
struct RSettingDescription {
    std::u16string_view Name;
    std::u16string_view Label;
    std::u16string_view LabelChinese;
    std::u16string_view DefaultValue;
    bool Secret = false;
    bool Required = false;
};

using TSettingValues = std::map<std::u16string, std::u16string, std::less<>>;

// MrcPageClass.
enum class TPageKind : int32_t {
    Unknown = 0,
    Results = 1,
    Empty = 2,
    KeyRefused = 3,
    RateLimited = 4,
    Blocked = 5,
    Unreadable = 6,
};

struct RPageVerdict {
    TPageKind Kind = TPageKind::Unknown;
    std::u16string Detail;  // the service's own code or message, never a key

    bool operator==(const RPageVerdict&) const = default;
};

class TEngine {
public:
    virtual ~TEngine() = default;
    // "BRAVE": the <CODE> of MERCARO_ENGINE_<CODE>_<SETTING>.
    [[nodiscard]] virtual std::u16string_view Code() const = 0;
    [[nodiscard]] virtual std::u16string_view DisplayName() const = 0;
    [[nodiscard]] virtual std::span<const RSettingDescription> Settings() const = 0;
    [[nodiscard]] virtual int32_t MaxThreadCount() const = 0;
    // GetSearchEngineType: MRC_ENGINE_TYPE_WEB, or MRC_ENGINE_TYPE_DIRECTORY for a
    // directory of companies.
    [[nodiscard]] virtual int32_t EngineType() const { return MRC_ENGINE_TYPE_WEB; }
    // Result-page addresses for records Start up to End (End excluded), with every required
    // setting in Values; nothing for a blank keyword, a negative start or an empty range.
    [[nodiscard]] virtual TStringList PageUrls(const TSettingValues& Values, int32_t Start,
                                               int32_t End, std::u16string_view Keyword) const = 0;
    // "Name: value" lines for every result-page request.
    [[nodiscard]] virtual TStringList RequestHeaders(const TSettingValues& Values) const = 0;
    // The hits of one answer in its order; nothing for an answer that is not a result page.
    [[nodiscard]] virtual std::vector<RSearchRecord> DecodePage(std::u16string_view Page) const = 0;
    [[nodiscard]] virtual RPageVerdict ClassifyPage(std::u16string_view Page,
                                                    int32_t HttpStatus) const = 0;
    // False when a setting's value has a form the engine cannot use (a country that is no
    // ISO code): the setting then counts as missing, and the host names it.
    [[nodiscard]] virtual bool AcceptsSetting(std::u16string_view /*Name*/,
                                              std::u16string_view /*Value*/) const {
        return true;
    }
    // The seconds to wait before asking again after a refusal (GetRetryDelay), or -1; an
    // engine whose service has a status page sets StatusUrl and is asked again with the
    // page. By default the answer's Retry-After.
    [[nodiscard]] virtual int32_t RetryDelay(const TSettingValues& /*Values*/,
                                             int32_t /*HttpStatus*/, std::u16string_view Headers,
                                             std::u16string_view /*StatusPage*/,
                                             std::u16string& /*StatusUrl*/) const {
        return RetryAfterSeconds(Headers, std::chrono::system_clock::now()).value_or(-1);
    }

    // The seconds a Retry-After header among Headers (lines "Name: value") asks for, as
    // RFC 9110 writes it: a number of seconds, or an HTTP date, counted from Now (a date
    // passed is 0); nullopt without the header or with a value of neither form.
    static std::optional<int32_t> RetryAfterSeconds(std::u16string_view Headers,
                                                    std::chrono::system_clock::time_point Now);
};

// "MERCARO_ENGINE_BRAVE_APIKEY" for code "BRAVE" and setting "ApiKey".
std::string EnvironmentName(std::u16string_view Code, std::u16string_view Setting);

// The settings in force: per setting the environment variable when set and not empty, else
// the host's value when not empty, else the default; a setting with none of them is absent.
TSettingValues EffectiveSettings(const TEngine& Engine, const TSettingValues& FromHost);

// The first required setting absent from Effective, or the first setting whose value the
// engine does not accept; empty when there is none.
std::u16string MissingSetting(const TEngine& Engine, const TSettingValues& Effective);

// The value of a setting in force, or empty.
std::u16string SettingValue(const TSettingValues& Values, std::u16string_view Name);

// An endpoint without its trailing slashes, so a path can be appended.
std::u16string EndpointBase(std::u16string_view Endpoint);

// The settings the host handed in, shared by the exports of one plug-in and its workers.
class THostSettings {
public:
    void Replace(TSettingValues Values);
    [[nodiscard]] TSettingValues Get() const;

private:
    mutable std::mutex mutex_;
    TSettingValues values_;
};

// A query parameter's value percent-encoded as RFC 3986 has it for a query component: every
// UTF-8 byte outside the unreserved characters A-Z a-z 0-9 "-._~" becomes %XX (capitals), a
// space %20, so that "&", "=", "+", "#" and "%" in a keyword reach the service as typed.
// The plug-ins say so to the host (GetUrlsEncoded), which then sends the address unchanged.
std::u16string QueryValue(std::u16string_view Text);

// The ISO 3166-1 alpha-2 codes of a comma-separated list ("de, AT" gives "DE", "AT"), or
// nullopt when an item is not two ASCII letters or the list holds none: the codes go into
// the open-data engines' queries, so nothing else may reach them.
std::optional<TStringList> CountryCodes(std::u16string_view Text);

// The "User-Agent: Mercaro/<version> (+Contact)" line for an engine whose service asks for
// a contact in the agent, as the host builds its own agent from [Network] Contact
// (UserAgentWithContact); nullopt for an empty contact or one that would end the comment or
// the header early, so the host's agent stays in force.
std::optional<std::u16string> ContactUserAgentHeader(std::u16string_view Contact);
// The request headers of a service that answers in the Accept line's type and asks for a
// contact in the agent: the Accept line, then ContactUserAgentHeader's line when there is one.
TStringList AcceptAndContactHeaders(std::u16string AcceptLine, std::u16string_view Contact);

// The body of a query language's string literal between double quotes (Overpass QL, SPARQL):
// backslash and both quotes escaped with a backslash, each control character of Controls
// (of "\n\r\t\b\f") as its letter escape, every other control character blanked, so that
// the text can never end the literal.
std::u16string EscapedLiteral(std::u16string_view Text, std::u16string_view Controls);

// The indexes of the pages of PageSize records that hold records Start up to End (End
// excluded), page 0 holding records 0 to PageSize - 1, never a page from MaxPages on.
std::vector<int64_t> PageIndexes(int32_t Start, int32_t End, int32_t PageSize, int64_t MaxPages);

// The parsed answer, or nullopt for text that is not JSON.
std::optional<nlohmann::json> ParseJson(std::u16string_view Page);

// The member's text when it is a string, else empty.
std::u16string JsonText(const nlohmann::json& Object, const char* Member);

// The verdict on an answer that is not the service's JSON, from its status alone: 401 and
// 403 a refused key, 429 rate-limited, a 2xx (or unknown) status an unreadable page, any other
// status unknown. The detail names the status.
RPageVerdict StatusVerdict(int32_t HttpStatus);

// Results or Empty by the number of hits.
RPageVerdict HitsVerdict(std::size_t Hits);

// Title, address and description of one hit; nullopt when the address is blank.
std::optional<RSearchRecord> Hit(std::u16string Title, std::u16string Url,
                                 std::u16string Description);

// The same for a service whose title and description are HTML fragments (highlighting tags,
// entities): both become text as the reference plug-in makes its page's
// (sengine_al::HtmlToText), trimmed.
std::optional<RSearchRecord> HtmlHit(std::u16string_view Title, std::u16string Url,
                                     std::u16string_view Description);

}  // namespace mercaro::json_engine
