// Whole searches of the JSON engines through TSearchRun, against each service's loopback fake
// (json_fake_service.h): the keyword reaches the service exactly as the search composed it,
// and every way a job can end is reached and named. The test's thread owns the run: a queue
// target hands every message to it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchRun.h"
#include "tests/plugins/json_engine_support.h"
#include "tests/plugins/json_fake_service.h"
#include "tests/search/fake_engine.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::TJsonFakeService;
using testing::TJsonService;

// Long enough for any search here; reaching it means the run never ended.
constexpr auto kRunDeadline = 30s;

struct TEngineCase {
    const char* Name;
    TJsonService Service;
    const char* Path;
    bool TakesKey;
    const char* KeyRefusal;  // the service's own words on a wrong key
};

const TEngineCase kEngines[] = {
    {"SEARXNG", TJsonService::Searxng, SENGINE_SEARXNG_PATH, false, ""},
    {"BRAVE", TJsonService::Brave, SENGINE_BRAVE_PATH, true, "SUBSCRIPTION_TOKEN_INVALID"},
    {"MOJEEK", TJsonService::Mojeek, SENGINE_MOJEEK_PATH, true, "Invalid API Key"},
};

RKeywordInfo Keyword(std::u16string Text) {
    RKeywordTexts texts;
    texts.Keyword = std::move(Text);
    return ApplyKeywordTexts({}, texts);
}

// One engine searched through a TSearchRun, one keyword at a time.
class TEngineSearch {
public:
    TEngineSearch(const TEngineCase& Engine, const std::string& Endpoint, const std::string& Key)
        : engine_(Engine) {
        settings_[u"Endpoint"] = Utf8ToText(Endpoint);
        settings_[u"ApiKey"] = Utf8ToText(Key);
        target_ = std::make_shared<TQueueMessageTarget>([this](TMessage& msg) {
            EXPECT_TRUE(run_->HandleMessage(msg)) << "message " << msg.Msg;
        });
        RSearchRunEvents events;
        events.EngineSetting = [this](std::u16string_view, std::u16string_view name) {
            const auto it = settings_.find(std::u16string(name));
            return it == settings_.end() ? std::nullopt : std::optional(it->second);
        };
        events.PageStarted = [this](std::intptr_t) { ++pagesStarted_; };
        events.Hit = [this](std::unique_ptr<RSearchRecord>) { ++hits_; };
        events.JobEnded = [this](const RSearchJobState& job) { ended_ = job; };
        events.RunFinished = [this] { finished_ = true; };
        events.Later = [this](std::function<void()> work) { later_.push_back(std::move(work)); };
        run_ = std::make_unique<TSearchRun>(
            target_,
            [path = Utf8ToText(Engine.Path)](const RSearchEngineInfo&,
                                             const std::function<void(TSearchRunStatus)>&,
                                             std::stop_token) {
                return RPluginPreparation{.PluginFile = path, .FailureReason = {}};
            },
            std::move(events));
    }
    ~TEngineSearch() {
        target_->Close();
        run_.reset();
    }
    TEngineSearch(const TEngineSearch&) = delete;
    TEngineSearch& operator=(const TEngineSearch&) = delete;

    // Searches the first page of hits for Text; WhileSearching runs once the page is asked.
    // The job's end, or nothing when the run never ended.
    std::optional<RSearchJobState> Search(const std::u16string& Text, int32_t TimeOut = 10,
                                          const std::function<void()>& WhileSearching = {}) {
        RSearchEngineInfo engine;
        engine.SearchEngineCode = Utf8ToText(engine_.Name);
        engine.SearchEngineName = engine.SearchEngineCode;
        engine.SearchEngineFileName = Utf8ToText(engine_.Path);
        engine.TimeOut = TimeOut;
        engine.SearchStartRecord = 0;
        engine.SearchEndRecord = 10;  // one page of every engine
        engine.ThreadCount = 1;
        ended_.reset();
        finished_ = false;
        pagesStarted_ = 0;
        hits_ = 0;
        if (!run_->Start({engine}, {Keyword(Text)})) {
            ADD_FAILURE() << "the run did not start";
            return std::nullopt;
        }
        if (WhileSearching) {
            EXPECT_TRUE(
                target_->ProcessMessagesFor([this] { return pagesStarted_ > 0; }, kRunDeadline));
            WhileSearching();
        }
        const bool ended = target_->ProcessMessagesFor(
            [this] { return finished_ && ended_.has_value(); }, kRunDeadline);
        std::vector<std::function<void()>> work;
        work.swap(later_);
        for (auto& w : work) {
            w();
        }
        return ended ? ended_ : std::nullopt;
    }
    [[nodiscard]] size_t HitEvents() const { return hits_; }
    TSearchRun& Run() { return *run_; }
    void SetSetting(const std::u16string& Name, std::u16string Value) {
        settings_[Name] = std::move(Value);
    }

private:
    const TEngineCase& engine_;
    std::map<std::u16string, std::u16string> settings_;
    std::shared_ptr<TQueueMessageTarget> target_;
    std::unique_ptr<TSearchRun> run_;
    std::optional<RSearchJobState> ended_;
    bool finished_ = false;
    int pagesStarted_ = 0;
    size_t hits_ = 0;
    std::vector<std::function<void()>> later_;
};

// The address of a fake service that has gone: nothing listens on its port.
std::string ClosedBaseUrl(TJsonService Service) {
    TJsonFakeService gone(Service);
    gone.Start();
    return gone.BaseUrl();
}

// ---------------------------------------------------------------------------------------

// Characters that end a query parameter ("&", "#"), start one's value ("="), stand for a
// space ("+") or start an escape ("%") are the keyword's own.
TEST(JsonEngineRun, TheServiceReadsTheKeywordAsTheSearchComposedIt) {
    const std::vector<std::u16string> keywords = {
        u"led lamp", u"a&b", u"c++", u"x=y", u"50%", u"#1", u"中文 灯", u"a b", u"%41 %zz+",
    };
    for (const TEngineCase& engine : kEngines) {
        SCOPED_TRACE(engine.Name);
        TJsonFakeService service(engine.Service);
        service.Start();
        TEngineSearch search(engine, service.BaseUrl(), TJsonFakeService::kGoodKey);
        std::vector<std::string> expected;
        for (const std::u16string& keyword : keywords) {
            SCOPED_TRACE(TextToUtf8(keyword));
            const auto job = search.Search(keyword);
            ASSERT_TRUE(job.has_value());
            EXPECT_EQ(job->End, TSearchJobEnd::Found) << TextToUtf8(JobEndText(*job));
            expected.push_back(TextToUtf8(BuildSearchKeyword(Keyword(keyword))));
        }
        EXPECT_EQ(service.Keywords(), expected);
    }
}

// The reference plug-in's addresses are a format other servers rely on, so it keeps handing
// the keyword over raw and the host encodes the whole address (it has no GetUrlsEncoded).
// These keywords reach its engine intact that way; "&" (which ends its p parameter) and "+"
// (a space to a form-style parser) do not, and would need the plug-in to change its
// addresses.
TEST(JsonEngineRun, TheReferencePluginsWorkingKeywordsStayAsTheyWere) {
    const std::vector<std::u16string> keywords = {
        u"led lamp", u"x=y", u"50%", u"#1", u"中文 灯", u"a b", u"%41",
    };
    testing::TFakeEngine reference;
    reference.Start();
    const testing::TEnvGuard endpoint("SENGINE_AL_ENDPOINT", reference.BaseUrl().c_str());
    const TEngineCase engine{"sengine_al", TJsonService::Searxng, SENGINE_AL_PATH, false, ""};
    TEngineSearch search(engine, reference.BaseUrl(), "");
    std::vector<std::string> expected;
    for (const std::u16string& keyword : keywords) {
        SCOPED_TRACE(TextToUtf8(keyword));
        const auto job = search.Search(keyword);
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->End, TSearchJobEnd::Found) << TextToUtf8(JobEndText(*job));
        expected.push_back(TextToUtf8(BuildSearchKeyword(Keyword(keyword))));
    }
    EXPECT_EQ(reference.Queries(), expected);
}

// The engines x end states. Each cell is one search of one engine; the reason must say what
// happened in words a user can act on.
TEST(JsonEngineRun, EveryEndIsReachedAndNamed) {
    struct TCase {
        const char* Name;
        std::u16string Keyword;
        bool GoodKey;
        TSearchJobEnd End;
        const char* TextHas;  // in JobEndText: the end and its reason
    };
    const std::vector<TCase> cases = {
        {"found", u"led lamp", true, TSearchJobEnd::Found, "found"},
        {"no hits", u"nothing", true, TSearchJobEnd::NoHits, "no hits"},
        {"403", u"forbidden", true, TSearchJobEnd::Refused, "HTTP 403"},
        {"rate-limited as documented", u"busy", true, TSearchJobEnd::Refused, "rate-limited"},
        {"a bare 429", u"throttled", true, TSearchJobEnd::Refused, "HTTP 429"},
        {"not JSON", u"broken", true, TSearchJobEnd::Unreadable, "could not be read"},
        {"unexpected JSON", u"strange", true, TSearchJobEnd::Unreadable, "could not be read"},
        {"wrong key", u"led lamp", false, TSearchJobEnd::Refused, "key"},
    };
    for (const TEngineCase& engine : kEngines) {
        SCOPED_TRACE(engine.Name);
        TJsonFakeService service(engine.Service);
        service.Start();
        TEngineSearch good(engine, service.BaseUrl(), TJsonFakeService::kGoodKey);
        TEngineSearch wrong(engine, service.BaseUrl(), "wrong-key");
        for (const TCase& c : cases) {
            if (!c.GoodKey && !engine.TakesKey) {
                continue;
            }
            SCOPED_TRACE(c.Name);
            TEngineSearch& search = c.GoodKey ? good : wrong;
            const auto job = search.Search(c.Keyword);
            ASSERT_TRUE(job.has_value());
            const std::string text = TextToUtf8(JobEndText(*job));
            EXPECT_EQ(job->End, c.End) << text;
            EXPECT_NE(text.find(c.TextHas), std::string::npos) << text;
            if (!c.GoodKey) {
                EXPECT_NE(text.find(engine.KeyRefusal), std::string::npos) << text;
            }
            if (c.End == TSearchJobEnd::Found) {
                EXPECT_EQ(job->Hits, service.SampleHits());
                EXPECT_EQ(search.HitEvents(), service.SampleHits());
            } else {
                EXPECT_EQ(search.HitEvents(), 0U);
            }
        }
    }
}

TEST(JsonEngineRun, AnEngineNobodyAnswersIsNotReachable) {
    for (const TEngineCase& engine : kEngines) {
        SCOPED_TRACE(engine.Name);
        const std::string closed = ClosedBaseUrl(engine.Service);
        TEngineSearch refused(engine, closed, TJsonFakeService::kGoodKey);
        const auto job = refused.Search(u"led lamp");
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->End, TSearchJobEnd::NotReachable);
        const std::string text = TextToUtf8(JobEndText(*job));
        EXPECT_NE(text.find("not reachable"), std::string::npos) << text;
        EXPECT_NE(text.find("connect"), std::string::npos) << text;

        // A server that takes the request and never answers within the engine's time-out.
        TJsonFakeService service(engine.Service);
        service.Start();
        TEngineSearch late(engine, service.BaseUrl(), TJsonFakeService::kGoodKey);
        const auto slow = late.Search(u"slow", 1);
        ASSERT_TRUE(slow.has_value());
        EXPECT_EQ(slow->End, TSearchJobEnd::NotReachable);
        const std::string slowText = TextToUtf8(JobEndText(*slow));
        EXPECT_NE(slowText.find("no data for 1000 ms"), std::string::npos) << slowText;
    }
}

// An engine whose requests carry a key does not send them as plain http:// off this machine
// unless its AllowPlainHttp setting says so; an engine without a key, or one on this machine,
// is not held back. 0.0.0.0 is no loopback address by the rule, yet a connection to it stays
// on this machine (nothing listens on the port).
TEST(JsonEngineRun, AKeyGoesByPlainHttpOnlyToThisMachineUnlessAllowed) {
    for (const TEngineCase& engine : kEngines) {
        SCOPED_TRACE(engine.Name);
        const std::string closed = ClosedBaseUrl(engine.Service);
        const size_t at = closed.find("127.0.0.1");
        ASSERT_NE(at, std::string::npos) << closed;
        const std::string offMachine = std::string(closed).replace(at, 9, "0.0.0.0");
        for (const bool allowed : {false, true}) {
            SCOPED_TRACE(allowed ? "allowed" : "not allowed");
            TEngineSearch search(engine, offMachine, TJsonFakeService::kGoodKey);
            if (allowed) {
                search.SetSetting(u"AllowPlainHttp", u"1");
            }
            const auto job = search.Search(u"led lamp");
            ASSERT_TRUE(job.has_value());
            const std::string text = TextToUtf8(JobEndText(*job));
            if (engine.TakesKey && !allowed) {
                EXPECT_EQ(job->End, TSearchJobEnd::Failed) << text;
                EXPECT_NE(text.find("plain http:// to 0.0.0.0"), std::string::npos) << text;
                EXPECT_NE(text.find("AllowPlainHttp"), std::string::npos) << text;
                EXPECT_EQ(text.find(TJsonFakeService::kGoodKey), std::string::npos) << text;
            } else {
                EXPECT_EQ(job->End, TSearchJobEnd::NotReachable) << text;
            }
        }
        // On this machine the key may go by plain http:// (every other test here does so).
        TEngineSearch local(engine, closed, TJsonFakeService::kGoodKey);
        const auto job = local.Search(u"led lamp");
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->End, TSearchJobEnd::NotReachable);
    }
}

TEST(JsonEngineRun, AStopWhileThePageIsAwaitedEndsTheJobAsStopped) {
    for (const TEngineCase& engine : kEngines) {
        SCOPED_TRACE(engine.Name);
        TJsonFakeService service(engine.Service);
        service.Start();
        TEngineSearch search(engine, service.BaseUrl(), TJsonFakeService::kGoodKey);
        const auto job = search.Search(u"slow", 10, [&] {
            ASSERT_TRUE(service.WaitForRequests(1, kRunDeadline));
            EXPECT_TRUE(search.Run().Stop());
        });
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->End, TSearchJobEnd::Stopped);
        EXPECT_EQ(JobEndText(*job), u"stopped");
        EXPECT_EQ(search.HitEvents(), 0U);
    }
}

}  // namespace
}  // namespace mercaro
