// The OpenStreetMap (Overpass) and Wikidata plug-ins against loopback fakes of their services,
// written from the services' documentation (samples/README.md names where each shape is
// documented): the query each fake receives for a table of keywords, which no keyword may
// change but in the one place it belongs; the settings that shape the query; the rows with
// the record's Tel, EMail and Address; the User-Agent the query service asks for; and the
// states of refusals, limits and time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "fetch/ut_Http.h"
#include "tests/plugins/json_engine_support.h"
#include "tests/support/loopback_server.h"

namespace mercaro {
namespace {

using testing::Sample;
using testing::TEnvGuard;
using testing::TLoadedEngine;
using testing::TLoopbackServer;

// What a fake saw of one request.
struct TReceived {
    std::string Query;  // the decoded query parameter ("data" or "query")
    std::string UserAgent;
    std::string Accept;
    std::string Format;
};

// A fake service: the handler decides the answer from the query text; every request is kept.
class TOpenDataFake {
public:
    using THandler = std::function<void(const std::string& Query, const httplib::Request& Req,
                                        httplib::Response& Res)>;

    TOpenDataFake(std::string Path, std::string Parameter, THandler Handler)
        : path_(std::move(Path)), parameter_(std::move(Parameter)), handler_(std::move(Handler)) {
        server_.Server().Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
            TReceived received{req.get_param_value(parameter_), req.get_header_value("User-Agent"),
                               req.get_header_value("Accept"), req.get_param_value("format")};
            {
                const std::lock_guard lock(mutex_);
                received_.push_back(received);
            }
            handler_(received.Query, req, res);
        });
        server_.Start();
    }

    [[nodiscard]] std::u16string Endpoint() const { return Utf8ToText(server_.BaseUrl() + path_); }
    [[nodiscard]] TReceived Last() const {
        const std::lock_guard lock(mutex_);
        return received_.empty() ? TReceived{} : received_.back();
    }

private:
    const std::string path_;
    const std::string parameter_;
    const THandler handler_;
    mutable std::mutex mutex_;
    std::vector<TReceived> received_;
    // Last member: its handler uses everything above, so it stops first.
    TLoopbackServer server_;
};

struct TFetched {
    RHttpResult Result;
    RPageClassification Verdict;
    std::vector<RSearchRecord> Rows;
};

// The host's road for one address: sent as the plug-in encoded it (GetUrlsEncoded), with the
// plug-in's headers and the host's own agent, then classified and decoded.
TFetched Fetch(const TLoadedEngine& engine, const std::u16string& url,
               const std::string& hostAgent = {}) {
    EXPECT_EQ(engine.Extras().UrlsEncoded(), true);
    RHttpRequest request;
    request.Url = TextToUtf8(UrlEncodeKeepingEscapes(url));
    request.Headers = engine.Extras().RequestHeaders().value_or(std::vector<std::string>{});
    request.UserAgent = hostAgent;
    request.ReadTimeOut = std::chrono::seconds(10);
    request.Deadline = std::chrono::seconds(15);
    THttpClient client;
    TFetched fetched;
    fetched.Result = client.Perform(request);
    const std::u16string page = Utf8ToText(fetched.Result.Body);
    fetched.Verdict = engine.Extras()
                          .Classify(page, static_cast<int32_t>(fetched.Result.Status))
                          .value_or(RPageClassification{});
    fetched.Rows = engine.Decode(page);
    return fetched;
}

// The one address of a search, fetched.
TFetched Search(const TLoadedEngine& engine, std::u16string_view keyword,
                const std::string& hostAgent = {}) {
    const TStringList urls = engine.Urls(0, 50, keyword);
    EXPECT_EQ(urls.size(), 1U) << TextToUtf8(keyword);
    return urls.empty() ? TFetched{} : Fetch(engine, urls.front(), hostAgent);
}

// A row as the fields the open-data engines fill.
struct TRow {
    std::string Title;
    std::string Url;
    std::string Description;
    std::string Tel;
    std::string EMail;
    std::string Address;
    bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
    return out << "{" << row.Title << " | " << row.Url << " | " << row.Description << " | "
               << row.Tel << " | " << row.EMail << " | " << row.Address << "}";
}

std::vector<TRow> Rows(const std::vector<RSearchRecord>& records) {
    std::vector<TRow> rows;
    for (const RSearchRecord& record : records) {
        // The company is the element's name: title and company name alike.
        EXPECT_EQ(record.CompanyName, record.Title);
        rows.push_back({TextToUtf8(record.Title), TextToUtf8(record.Url),
                        TextToUtf8(record.CompanyRemark), TextToUtf8(record.Tel),
                        TextToUtf8(record.EMail), TextToUtf8(record.Address)});
    }
    return rows;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A keyword the fake answers in a certain way, and the state with the words its detail holds.
struct TStateCase {
    const char16_t* Keyword;
    TPageClass Class;
    std::vector<std::string> InDetail;
};

void ExpectStates(const TLoadedEngine& engine, const std::vector<TStateCase>& cases) {
    for (const TStateCase& c : cases) {
        const TFetched fetched = Search(engine, c.Keyword);
        const std::string detail = TextToUtf8(fetched.Verdict.Detail);
        EXPECT_EQ(fetched.Verdict.Class, c.Class) << TextToUtf8(c.Keyword) << ": " << detail;
        for (const std::string& part : c.InDetail) {
            EXPECT_TRUE(Contains(detail, part)) << TextToUtf8(c.Keyword) << ": " << detail;
        }
        EXPECT_TRUE(fetched.Rows.empty()) << TextToUtf8(c.Keyword);
    }
}

constexpr char16_t kPlaceholder[] = u"zzkeyzz";

// A keyword and how it must stand in the query text: the query for it is the placeholder's
// query with exactly this in the placeholder's places.
struct TKeywordCase {
    std::u16string Keyword;
    std::string InQuery;
};

void ExpectKeywordsInPlace(const TLoadedEngine& engine, const TOpenDataFake& fake,
                           const std::vector<TKeywordCase>& cases) {
    ASSERT_TRUE(Search(engine, kPlaceholder).Result.Ok());
    const std::string pattern = fake.Last().Query;
    ASSERT_TRUE(Contains(pattern, TextToUtf8(kPlaceholder)));
    for (const TKeywordCase& c : cases) {
        const TFetched fetched = Search(engine, c.Keyword);
        EXPECT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
        const std::string expected =
            TextToUtf8(ReplaceAllText(Utf8ToText(pattern), kPlaceholder, Utf8ToText(c.InQuery)));
        EXPECT_EQ(fake.Last().Query, expected) << TextToUtf8(c.Keyword);
    }
}

// One plug-in and the fake of its service, the plug-in's endpoint the fake.
class TOpenDataTest : public ::testing::Test {
protected:
    TOpenDataTest(std::string Path, std::string Parameter, TOpenDataFake::THandler Handler,
                  const char* Plugin, const char* Code)
        : fake_(std::move(Path), std::move(Parameter), std::move(Handler)), engine_(Plugin, Code) {}

    void SetUp() override { ASSERT_TRUE(engine_.Loaded()); }
    void Use(std::map<std::u16string, std::u16string> settings) {
        settings.emplace(u"Endpoint", fake_.Endpoint());
        engine_.SetSettings(settings);
    }

    TOpenDataFake fake_;
    TLoadedEngine engine_;
};

// ---------------------------------------------------------------------------------------
// OpenStreetMap through the Overpass API

void AnswerText(httplib::Response& res, int status, const std::string& body, const char* type) {
    res.status = status;
    res.set_content(body, type);
}

// The interpreter: the answer depends on the keyword the query's name filter asks for.
void OverpassAnswer(const std::string& query, const httplib::Request& /*req*/,
                    httplib::Response& res) {
    const auto asks = [&](const char* keyword) {
        return Contains(query, std::string("$\"~\"") + keyword + "\",i]");
    };
    if (!Contains(query, "[out:json]")) {
        AnswerText(res, 200, "<?xml version=\"1.0\"?><osm/>", "application/osm3s+xml");
    } else if (asks("badquery")) {
        AnswerText(res, 400, TextToUtf8(Sample("overpass_error_400.html")), "text/html");
    } else if (asks("busy")) {
        AnswerText(res, 429, "<html><body>Too Many Requests</body></html>", "text/html");
    } else if (asks("gateway")) {
        AnswerText(res, 504, "<html><body>Gateway Timeout</body></html>", "text/html");
    } else if (asks("timeout")) {
        AnswerText(res, 200, TextToUtf8(Sample("overpass_remark_timeout.json")),
                   "application/json");
    } else if (asks("nothing")) {
        AnswerText(res, 200, R"({"version":0.6,"generator":"Overpass API","elements":[]})",
                   "application/json");
    } else {
        AnswerText(res, 200, TextToUtf8(Sample("overpass_elements.json")), "application/json");
    }
}

class OverpassEngine : public TOpenDataTest {
protected:
    OverpassEngine()
        : TOpenDataTest("/api/interpreter", "data", OverpassAnswer, SENGINE_OVERPASS_PATH,
                        "OVERPASS") {}
};

TEST_F(OverpassEngine, AsksTheCountriesAreaForEveryBusinessTagWithAWebsite) {
    Use({{u"Country", u"de, at"}});
    EXPECT_EQ(engine_.Extras().MissingSetting(), u"");
    ASSERT_TRUE(Search(engine_, u"valves").Result.Ok());
    const std::string query = fake_.Last().Query;
    EXPECT_TRUE(query.starts_with("[out:json][timeout:")) << query;
    EXPECT_TRUE(Contains(query, R"(area["ISO3166-1"="DE"][admin_level=2];)"
                                R"(area["ISO3166-1"="AT"][admin_level=2];)->.a;)"))
        << query;
    for (const char* filter : {R"(["office"="company"])", R"(["craft"])", R"(["industrial"])",
                               R"(["shop"])", R"(["man_made"="works"])"}) {
        for (const char* site : {"website", "contact:website"}) {
            const std::string statement = std::string("nwr(area.a)") + filter +
                                          R"([~"^(name|description|product)$"~"valves",i][")" +
                                          site + "\"];";
            EXPECT_TRUE(Contains(query, statement)) << statement << "\n" << query;
        }
    }
    EXPECT_TRUE(query.ends_with("out center tags 500;")) << query;
    EXPECT_EQ(fake_.Last().Accept, "application/json");

    // One query answers the whole search: later record ranges ask nothing.
    EXPECT_TRUE(engine_.Urls(500, 600, u"valves").empty());
}

TEST_F(OverpassEngine, TheCountryIsRequiredAndCheckedAndTheTagsAreTheUsers) {
    Use({});
    EXPECT_EQ(engine_.Extras().MissingSetting(), u"Country");
    EXPECT_TRUE(engine_.Urls(0, 50, u"valves").empty());
    // A country of another form counts as missing: the host names the setting.
    for (const char16_t* bad : {u"DEU", u"D1", u"DE;AT", u"DE AT", u"Ü1", u",", u"DE,\"]"}) {
        Use({{u"Country", bad}});
        EXPECT_EQ(engine_.Extras().MissingSetting(), u"Country") << TextToUtf8(bad);
        EXPECT_TRUE(engine_.Urls(0, 50, u"valves").empty()) << TextToUtf8(bad);
    }

    Use({{u"Country", u"FR,"}, {u"Tags", u"amenity=restaurant, cuisine"}});
    ASSERT_TRUE(Search(engine_, u"valves").Result.Ok());
    const std::string query = fake_.Last().Query;
    EXPECT_TRUE(Contains(query, R"(area["ISO3166-1"="FR"][admin_level=2];)->.a;)")) << query;
    EXPECT_TRUE(Contains(
        query,
        R"(nwr(area.a)["amenity"="restaurant"][~"^(name|description|product)$"~"valves",i])"));
    EXPECT_TRUE(
        Contains(query, R"(nwr(area.a)["cuisine"][~"^(name|description|product)$"~"valves",i])"));
    EXPECT_FALSE(Contains(query, "office")) << query;

    // As for every engine, the environment wins over the host's settings.
    const TEnvGuard country("MERCARO_ENGINE_OVERPASS_COUNTRY", "CH");
    ASSERT_TRUE(Search(engine_, u"valves").Result.Ok());
    EXPECT_TRUE(Contains(fake_.Last().Query, R"(area["ISO3166-1"="CH"])"));
}

// The keyword is a case-insensitive regular expression inside a QL string: its metacharacters
// are escaped for the expression, then backslashes and quotes for the string.
TEST_F(OverpassEngine, NoKeywordChangesTheQuery) {
    Use({{u"Country", u"DE"}});
    ExpectKeywordsInPlace(engine_, fake_,
                          {
                              {u"ball valves", "ball valves"},
                              {u"  padded  ", "padded"},
                              {u"a&b=c#e%f", "a&b=c#e%f"},
                              {u"say \"hi\"", R"(say \"hi\")"},
                              {u"it's", R"(it\'s)"},
                              {u"back\\slash", R"(back\\\\slash)"},
                              {u"\"]; out; (", R"(\"\\]; out; \\()"},
                              {u"a.b*c+?", R"(a\\.b\\*c\\+\\?)"},
                              {u"^(x|y)[z]{2}$", R"(\\^\\(x\\|y\\)\\[z\\]\\{2\\}\\$)"},
                              {u"line\nbreak", R"(line\nbreak)"},
                              {u"阀门 中文", "阀门 中文"},
                          });
}

TEST_F(OverpassEngine, EveryElementWithAWebsiteIsARowWithItsContacts) {
    Use({{u"Country", u"DE"}});
    const TFetched fetched = Search(engine_, u"valves");
    ASSERT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
    EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results);
    // The node without a website is no row; a way's contact:website (the first of its ";"
    // values, without a scheme) and a relation with a centre are.
    EXPECT_EQ(
        Rows(fetched.Rows),
        (std::vector<TRow>{
            {"Armaturenwerk Nord", "https://armaturen-nord.example/",
             "office=company; product=valves", "+49 30 1234567", "info@armaturen-nord.example",
             "Hauptstraße 5, 10115 Berlin"},
            {"Ventilbau Süd", "http://ventilbau-sued.example", "Industrial valves",
             "+49 89 7654321", "sales@ventilbau-sued.example", "München"},
            {"Valve Group", "https://valve-group.example/", "craft=metal_construction", "", "", ""},
        }));
}

TEST_F(OverpassEngine, RefusalsLimitsAndTimeOutsAreStatesWithTheirReason) {
    Use({{u"Country", u"DE"}});
    const std::vector<TStateCase> cases = {
        {u"nothing", TPageClass::Empty, {}},
        {u"badquery",
         TPageClass::Blocked,
         {"HTTP 400", "line 3: parse error: ';' expected - ')' found.",
          "line 3: static error: Unknown type \"nwrx\""}},
        {u"busy", TPageClass::RateLimited, {"HTTP 429"}},
        {u"gateway", TPageClass::RateLimited, {"HTTP 504"}},
        {u"timeout",
         TPageClass::RateLimited,
         {"runtime error: Query timed out in \"query\" at line 4 after 91 seconds."}},
    };
    ExpectStates(engine_, cases);
}

// The header value of an HTTP date (IMF-fixdate) Seconds from now.
std::string HttpDateIn(std::chrono::seconds Seconds) {
    const std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + Seconds);
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The wait after a refusal, through the plug-in's GetRetryDelay: what the answer's
// Retry-After says (seconds or an HTTP date, RFC 9110), else what the interpreter's status
// page says of its slots, which the plug-in names when the header is missing.
TEST_F(OverpassEngine, BacksOffByRetryAfterOrByTheStatusPage) {
    Use({{u"Country", u"DE"}});
    struct TCase {
        const char* Name;
        int32_t Status;
        std::string Headers;
        std::u16string StatusPage;
        int32_t Low, High;  // the seconds, within a second's rounding for dates
        bool AsksForStatus;
    };
    const std::string soon = HttpDateIn(std::chrono::seconds(30));
    const std::vector<TCase> cases = {
        {"seconds", 429, "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\n", u"", 7, 7, false},
        {"a date", 429, "retry-after: " + soon + "\r\n", u"", 29, 30, false},
        {"a date passed", 504, "Retry-After: Tue, 01 Jan 2019 00:00:00 GMT\r\n", u"", 0, 0, false},
        // Beyond what the clock's nanoseconds hold: as good as never, not a wrapped number.
        {"a date centuries away", 429, "Retry-After: Sun, 06 Nov 3988 08:49:37 GMT\r\n", u"",
         INT32_MAX, INT32_MAX, false},
        {"no header: the status page first", 429, "Content-Type: text/html\r\n", u"", -1, -1, true},
        {"a value of neither form", 504, "Retry-After: soon\r\n", u"", -1, -1, true},
        {"a slot free now", 429, "", u"Rate limit: 2\n2 slots available now.\n", 0, 0, false},
        {"the nearest slot", 429, "",
         u"Rate limit: 2\nSlot available after: 2027-01-04T10:00:09Z, in 9 seconds.\n"
         u"Slot available after: 2027-01-04T10:00:04Z, in 4 seconds.\n",
         4, 4, false},
        {"a status page that says no wait", 429, "", u"Rate limit: 2\n", -1, -1, false},
    };
    for (const TCase& c : cases) {
        const auto retry =
            engine_.Extras().RetryDelay(c.Status, Utf8ToText(c.Headers), c.StatusPage);
        ASSERT_TRUE(retry.has_value()) << c.Name;
        EXPECT_GE(retry->Seconds, c.Low) << c.Name;
        EXPECT_LE(retry->Seconds, c.High) << c.Name;
        EXPECT_EQ(
            retry->StatusUrl,
            c.AsksForStatus ? ReplaceAllText(fake_.Endpoint(), u"/interpreter", u"/status") : u"")
            << c.Name;
    }
}

// ---------------------------------------------------------------------------------------
// Wikidata through its query service

// The query service: a request without a User-Agent is refused as its policy says; the
// answer depends on the keyword the query's filter looks for.
void WikidataAnswer(const std::string& query, const httplib::Request& req, httplib::Response& res) {
    const auto asks = [&](const char* keyword) {
        return Contains(query, std::string("LCASE(\"") + keyword + "\")");
    };
    if (req.get_header_value("User-Agent").empty()) {
        AnswerText(res, 403,
                   "Please set a user-agent and respect our robot policy "
                   "https://meta.wikimedia.org/wiki/User-Agent_policy\n",
                   "text/plain");
    } else if (req.get_param_value("format") != "json") {
        AnswerText(res, 200, "<?xml version='1.0'?><sparql/>", "application/sparql-results+xml");
    } else if (asks("busy")) {
        AnswerText(res, 429, "Too Many Requests\nRetry later\n", "text/plain");
    } else if (asks("slowquery")) {
        AnswerText(res, 500,
                   "SPARQL-QUERY: queryStr=...\njava.util.concurrent.TimeoutException\n\tat ...\n",
                   "text/plain");
    } else if (asks("badquery")) {
        AnswerText(res, 400,
                   "SPARQL-QUERY: queryStr=...\n"
                   "java.util.concurrent.ExecutionException: MalformedQueryException\n",
                   "text/plain");
    } else if (asks("nothing")) {
        AnswerText(res, 200, R"({"head":{"vars":["item"]},"results":{"bindings":[]}})",
                   "application/sparql-results+json");
    } else {
        AnswerText(res, 200, TextToUtf8(Sample("wikidata_results.json")),
                   "application/sparql-results+json");
    }
}

constexpr char16_t kContact[] = u"ops@localhost";

class WikidataEngine : public TOpenDataTest {
protected:
    WikidataEngine()
        : TOpenDataTest("/sparql", "query", WikidataAnswer, SENGINE_WIKIDATA_PATH, "WIKIDATA") {}
};

TEST_F(WikidataEngine, AsksCompaniesOfTheCountriesWithAWebsite) {
    Use({{u"Country", u"DE,ch"}, {u"Contact", kContact}, {u"Language", u"de"}});
    ASSERT_TRUE(Search(engine_, u"Valves").Result.Ok());
    const TReceived received = fake_.Last();
    EXPECT_EQ(received.Format, "json");
    EXPECT_EQ(received.Accept, "application/sparql-results+json");
    const std::string& query = received.Query;
    for (const char* part : {
             R"(VALUES ?code { "DE" "CH" })",
             "?country wdt:P297 ?code .",
             "?item wdt:P17 ?country ;",
             "wdt:P856 ?website .",
             "VALUES ?class { wd:Q4830453 wd:Q783794 wd:Q6881511 }",
             "?item wdt:P31/wdt:P279* ?class .",
             "{ ?item rdfs:label ?text . }",
             "UNION { ?item schema:description ?text . }",
             "UNION { ?item wdt:P452/rdfs:label ?text . }",
             R"(FILTER(CONTAINS(LCASE(STR(?text)), LCASE("Valves"))))",
             "OPTIONAL { ?item wdt:P1329 ?phone . }",
             "OPTIONAL { ?item wdt:P968 ?email . }",
             R"(SERVICE wikibase:label { bd:serviceParam wikibase:language "de,en" . })",
         }) {
        EXPECT_TRUE(Contains(query, part)) << part << "\n" << query;
    }
    EXPECT_TRUE(engine_.Urls(500, 600, u"valves").empty());

    Use({{u"Contact", kContact}});
    EXPECT_EQ(engine_.Extras().MissingSetting(), u"Country");
    EXPECT_TRUE(engine_.Urls(0, 50, u"valves").empty());
    Use({{u"Country", u"Deutschland"}});
    EXPECT_EQ(engine_.Extras().MissingSetting(), u"Country");
    EXPECT_TRUE(engine_.Urls(0, 50, u"valves").empty());
    Use({{u"Country", u"DE"}, {u"Language", u"de\"}"}});
    EXPECT_TRUE(engine_.Urls(0, 50, u"valves").empty());
}

// The keyword is one SPARQL string literal: backslash, quotes and line breaks as ECHAR.
TEST_F(WikidataEngine, NoKeywordChangesTheQuery) {
    Use({{u"Country", u"DE"}, {u"Contact", kContact}});
    ExpectKeywordsInPlace(engine_, fake_,
                          {
                              {u"ball valves", "ball valves"},
                              {u"a&b=c+d#e%f", "a&b=c+d#e%f"},
                              {u"say \"hi\"", R"(say \"hi\")"},
                              {u"it's", R"(it\'s)"},
                              {u"back\\slash", R"(back\\slash)"},
                              {u"\")) } DELETE { ?s ?p ?o } #", R"(\")) } DELETE { ?s ?p ?o } #)"},
                              {u"a.b*c", "a.b*c"},
                              {u"tab\tline\ncr\rend", R"(tab\tline\ncr\rend)"},
                              {u"阀门 中文", "阀门 中文"},
                          });
}

TEST_F(WikidataEngine, EveryCompanyWithAWebsiteIsOneRow) {
    Use({{u"Country", u"DE"}, {u"Contact", kContact}});
    const TFetched fetched = Search(engine_, u"valves");
    ASSERT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
    EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results);
    // An item bound twice (a second website) is one row; an item without a website none.
    EXPECT_EQ(
        Rows(fetched.Rows),
        (std::vector<TRow>{
            {"Ventil AG", "https://ventil-ag.example/", "German manufacturer of industrial valves",
             "+49 40 5550100", "info@ventil-ag.example", "Hafenstraße 1, 20457 Hamburg"},
            {"Pumpen und Ventile GmbH", "https://pumpen-ventile.example/", "", "", "", ""},
        }));
}

// The service wants an agent naming the tool and a contact: the plug-in's header replaces the
// host's agent when a contact is set, and leaves it alone when none (or a broken one) is.
TEST_F(WikidataEngine, TheUserAgentNamesMercaroAndTheContact) {
    Use({{u"Country", u"DE"}});
    const TFetched refused = Search(engine_, u"valves");
    EXPECT_EQ(refused.Result.Status, 403);
    EXPECT_EQ(refused.Verdict.Class, TPageClass::Blocked);
    EXPECT_TRUE(Contains(TextToUtf8(refused.Verdict.Detail), "Contact"))
        << TextToUtf8(refused.Verdict.Detail);
    EXPECT_TRUE(refused.Rows.empty());

    struct TCase {
        const char16_t* Contact;
        std::string HostAgent;
        bool PluginAgent;
    };
    for (const TCase& c : std::vector<TCase>{{kContact, "", true},
                                             {kContact, "Host/1", true},
                                             {u"", "Host/1", false},
                                             {u"x (y)", "Host/1", false},
                                             {u"x\r\nX-Evil: 1", "Host/1", false}}) {
        Use({{u"Country", u"DE"}, {u"Contact", c.Contact}});
        const TFetched fetched = Search(engine_, u"valves", c.HostAgent);
        EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results) << TextToUtf8(c.Contact);
        const std::string agent = fake_.Last().UserAgent;
        if (c.PluginAgent) {
            EXPECT_TRUE(agent.starts_with("Mercaro/")) << agent;
            EXPECT_TRUE(agent.ends_with(" (+ops@localhost)")) << agent;
        } else {
            EXPECT_EQ(agent, c.HostAgent) << TextToUtf8(c.Contact);
        }
    }
}

TEST_F(WikidataEngine, BacksOffByRetryAfterAlone) {
    Use({{u"Country", u"DE"}, {u"Contact", kContact}});
    const auto after = engine_.Extras().RetryDelay(429, u"Retry-After: 5\r\n", {});
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->Seconds, 5);
    EXPECT_EQ(after->StatusUrl, u"");
    const auto none = engine_.Extras().RetryDelay(429, u"Content-Length: 3\r\n", {});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->Seconds, -1) << "no status page to ask: no second try";
    EXPECT_EQ(none->StatusUrl, u"");
}

TEST_F(WikidataEngine, RefusalsLimitsAndTimeOutsAreStatesWithTheirReason) {
    Use({{u"Country", u"DE"}, {u"Contact", kContact}});
    const std::vector<TStateCase> cases = {
        {u"nothing", TPageClass::Empty, {}},
        {u"busy", TPageClass::RateLimited, {"HTTP 429", "Too Many Requests"}},
        {u"slowquery", TPageClass::RateLimited, {"HTTP 500", "timed out"}},
        {u"badquery", TPageClass::Blocked, {"HTTP 400", "SPARQL-QUERY"}},
    };
    ExpectStates(engine_, cases);
}

}  // namespace
}  // namespace mercaro
