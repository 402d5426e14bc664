// The verdicts as the front ends keep them: a row's state from its addresses, and the exports'
// choice of addresses by verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/ut_AddressVerdicts.h"

namespace mercaro {
namespace {

// Checks how stored verdicts are matched to the addresses in a grid. Verdict builds one stored
// entry, and RFixture pairs a four-row grid with verdicts that cover only some of its addresses.
// The tests then derive a row's state, filter the grid for export and list its distinct addresses.
// Differences in letter case run through the data, as matching must ignore them.
store::RStoredVerdict Verdict(std::u16string Address, std::u16string State) {
    return {std::move(Address), std::move(State), u"reason", u""};
}

// Four sites: one with a deliverable and an undeliverable address, one with only an
// undeliverable one, one with an address never judged, and one without any.
struct RFixture {
    TEmailGrid Grid;
    TAddressVerdicts Verdicts = VerdictsByAddress({
        Verdict(u"Sales@A.test", u"deliverable"),
        Verdict(u"old@a.test", u"undeliverable"),
        Verdict(u"gone@b.test", u"undeliverable"),
    });

    RFixture() {
        Grid.AddRow(u"1", u"A", u"a.test", u"old@a.test,sales@a.test");
        Grid.AddRow(u"2", u"B", u"b.test", u"gone@b.test");
        Grid.AddRow(u"3", u"C", u"c.test", u"x@c.test");
        Grid.AddRow(u"4", u"D", u"d.test");
    }
};

// Reads one column from top to bottom. Data rows count from 1, and Cell takes the column before
// the row.
std::vector<std::u16string> Cells(const TEmailGrid& Grid, int32_t Col) {
    std::vector<std::u16string> cells;
    for (int32_t row = 1; row <= Grid.DataRowCount(); ++row) {
        cells.push_back(Grid.Cell(Col, row));
    }
    return cells;
}

TEST(AddressVerdicts, ARowShowsTheBestOfItsAddressesAndNothingWhenNoneWasJudged) {
    const RFixture f;
    const auto state = [&f](int32_t Row) {
        const std::optional<store::RStoredVerdict> verdict = RowVerdict(f.Grid, Row, f.Verdicts);
        return verdict ? verdict->State : u"(none)";
    };
    EXPECT_EQ(state(1), u"deliverable");
    EXPECT_EQ(state(2), u"undeliverable");
    EXPECT_EQ(state(3), u"(none)");
    EXPECT_EQ(state(4), u"(none)");
    // FindVerdict returns a pointer that is null when nothing matches, hence the fatal check
    // before it is followed. Blanks around the address and its case must not matter.
    ASSERT_NE(FindVerdict(f.Verdicts, u" SALES@a.test "), nullptr);
    EXPECT_EQ(FindVerdict(f.Verdicts, u" SALES@a.test ")->State, u"deliverable");
}

TEST(AddressVerdicts, TheExportFiltersPickAddressesAndTheSitesLeftWithThem) {
    const RFixture f;
    const struct {
        TVerdictFilter Filter;
        std::vector<std::u16string> Sites;
        std::vector<std::u16string> Addresses;
        int32_t Count;
    } kCases[] = {
        {TVerdictFilter::All,
         {u"a.test", u"b.test", u"c.test", u"d.test"},
         {u"old@a.test,sales@a.test", u"gone@b.test", u"x@c.test", u""},
         4},
        {TVerdictFilter::DeliverableOnly, {u"a.test"}, {u"sales@a.test"}, 1},
        {TVerdictFilter::HideUndeliverable,
         {u"a.test", u"c.test", u"d.test"},
         {u"sales@a.test", u"x@c.test", u""},
         2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.Filter));
        const TEmailGrid filtered = FilterGridByVerdict(f.Grid, c.Filter, f.Verdicts);
        EXPECT_EQ(Cells(filtered, TEmailGrid::kWebsiteCol), c.Sites);
        EXPECT_EQ(Cells(filtered, TEmailGrid::kEMailsCol), c.Addresses);
        EXPECT_EQ(filtered.SearchEmailCount(), c.Count);
        EXPECT_EQ(static_cast<int32_t>(filtered.GetEmailList().size()), c.Count);
    }
    // The grid filtered is left as it was.
    EXPECT_EQ(f.Grid.SearchEmailCount(), 4);
}

TEST(AddressVerdicts, TheGridsAddressesAreJudgedOnceWhateverTheirCase) {
    TEmailGrid grid;
    grid.AddRow(u"1", u"A", u"a.test", u"Info@A.test, sales@a.test");
    grid.AddRow(u"2", u"B", u"b.test", u"info@a.TEST");
    EXPECT_EQ(DistinctGridAddresses(grid),
              (std::vector<std::string>{"Info@A.test", "sales@a.test"}));
}

}  // namespace
}  // namespace mercaro
