// How a page and then a whole engine search are judged: the states a user reads at the end of
// a search, from the download's failure, the plug-in's word on the page and the hits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "search/ut_SearchRun.h"

namespace mercaro {
namespace {

RDownloadHtmlResult Failed(int32_t Status, const char16_t* Message) {
    RDownloadHtmlResult result;
    result.ErrorCode = kDownloadFailed;
    result.HttpStatus = Status;
    result.ErrorMsg = Message;
    return result;
}

TEST(EngineHealth, APageIsJudgedByItsDownloadThenByThePlugin) {
    const RDownloadHtmlResult ok;
    struct TCase {
        const char* Name;
        bool Downloaded;
        RDownloadHtmlResult Download;
        std::optional<RPageClassification> Class;
        size_t Hits;
        TPageOutcome Outcome;
        const char* ReasonHas;
    };
    const std::vector<TCase> cases = {
        {"hits, no word from the plug-in", true, ok, std::nullopt, 3, TPageOutcome::Results, ""},
        {"no hits, no word from the plug-in", true, ok, std::nullopt, 0, TPageOutcome::Empty, ""},
        {"the plug-in says empty", true, ok, RPageClassification{TPageClass::Empty, {}}, 0,
         TPageOutcome::Empty, ""},
        {"the plug-in says results, and hits came", true, ok,
         RPageClassification{TPageClass::Results, {}}, 2, TPageOutcome::Results, ""},
        {"key refused in a 200 answer", true, ok,
         RPageClassification{TPageClass::KeyRefused, u"SUBSCRIPTION_TOKEN_INVALID"}, 0,
         TPageOutcome::Refused, "SUBSCRIPTION_TOKEN_INVALID"},
        {"rate-limited", true, ok, RPageClassification{TPageClass::RateLimited, {}}, 0,
         TPageOutcome::Refused, "rate-limited"},
        {"a captcha", true, ok, RPageClassification{TPageClass::Blocked, {}}, 0,
         TPageOutcome::Refused, "captcha"},
        {"markup changed", true, ok, RPageClassification{TPageClass::Unreadable, {}}, 0,
         TPageOutcome::Unreadable, "format changed"},
        {"401", false, Failed(401, u"HTTP status 401"), std::nullopt, 0, TPageOutcome::Refused,
         "key"},
        {"403", false, Failed(403, u"HTTP status 403"), std::nullopt, 0, TPageOutcome::Refused,
         "HTTP 403"},
        {"429", false, Failed(429, u"HTTP status 429"), std::nullopt, 0, TPageOutcome::Refused,
         "rate-limited"},
        {"500", false, Failed(500, u"HTTP status 500"), std::nullopt, 0, TPageOutcome::NotReachable,
         "the server answered 500: is the address right?"},
        {"404 from a wrong endpoint", false, Failed(404, u"HTTP status 404"), std::nullopt, 0,
         TPageOutcome::NotReachable, "the server answered 404: is the address right?"},
        {"connection refused", false, Failed(0, u"connection refused by 127.0.0.1"), std::nullopt,
         0, TPageOutcome::NotReachable, "connection refused"},
        {"a failure without words", false, Failed(0, u""), std::nullopt, 0,
         TPageOutcome::NotReachable, "no answer"},
        {"a refused key in an error answer only the plug-in reads", false,
         Failed(422, u"HTTP status 422"),
         RPageClassification{TPageClass::KeyRefused, u"SUBSCRIPTION_TOKEN_INVALID"}, 0,
         TPageOutcome::Refused, "HTTP 422: the engine refused its key: SUBSCRIPTION_TOKEN_INVALID"},
        {"403 the plug-in explains", false, Failed(403, u"HTTP status 403"),
         RPageClassification{TPageClass::Blocked, u"the instance does not serve the JSON format"},
         0, TPageOutcome::Refused, "HTTP 403: the engine answered with a block"},
        {"an error answer the plug-in cannot tell", false, Failed(500, u"HTTP status 500"),
         RPageClassification{TPageClass::Unknown, u"HTTP 500"}, 0, TPageOutcome::NotReachable,
         "the server answered 500"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const RSearchPageOutcome outcome = JudgePage(c.Downloaded, c.Download, c.Class, c.Hits);
        EXPECT_EQ(outcome.Outcome, c.Outcome);
        EXPECT_NE(TextToUtf8(outcome.Reason).find(c.ReasonHas), std::string::npos)
            << TextToUtf8(outcome.Reason);
    }
}

TEST(EngineHealth, AJobIsJudgedByItsHitsThenItsWorstPage) {
    const auto page = [](TPageOutcome Outcome, const char16_t* Reason = u"") {
        return RSearchPageOutcome{Outcome, Reason};
    };
    struct TCase {
        const char* Name;
        size_t Hits;
        std::vector<RSearchPageOutcome> Pages;
        TSearchJobEnd End;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"hits with every page answered",
         5,
         {page(TPageOutcome::Results), page(TPageOutcome::Empty), page(TPageOutcome::Stopped)},
         TSearchJobEnd::Found,
         ""},
        {"hits with a page that failed",
         5,
         {page(TPageOutcome::Results), page(TPageOutcome::NotReachable, u"time-out")},
         TSearchJobEnd::PartlyFailed,
         "time-out"},
        {"hits with a refusal after a time-out",
         5,
         {page(TPageOutcome::Results), page(TPageOutcome::NotReachable, u"time-out"),
          page(TPageOutcome::Refused, u"HTTP 429")},
         TSearchJobEnd::PartlyFailed,
         "HTTP 429"},
        {"answered without hits",
         0,
         {page(TPageOutcome::Empty), page(TPageOutcome::Empty)},
         TSearchJobEnd::NoHits,
         ""},
        {"hits all filtered away", 0, {page(TPageOutcome::Results)}, TSearchJobEnd::NoHits, ""},
        {"no page answered",
         0,
         {page(TPageOutcome::NotReachable, u"first"), page(TPageOutcome::NotReachable, u"second")},
         TSearchJobEnd::NotReachable,
         "first"},
        {"some pages answered",
         0,
         {page(TPageOutcome::Empty), page(TPageOutcome::NotReachable, u"time-out")},
         TSearchJobEnd::NoHits,
         ""},
        {"a refusal names the failure",
         0,
         {page(TPageOutcome::NotReachable, u"x"), page(TPageOutcome::Refused, u"key")},
         TSearchJobEnd::Refused,
         "key"},
        {"an unreadable page",
         0,
         {page(TPageOutcome::Empty), page(TPageOutcome::Unreadable, u"changed")},
         TSearchJobEnd::Unreadable,
         "changed"},
        {"no pages at all", 0, {}, TSearchJobEnd::NoHits, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RSearchJobState job;
        job.Hits = c.Hits;
        for (const RSearchPageOutcome& p : c.Pages) {
            job.Pages.Add(p);
        }
        std::u16string reason;
        EXPECT_EQ(JudgeJob(job, reason), c.End);
        EXPECT_EQ(TextToUtf8(reason), c.Reason);
        job.End = c.End;
        job.Reason = reason;
        EXPECT_EQ(IsFailedEnd(c.End), c.End != TSearchJobEnd::Found &&
                                          c.End != TSearchJobEnd::NoHits &&
                                          c.End != TSearchJobEnd::PartlyFailed);
        EXPECT_FALSE(JobEndText(job).empty());
    }
    RSearchJobState found;
    found.Hits = 1;
    found.End = TSearchJobEnd::Found;
    EXPECT_EQ(JobEndText(found), u"found 1 hit");
    found.End = TSearchJobEnd::Refused;
    found.Reason = u"HTTP 401";
    EXPECT_EQ(JobEndText(found), u"refused by the engine: HTTP 401");
    // A server that answered with an error was reached: the line does not call it unreachable,
    // while one that never answered still is.
    RSearchJobState answered;
    answered.Pages.Add(JudgePage(false, Failed(404, u"HTTP status 404"), std::nullopt, 0));
    answered.End = JudgeJob(answered, answered.Reason);
    EXPECT_EQ(answered.End, TSearchJobEnd::NotReachable);
    EXPECT_EQ(JobEndText(answered), u"the server answered 404: is the address right?");
    RSearchJobState silent;
    silent.Pages.Add(JudgePage(false, Failed(0, u"connection refused"), std::nullopt, 0));
    silent.End = JudgeJob(silent, silent.Reason);
    EXPECT_EQ(JobEndText(silent), u"not reachable: connection refused");
    // A part-way failure counts the pages that ended, not those a stop cut off.
    RSearchJobState partly;
    partly.Hits = 20;
    for (const TPageOutcome outcome :
         {TPageOutcome::Results, TPageOutcome::Results, TPageOutcome::NotReachable,
          TPageOutcome::NotReachable, TPageOutcome::Stopped}) {
        partly.Pages.Add(page(outcome, u"not reachable: connection refused"));
    }
    partly.End = JudgeJob(partly, partly.Reason);
    EXPECT_EQ(JobEndText(partly),
              u"found 20 hits, 2 of 4 pages failed: not reachable: connection refused");
    EXPECT_FALSE(IsFailedEnd(TSearchJobEnd::Stopped));
    EXPECT_TRUE(IsFailedEnd(TSearchJobEnd::Failed));
}

}  // namespace
}  // namespace mercaro
