// One harvest session: the events it tells its front end after the rows and the project took
// them, the coordinator it makes over the rows a resume still has to crawl, and a whole run on
// the calling thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/ut_HarvestSession.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;

// What the session told, as words in order.
struct TTold {
    std::vector<std::string> Words;

    void Listen(THarvestSession& Session) {
        Session.Events.RowState = [this](int32_t Row, bool Ended) {
            Words.push_back("state " + std::to_string(Row) + (Ended ? " ended" : ""));
        };
        Session.Events.Address = [this](int32_t Row, bool Kept) {
            Words.push_back("address " + std::to_string(Row) + (Kept ? "" : " dropped"));
        };
        Session.Events.RowsHandled = [this](int32_t Handled) {
            Words.push_back("handled " + std::to_string(Handled));
        };
        Session.Events.Finished = [this] { Words.push_back("finished"); };
    }
};

TEST(HarvestSession, TellsEachEventAfterTheRowsAndTheProjectTookIt) {
    const testing::TScratchDir dir("mercaro-harvest-session");
    THarvestSession session;
    session.Rows().AddRow(u"1", u"Acme", u"127.0.0.1:81");
    session.Rows().AddRow(u"2", u"Beta", u"127.0.0.2:82");
    session.Rows().SetDoNotContact(TDoNotContactList::Parse("spam.test\n"));
    TTold told;
    told.Listen(session);
    std::vector<std::u16string> cellsSeen;
    session.Events.RowChanged = [&](int32_t Row) {
        cellsSeen.push_back(session.Rows().Cell(TEmailGrid::kEMailsCol, Row));
    };
    store::TProjectWriter writer(dir.File("p.mercaro"));
    session.RecordNew(writer, {});
    ASSERT_NE(session.Recorder(), nullptr);
    const THarvestEvent events[] = {
        RowState(1, THarvestRowState::Extracting),
        RHarvestAddress{1, u"info@acme.test", u"http://127.0.0.1:81/"},
        // A find of another kind reaches neither the rows, the front end nor the project.
        RHarvestAddress{1, u"+493012345678", u"http://127.0.0.1:81/", TFindKind::Phone},
        RHarvestAddress{1, u"https://x.com/acme", u"http://127.0.0.1:81/", TFindKind::X},
        RHarvestAddress{1, u"x@spam.test", u"http://127.0.0.1:81/"},
        RowState(1, THarvestRowState::Finished),
        RowState(2, THarvestRowState::Failed, THttpFailure::Refused),
        RHarvestRowsHandled{2},
        RHarvestFinished{},
    };
    for (const THarvestEvent& event : events) {
        session.Apply(event);
    }
    EXPECT_THAT(told.Words, ElementsAre("state 1", "address 1", "address 1 dropped",
                                        "state 1 ended", "state 2 ended", "handled 2", "finished"));
    // The rows had the address before the front end heard of it.
    EXPECT_EQ(cellsSeen.at(1), u"info@acme.test");
    EXPECT_TRUE(session.Rows().HarvestFinished());
    writer.FinishHarvest(session.Recorder()->HarvestId());
    writer.Flush();
    const std::optional<store::RStoredHarvest> stored =
        store::TProjectReader(dir.File("p.mercaro")).LastHarvest();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->Sites.size(), 2U);
    EXPECT_EQ(stored->Sites[0].Addresses.size(), 1U);
    EXPECT_EQ(stored->Sites[1].State, u"refused");

    // Resumed, the session crawls only what the stored harvest did not finish.
    store::RStoredHarvest unfinished = *stored;
    unfinished.Sites[1].State = u"pending";
    THarvestSession resumed;
    ASSERT_TRUE(resumed.Resume(unfinished, writer, {}));
    EXPECT_THAT(resumed.CrawlRows(), ElementsAre(2));
    RHarvestSettings settings;
    settings.MaxPages = 3;
    const std::unique_ptr<ThreadSearchEmailMain> crawl = resumed.MakeCrawl(settings, nullptr);
    ASSERT_EQ(crawl->CustomerList->size(), 1U);
    EXPECT_EQ(crawl->CustomerList->front().Row, 2);
    EXPECT_EQ(crawl->SearchMaxPageCount, 3);
}

// A stored harvest comes back into the rows the way its front end asks for the sites it did not
// finish: shown as stopped (the screen, until "开始") or left to crawl (a resume); either way
// their rows are returned and nothing is recorded yet.
TEST(HarvestSession, RestoresAStoredHarvestIntoItsRows) {
    store::RStoredHarvest stored;
    stored.Id = 7;
    const auto site = [](const std::u16string& Key, std::u16string State, std::u16string Address,
                         int32_t Position) {
        store::RStoredSite one;
        one.Site = Key;
        one.Website = Key + u".test";
        one.Company = Key;
        one.State = std::move(State);
        one.Position = Position;
        store::RStoredAddress address;
        address.Address = std::move(Address);
        one.Addresses.push_back(address);
        return one;
    };
    stored.Sites.push_back(site(u"a", u"done", u"x@a.test", 1));
    stored.Sites.push_back(site(u"b", std::u16string(store::kSiteStopped), u"y@b.test", 2));
    for (const TUnfinishedSite how : {TUnfinishedSite::AsStopped, TUnfinishedSite::Crawl}) {
        THarvestSession session;
        session.Rows().AddRow(u"0", u"Already", u"z.test");
        EXPECT_THAT(session.Restore(stored, how), ElementsAre(3));
        ASSERT_EQ(session.Rows().DataRowCount(), 3);
        EXPECT_EQ(session.Rows().Cell(TEmailGrid::kEMailsCol, 2), u"x@a.test");
        const bool asStopped = how == TUnfinishedSite::AsStopped;
        EXPECT_EQ(session.Rows().Cell(TEmailGrid::kEMailsCol, 3), asStopped ? u"y@b.test" : u"");
        EXPECT_EQ(session.Rows().RowOutcome(3).Stopped(), true);
        EXPECT_TRUE(session.CrawlRows().empty());
        EXPECT_EQ(session.Recorder(), nullptr);
    }
}

// A run on this thread ends with the coordinator's end; rows without a site fail without any
// traffic.
TEST(HarvestSession, RunsTheCrawlOnTheCallingThread) {
    THarvestSession session;
    session.Rows().AddRow(u"1", u"No site", u"");
    session.Rows().AddRow(u"2", u"Blank", u"   ");
    TTold told;
    told.Listen(session);
    session.Run(RHarvestSettings{});
    EXPECT_THAT(told.Words, ElementsAre("state 1 ended", "handled 1", "state 2 ended", "handled 2",
                                        "finished"));
    EXPECT_EQ(session.Rows().RowOutcome(1).State, u"bad address");
}

}  // namespace
}  // namespace mercaro
