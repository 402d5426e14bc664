// One loopback fake server per service, answering as its documentation says (pages of hits,
// an empty answer, key and rate refusals, broken JSON, a server that does not answer in
// time), and the road the host takes: the plug-in's page addresses, downloaded through the
// fetch layer with the plug-in's request headers, classified and decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/ut_UrlHelper.h"
#include "fetch/ut_Http.h"
#include "tests/plugins/json_engine_support.h"
#include "tests/support/loopback_server.h"

namespace mercaro {
namespace {

using testing::Sample;
using testing::TLoadedEngine;
using testing::TLoopbackServer;

constexpr const char* kGoodKey = "good-key";

// Lets the "slow" handler wait until the test has seen its client give up, bounded so the
// server always stops.
class TGate {
public:
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Hit titles name the page and position, so a test sees which page it got.
std::string HitTitle(const std::string& page, int position) {
    return "hit " + page + "." + std::to_string(position);
}

void AnswerJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
}

// Keywords every fake server understands.
struct TKeywordRoutes {
    TGate* Slow;
    // True when the request was answered here.
    bool Answer(const std::string& q, httplib::Response& res, const std::string& empty,
                const std::string& limited, int limitedStatus) const {
        if (q == "nothing") {
            AnswerJson(res, 200, empty);
        } else if (q == "busy") {
            AnswerJson(res, limitedStatus, limited);
        } else if (q == "broken") {
            AnswerJson(res, 200, "{\"results\": [{\"title\": ");
        } else if (q == "slow") {
            Slow->Wait();
            AnswerJson(res, 200, empty);
        } else {
            return false;
        }
        return true;
    }
};

// The result of one download: status and body as the fetch layer gave them.
struct TFetched {
    RHttpResult Result;
    RPageClassification Verdict;
    std::vector<RSearchRecord> Hits;
};

TFetched Fetch(const TLoadedEngine& engine, const std::u16string& url,
               std::chrono::milliseconds readTimeOut = std::chrono::milliseconds(10000)) {
    RHttpRequest request;
    // The host sends the address as the plug-in encoded it (GetUrlsEncoded), else encodes it
    // as GetURLEncodeType says (utf-8).
    request.Url =
        TextToUtf8(engine.Extras().UrlsEncoded().value_or(false) ? UrlEncodeKeepingEscapes(url)
                                                                 : UrlEncodeUtf8(url));
    request.Headers = engine.Extras().RequestHeaders().value_or(std::vector<std::string>{});
    request.ReadTimeOut = readTimeOut;
    request.Deadline = readTimeOut + std::chrono::seconds(5);
    THttpClient client;
    TFetched fetched;
    fetched.Result = client.Perform(request);
    const std::u16string page = Utf8ToText(fetched.Result.Body);
    fetched.Verdict = engine.Extras()
                          .Classify(page, static_cast<int32_t>(fetched.Result.Status))
                          .value_or(RPageClassification{});
    fetched.Hits = engine.Decode(page);
    return fetched;
}

std::vector<std::string> Titles(const std::vector<RSearchRecord>& hits) {
    std::vector<std::string> titles;
    titles.reserve(hits.size());
    for (const RSearchRecord& hit : hits) {
        titles.push_back(TextToUtf8(hit.Title));
    }
    return titles;
}

// The refusals and faults every service is checked against.
void ExpectFaults(const TLoadedEngine& engine, TGate& slow,
                  const std::function<std::u16string(std::u16string_view)>& firstUrl,
                  TPageClass limitedClass) {
    const TFetched nothing = Fetch(engine, firstUrl(u"nothing"));
    EXPECT_TRUE(nothing.Result.Ok()) << nothing.Result.Reason;
    EXPECT_EQ(nothing.Verdict.Class, TPageClass::Empty);
    EXPECT_TRUE(nothing.Hits.empty());

    const TFetched busy = Fetch(engine, firstUrl(u"busy"));
    EXPECT_EQ(busy.Verdict.Class, limitedClass);
    EXPECT_TRUE(busy.Hits.empty());

    const TFetched broken = Fetch(engine, firstUrl(u"broken"));
    EXPECT_TRUE(broken.Result.Ok()) << broken.Result.Reason;
    EXPECT_EQ(broken.Verdict.Class, TPageClass::Unreadable);
    EXPECT_TRUE(broken.Hits.empty());

    const TFetched late = Fetch(engine, firstUrl(u"slow"), std::chrono::milliseconds(300));
    slow.Open();
    EXPECT_EQ(late.Result.Failure, THttpFailure::TimeOut);
    EXPECT_TRUE(late.Hits.empty());
}

// ---------------------------------------------------------------------------------------

TEST(JsonEngineRoad, Searxng) {
    TGate slow;
    TLoopbackServer server;
    server.Server().Get("/search", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("format") != "json") {
            res.status = 403;  // the format is not enabled: the documented refusal
            return;
        }
        const std::string q = req.get_param_value("q");
        if (TKeywordRoutes{&slow}.Answer(q, res, TextToUtf8(Sample("searxng_empty.json")),
                                         "Too Many Requests", 429)) {
            return;
        }
        const std::string page = req.has_param("pageno") ? req.get_param_value("pageno") : "1";
        nlohmann::json answer = {{"query", q}, {"number_of_results", 0}, {"results", {}}};
        for (int i = 1; i <= 3; ++i) {
            answer["results"].push_back(
                {{"url", "https://site" + page + "-" + std::to_string(i) + ".example/"},
                 {"title", HitTitle(page, i)},
                 {"content", "about " + q},
                 {"engine", "bing"},
                 {"engines", {"bing"}},
                 {"score", 1.0}});
        }
        AnswerJson(res, 200, answer.dump());
    });
    server.Start();

    const TLoadedEngine engine(SENGINE_SEARXNG_PATH, "SEARXNG");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings({{u"Endpoint", Utf8ToText(server.BaseUrl())}});
    const TStringList urls = engine.Urls(0, 20, u"led lamp");
    ASSERT_EQ(urls.size(), 2U);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string page = std::to_string(i + 1);
        const TFetched fetched = Fetch(engine, urls[i]);
        ASSERT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
        EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results);
        EXPECT_EQ(
            Titles(fetched.Hits),
            (std::vector<std::string>{HitTitle(page, 1), HitTitle(page, 2), HitTitle(page, 3)}));
        ASSERT_FALSE(fetched.Hits.empty());
        EXPECT_EQ(fetched.Hits[0].Url, Utf8ToText("https://site" + page + "-1.example/"));
        EXPECT_EQ(fetched.Hits[0].CompanyRemark, u"about led lamp");
    }

    // An address without the format parameter gets the instance's refusal.
    const TFetched refused = Fetch(engine, Utf8ToText(server.BaseUrl()) + u"/search?q=lamp");
    EXPECT_EQ(refused.Result.Status, 403);
    EXPECT_EQ(refused.Verdict.Class, TPageClass::Blocked);

    ExpectFaults(
        engine, slow, [&](std::u16string_view q) { return engine.Urls(0, 10, q).at(0); },
        TPageClass::RateLimited);
}

TEST(JsonEngineRoad, Brave) {
    TGate slow;
    TLoopbackServer server;
    std::vector<std::string> askedOffsets;
    std::mutex asked;
    server.Server().Get(
        "/res/v1/web/search", [&](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("X-Subscription-Token") != kGoodKey) {
                AnswerJson(res, 422, TextToUtf8(Sample("brave_error_token.json")));
                return;
            }
            const int count = std::stoi(req.get_param_value("count"));
            const int offset = std::stoi(req.get_param_value("offset"));
            {
                const std::lock_guard lock(asked);
                askedOffsets.push_back(req.get_param_value("offset"));
            }
            if (count < 1 || count > 20 || offset < 0 || offset > 9) {
                AnswerJson(res, 422,
                           R"({"type":"ErrorResponse","error":{"status":422,"code":"VALIDATION",)"
                           R"j("detail":"Unable to validate request parameter(s)"}})j");
                return;
            }
            if (TKeywordRoutes{&slow}.Answer(req.get_param_value("q"), res,
                                             R"({"type":"search","query":{"original":"x"}})",
                                             TextToUtf8(Sample("brave_error_rate.json")), 429)) {
                return;
            }
            const std::string page = std::to_string(offset);
            nlohmann::json answer = {{"type", "search"},
                                     {"query", {{"original", req.get_param_value("q")}}},
                                     {"web", {{"type", "search"}, {"results", {}}}}};
            for (int i = 1; i <= 2; ++i) {
                answer["web"]["results"].push_back(
                    {{"type", "search_result"},
                     {"title", HitTitle(page, i)},
                     {"url", "https://b" + page + "-" + std::to_string(i) + ".example/"},
                     {"description", "offset " + page}});
            }
            AnswerJson(res, 200, answer.dump());
        });
    server.Start();

    const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings(
        {{u"ApiKey", Utf8ToText(kGoodKey)}, {u"Endpoint", Utf8ToText(server.BaseUrl())}});
    // A range far past what the service serves: only offsets 0..9 are asked.
    const TStringList urls = engine.Urls(0, 100'000, u"led lamp");
    ASSERT_EQ(urls.size(), 10U);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string page = std::to_string(i);
        const TFetched fetched = Fetch(engine, urls[i]);
        ASSERT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
        EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results);
        EXPECT_EQ(Titles(fetched.Hits),
                  (std::vector<std::string>{HitTitle(page, 1), HitTitle(page, 2)}));
        EXPECT_EQ(fetched.Hits.at(1).CompanyRemark, Utf8ToText("offset " + page));
    }
    {
        const std::lock_guard lock(asked);
        EXPECT_EQ(askedOffsets,
                  (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    }

    ExpectFaults(
        engine, slow, [&](std::u16string_view q) { return engine.Urls(0, 20, q).at(0); },
        TPageClass::RateLimited);

    // A wrong key: the header goes out, the service refuses it.
    engine.SetSettings({{u"ApiKey", u"wrong-key"}, {u"Endpoint", Utf8ToText(server.BaseUrl())}});
    const TFetched refused = Fetch(engine, engine.Urls(0, 20, u"lamp").at(0));
    EXPECT_EQ(refused.Result.Status, 422);
    EXPECT_EQ(refused.Verdict.Class, TPageClass::KeyRefused);
    EXPECT_EQ(refused.Verdict.Detail,
              u"SUBSCRIPTION_TOKEN_INVALID: The provided subscription token is invalid.");
}

TEST(JsonEngineRoad, Mojeek) {
    TGate slow;
    TLoopbackServer server;
    server.Server().Get("/search", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("api_key") != kGoodKey) {
            AnswerJson(res, 401, R"({"response":{"status":"ERROR: Invalid API Key"}})");
            return;
        }
        if (req.get_param_value("fmt") != "json") {
            res.status = 200;
            res.set_content("<?xml version=\"1.0\"?><response/>", "application/xml");
            return;
        }
        if (TKeywordRoutes{&slow}.Answer(req.get_param_value("q"), res,
                                         R"({"response":{"status":"OK","results":[]}})",
                                         TextToUtf8(Sample("mojeek_error.json")), 200)) {
            return;
        }
        const int start = std::stoi(req.get_param_value("s"));
        const int count = std::stoi(req.get_param_value("t"));
        nlohmann::json answer = {
            {"response",
             {{"status", "OK"},
              {"head", {{"query", req.get_param_value("q")}, {"start", start - 1}}},
              {"results", nlohmann::json::array()}}}};
        for (int i = 0; i < count; ++i) {
            const std::string record = std::to_string(start + i);
            answer["response"]["results"].push_back({{"url", "https://m" + record + ".example/"},
                                                     {"title", "record " + record},
                                                     {"desc", "desc " + record}});
        }
        AnswerJson(res, 200, answer.dump());
    });
    server.Start();

    const TLoadedEngine engine(SENGINE_MOJEEK_PATH, "MOJEEK");
    ASSERT_TRUE(engine.Loaded());
    engine.SetSettings(
        {{u"ApiKey", Utf8ToText(kGoodKey)}, {u"Endpoint", Utf8ToText(server.BaseUrl())}});
    const TStringList urls = engine.Urls(5, 25, u"led lamp");
    ASSERT_EQ(urls.size(), 2U);
    std::vector<std::string> titles;
    for (const std::u16string& url : urls) {
        const TFetched fetched = Fetch(engine, url);
        ASSERT_TRUE(fetched.Result.Ok()) << fetched.Result.Reason;
        EXPECT_EQ(fetched.Verdict.Class, TPageClass::Results);
        for (const std::string& title : Titles(fetched.Hits)) {
            titles.push_back(title);
        }
    }
    // Records 5 to 24 (counted from 0) are results 6 to 25 (counted from 1).
    ASSERT_EQ(titles.size(), 20U);
    EXPECT_EQ(titles.front(), "record 6");
    EXPECT_EQ(titles.back(), "record 25");

    ExpectFaults(
        engine, slow, [&](std::u16string_view q) { return engine.Urls(0, 10, q).at(0); },
        TPageClass::RateLimited);

    engine.SetSettings({{u"ApiKey", u"wrong-key"}, {u"Endpoint", Utf8ToText(server.BaseUrl())}});
    const TFetched refused = Fetch(engine, engine.Urls(0, 10, u"lamp").at(0));
    EXPECT_EQ(refused.Result.Status, 401);
    EXPECT_EQ(refused.Verdict.Class, TPageClass::KeyRefused);
    EXPECT_EQ(refused.Verdict.Detail, u"ERROR: Invalid API Key");
}

}  // namespace
}  // namespace mercaro
