// A search run kept in a project and put back: each engine's end as its word, and the rows a
// stored run fills, field for field and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/ut_ProjectSearch.h"
#include "store/ut_ProjectStore.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

TEST(ProjectSearch, EveryEndOfAJobHasTheWordAProjectKeeps) {
    struct TCase {
        TSearchJobEnd End;
        std::u16string_view Word;
    };
    const TCase cases[] = {
        {TSearchJobEnd::Found, u"found"},
        {TSearchJobEnd::NoHits, u"no hits"},
        {TSearchJobEnd::NotReachable, u"not reachable"},
        {TSearchJobEnd::Refused, u"refused"},
        {TSearchJobEnd::Unreadable, u"unreadable"},
        {TSearchJobEnd::Failed, u"failed"},
        {TSearchJobEnd::PartlyFailed, u"partly failed"},
        {TSearchJobEnd::Stopped, u"stopped"},
        {TSearchJobEnd::Waiting, u"stopped"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SearchJobEndWord(c.End), c.Word);
        RSearchJobState job;
        job.End = c.End;
        job.SearchEngineInfo.SearchEngineCode = u"E1";
        job.SearchEngineInfo.SearchEngineName = u"Engine";
        job.Reason = u"why";
        job.Hits = 7;
        const store::RStoredEngineEnd end = StoredEngineEnd(job);
        EXPECT_EQ(end.State, c.Word);
        EXPECT_EQ(end.EngineCode, u"E1");
        EXPECT_EQ(end.EngineName, u"Engine");
        EXPECT_EQ(end.Reason, u"why");
        EXPECT_EQ(end.Found, 7);
    }
}

RSearchRecord Hit(std::u16string Url, std::u16string Title, std::u16string Company) {
    RSearchRecord hit;
    hit.Url = std::move(Url);
    hit.Title = std::move(Title);
    hit.CompanyName = std::move(Company);
    hit.CompanyRemark = u"remark of " + hit.Title;
    hit.SearchEngine = u"Engine";
    hit.SearchEngineCode = u"E1";
    hit.KeywordCode = u"K1";
    hit.ResultType = 1;
    return hit;
}

// Rows written through a project and read back fill new rows exactly as the search had them.
TEST(ProjectSearch, AStoredRunFillsTheRowsAsTheSearchHadThem) {
    TSearchResultRows rows;
    const RSearchRecord hits[] = {
        Hit(u"http://www.b-corp.test/about", u"B Corp", u"B Corp Ltd"),
        Hit(u"http://www.a-corp.test/", u"A Corp", u"A Corp Ltd"),
        Hit(u"http://www.b-corp.test/other", u"B again", u"B again"),  // the same site: no row
        Hit(u"https://www.c-corp.test/x?y", u"C Corp", u""),
    };
    for (const RSearchRecord& hit : hits) {
        rows.AddSearchRecord(hit);
    }
    ASSERT_EQ(rows.RowCount(), 3U);

    const testing::TScratchDir dir("mercaro-project-search");
    const auto file = dir.File("p.mercaro");
    {
        store::TProjectWriter writer(file);
        store::RSearchRunStart start;
        start.Keywords = u"k";
        start.EngineCodes = {u"E1"};
        const int64_t run = writer.BeginSearchRun(start);
        // Written out of order: the position decides.
        for (size_t i = rows.RowCount(); i-- > 0;) {
            writer.AddWebsite(run, StoredWebsite(rows, i));
        }
        writer.Flush();
    }
    const std::optional<store::RStoredSearchRun> stored =
        store::TProjectReader(file).LastSearchRun();
    ASSERT_TRUE(stored.has_value());
    TSearchResultRows restored;
    FillRows(*stored, restored);
    ASSERT_EQ(restored.RowCount(), rows.RowCount());
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        SCOPED_TRACE(i);
        const RSearchResultRow& want = rows.Row(i);
        const RSearchResultRow& got = restored.Row(i);
        EXPECT_EQ(got.Url, want.Url);
        EXPECT_EQ(got.Title, want.Title);
        EXPECT_EQ(got.CompanyName, want.CompanyName);
        EXPECT_EQ(got.CompanyRemark, want.CompanyRemark);
        EXPECT_EQ(got.SearchEngine, want.SearchEngine);
        EXPECT_EQ(got.SearchEngineCode, want.SearchEngineCode);
        EXPECT_EQ(got.KeywordCode, want.KeywordCode);
    }
}

// The recorder keeps the run as both front ends report it: the query, engines and range, the
// rows in the order accepted, each engine's end, and the finish only when it is told.
TEST(ProjectSearch, TheRecorderKeepsARunAsItWentAndFinishesItOnlyWhenTold) {
    TSearchResultRows rows;
    rows.AddSearchRecord(Hit(u"http://www.a-corp.test/", u"A Corp", u"A Corp Ltd"));
    rows.AddSearchRecord(Hit(u"http://www.b-corp.test/", u"B Corp", u"B Corp Ltd"));
    RKeywordInfo keyword;
    keyword.Keyword = u"valves";
    RSearchEngineInfo one;
    one.SearchEngineCode = u"E1";
    RSearchEngineInfo two;
    two.SearchEngineCode = u"E2";
    RSearchJobState ended;
    ended.SearchEngineInfo = two;
    ended.End = TSearchJobEnd::NotReachable;
    ended.Reason = u"connection refused";

    const testing::TScratchDir dir("mercaro-search-recorder");
    for (const bool finish : {false, true}) {
        SCOPED_TRACE(finish);
        const auto file = dir.File(finish ? "finished.mercaro" : "open.mercaro");
        {
            store::TProjectWriter writer(file);
            const TSearchRecorder recorder =
                TSearchRecorder::BeginNew(writer, keyword, {one, two}, 20, 60);
            recorder.Row(writer, rows, 0);
            recorder.Row(writer, rows, 1);
            recorder.JobEnded(writer, ended);
            if (finish) {
                recorder.Finish(writer);
            }
            writer.Flush();
        }
        const std::optional<store::RStoredSearchRun> stored =
            store::TProjectReader(file).LastSearchRun();
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->Keywords, u"valves");
        EXPECT_EQ(stored->Engines, u"E1,E2");
        EXPECT_EQ(stored->RangeStart, 20);
        EXPECT_EQ(stored->RangeEnd, 60);
        EXPECT_EQ(stored->Finished, finish);
        ASSERT_EQ(stored->Websites.size(), 2U);
        EXPECT_EQ(stored->Websites[0].Url, rows.Row(0).Url);
        EXPECT_EQ(stored->Websites[1].Url, rows.Row(1).Url);
        ASSERT_EQ(stored->EngineEnds.size(), 1U);
        EXPECT_EQ(stored->EngineEnds[0].EngineCode, u"E2");
        EXPECT_EQ(stored->EngineEnds[0].State, u"not reachable");
        EXPECT_EQ(stored->EngineEnds[0].Reason, u"connection refused");
    }
}

}  // namespace
}  // namespace mercaro
