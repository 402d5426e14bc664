// The e-mail grid's harvest kept in a project and put back: what the recorder writes for the
// events the grid applies, and the grid a stored harvest fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"
#include "results/ut_ProjectHarvest.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

void Apply(TEmailGrid& Grid, THarvestRecorder& Recorder, const THarvestEvent& Event) {
    Recorder.Record(Event, Grid.Apply(Event), Grid);
}

RHarvestAddress Found(int32_t Row, std::u16string Address, std::u16string Page) {
    return RHarvestAddress{Row, std::move(Address), std::move(Page)};
}

TEST(ProjectHarvest, RecordsWhatTheGridKeepsAndRestoresItAsTheGridHadIt) {
    const testing::TScratchDir dir("mercaro-project-harvest");
    const auto file = dir.File("p.mercaro");
    TEmailGrid grid;
    grid.AddRow(u"1", u"Acme", u"127.0.0.1:81");
    grid.AddRow(u"2", u"Beta", u"HTTP://127.0.0.2:82/");
    grid.AddRow(u"3", u"Nobody", u"");
    grid.SetDoNotContact(TDoNotContactList::Parse("spam.test\n"));
    const TFreemailList freemail = TFreemailList::Parse("mail.test\n");
    grid.SetFreemailList(freemail);
    {
        store::TProjectWriter writer(file);
        THarvestRecorder recorder = THarvestRecorder::BeginNew(writer, grid, freemail);
        const THarvestEvent events[] = {
            RowState(1, THarvestRowState::Extracting),
            Found(1, u"stale@acme.test", u"http://127.0.0.1:81/old"),
            RHarvestAddress{1, u"+4930111", u"http://127.0.0.1:81/old", TFindKind::Phone},
            // A crawl of the row again: what the first one stored goes.
            RowState(1, THarvestRowState::Extracting),
            Found(1, u"info@127.0.0.1", u"http://127.0.0.1:81/"),
            RHarvestAddress{1, u"+4930222", u"http://127.0.0.1:81/c", TFindKind::WhatsApp},
            // A number on the do-not-contact list's domain is no address: it is kept.
            RHarvestAddress{1, u"https://x.com/spam.test", u"http://127.0.0.1:81/", TFindKind::X},
            Found(1, u"joe@mail.test", u"http://127.0.0.1:81/c"),
            Found(1, u"x@spam.test", u"http://127.0.0.1:81/c"),
            RowState(1, THarvestRowState::Finished),
            RowState(2, THarvestRowState::Extracting),
            RowState(2, THarvestRowState::Finished, THttpFailure::Refused, u"connection refused"),
            RowState(3, THarvestRowState::Failed, THttpFailure::BadAddress, u"no site"),
            // Outside the grid: nothing to record.
            Found(9, u"ghost@acme.test", u""),
        };
        for (const THarvestEvent& event : events) {
            Apply(grid, recorder, event);
        }
        writer.FinishHarvest(recorder.HarvestId());
        writer.Flush();
    }
    const std::optional<store::RStoredHarvest> stored = store::TProjectReader(file).LastHarvest();
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->Finished);
    ASSERT_EQ(stored->Sites.size(), 3U);
    EXPECT_EQ(stored->Sites[0].Site, SiteKey(u"127.0.0.1:81"));
    EXPECT_EQ(stored->Sites[1].Site, SiteKey(u"http://127.0.0.2:82"));
    EXPECT_EQ(stored->Sites[2].Site, u"#3");
    const struct {
        const char16_t* State;
        const char16_t* Reason;
        size_t Addresses;
    } kSites[] = {
        {u"done", u"", 2}, {u"refused", u"connection refused", 0}, {u"bad address", u"no site", 0}};
    for (size_t i = 0; i < std::size(kSites); ++i) {
        EXPECT_EQ(stored->Sites[i].State, kSites[i].State) << i;
        EXPECT_EQ(stored->Sites[i].Reason, kSites[i].Reason) << i;
        EXPECT_EQ(stored->Sites[i].Addresses.size(), kSites[i].Addresses) << i;
    }
    const std::vector<store::RStoredAddress>& acme = stored->Sites[0].Addresses;
    ASSERT_EQ(acme.size(), 2U);
    EXPECT_EQ(acme[0].Address, u"info@127.0.0.1");
    EXPECT_TRUE(acme[0].Role);
    EXPECT_TRUE(acme[0].SameDomain);
    EXPECT_EQ(acme[1].Page, u"http://127.0.0.1:81/c");
    EXPECT_TRUE(acme[1].Freemail);
    const std::vector<store::RStoredFind> finds = {
        {.Kind = TFindKind::WhatsApp, .Value = u"+4930222", .Page = u"http://127.0.0.1:81/c"},
        {.Kind = TFindKind::X,
         .Value = u"https://x.com/spam.test",
         .Page = u"http://127.0.0.1:81/"},
    };
    EXPECT_EQ(stored->Sites[0].Finds, finds);
    EXPECT_TRUE(stored->Sites[1].Finds.empty());

    // Put back, the grid's tables are those of the grid that ran the harvest.
    TEmailGrid restored;
    restored.SetFreemailList(freemail);
    EXPECT_TRUE(FillGrid(*stored, TUnfinishedSite::Crawl, restored).empty());
    EXPECT_EQ(restored.AllEmailExportText(), grid.AllEmailExportText());
    const TExportTable before = grid.PerAddressTable();
    const TExportTable after = restored.PerAddressTable();
    EXPECT_EQ(after.Rows, before.Rows);
    EXPECT_EQ(restored.AllEmailTable().Rows, grid.AllEmailTable().Rows);
    EXPECT_EQ(restored.PerContactTable().Rows, grid.PerContactTable().Rows);
    EXPECT_EQ(restored.FindCount(TFindKind::WhatsApp), 1);
    EXPECT_EQ(StoredSiteKeys(*stored),
              (std::vector<std::u16string>{stored->Sites[0].Site, stored->Sites[1].Site, u"#3"}));
}

// A site the harvest did not finish is a row to crawl again, or for an export an ended row
// that reads "stopped" with what was found so far.
TEST(ProjectHarvest, UnfinishedSitesAreCrawledAgainOrReadStopped) {
    store::RStoredHarvest harvest;
    const auto site = [](const std::u16string& Key, const std::u16string& State, int32_t Position) {
        store::RStoredSite stored;
        stored.Site = Key;
        stored.Website = Key;
        stored.State = State;
        stored.Position = Position;
        return stored;
    };
    harvest.Sites = {site(u"a", u"done", 1), site(u"b", u"pending", 2), site(u"c", u"stopped", 3)};
    store::RStoredAddress address;
    address.Address = u"x@b.test";
    harvest.Sites[1].Addresses.push_back(address);
    const struct {
        TUnfinishedSite Unfinished;
        std::vector<const char16_t*> States;
        std::vector<const char16_t*> Cells;
    } kCases[] = {
        {TUnfinishedSite::Crawl, {u"no address", u"stopped", u"stopped"}, {u"", u"", u""}},
        {TUnfinishedSite::AsStopped,
         {u"no address", u"stopped", u"stopped"},
         {u"", u"x@b.test", u""}},
    };
    for (const auto& c : kCases) {
        TEmailGrid grid;
        EXPECT_EQ(FillGrid(harvest, c.Unfinished, grid), (std::vector<int32_t>{2, 3}));
        ASSERT_EQ(grid.DataRowCount(), 3);
        for (int32_t row = 1; row <= 3; ++row) {
            const auto i = static_cast<size_t>(row - 1);
            EXPECT_EQ(grid.RowOutcome(row).State, c.States[i]) << row;
            EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, row), c.Cells[i]) << row;
        }
        // Rows to crawl are not ended yet; stopped rows are.
        EXPECT_EQ(grid.EndedRowCount(), c.Unfinished == TUnfinishedSite::Crawl ? 1 : 3);
    }
}

// A stored harvest restored as the screen restores it, then crawled again from its unfinished
// sites: one of them had an address that its new crawl replaces, one had none, and an address
// comes for a row the grid does not hold. The count is the rows' addresses at every step, the
// ones the list and the exports hold.
TEST(ProjectHarvest, TheAddressCountIsTheRowsAddressesAfterARestoreAndAnotherCrawl) {
    store::RStoredHarvest harvest;
    const auto site = [](const std::u16string& Key, const std::u16string& State, int32_t Position,
                         std::vector<std::u16string> Addresses) {
        store::RStoredSite stored;
        stored.Site = Key;
        stored.Website = Key;
        stored.State = State;
        stored.Position = Position;
        for (std::u16string& address : Addresses) {
            store::RStoredAddress found;
            found.Address = std::move(address);
            stored.Addresses.push_back(std::move(found));
        }
        return stored;
    };
    harvest.Sites = {site(u"a", u"done", 1, {u"x@a.test", u"y@a.test"}),
                     site(u"b", u"stopped", 2, {u"x@b.test"}), site(u"c", u"pending", 3, {})};
    TEmailGrid grid;
    const std::vector<int32_t> again = FillGrid(harvest, TUnfinishedSite::AsStopped, grid);
    ASSERT_EQ(again, (std::vector<int32_t>{2, 3}));
    const auto expectCountOfTheRows = [&grid](const char* Step) {
        EXPECT_EQ(grid.SearchEmailCount(), static_cast<int32_t>(grid.GetEmailList().size()))
            << Step;
    };
    expectCountOfTheRows("restored");
    EXPECT_EQ(grid.SearchEmailCount(), 3);

    grid.BeginHarvest();
    const THarvestEvent crawl[] = {
        RowState(2, THarvestRowState::Extracting), Found(2, u"x@b.test", u"http://b/"),
        Found(2, u"z@b.test", u"http://b/more"),   RowState(2, THarvestRowState::Finished),
        RowState(3, THarvestRowState::Extracting), Found(3, u"x@c.test", u"http://c/"),
        Found(4, u"x@d.test", u"http://d/"),       RowState(3, THarvestRowState::Finished),
    };
    for (const THarvestEvent& event : crawl) {
        grid.Apply(event);
        expectCountOfTheRows("crawled again");
    }
    EXPECT_EQ(grid.SearchEmailCount(), 5);

    // Rows taken in with their addresses count too, and a row taken from another grid.
    grid.AddRow(u"5", u"E", u"e", u"x@e.test,y@e.test");
    expectCountOfTheRows("taken in");
    EXPECT_EQ(grid.SearchEmailCount(), 7);
    TEmailGrid copy;
    copy.AddRowFrom(grid, 1);
    EXPECT_EQ(copy.SearchEmailCount(), 2);
}

}  // namespace
}  // namespace mercaro
