// The e-mail grid's rules: state texts, the harvest messages, the rows handed to the
// harvest, the address list, and the two exports byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "results/ut_AddressFilter.h"
#include "results/ut_EmailGrid.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Leaves RowState's failure kind and reason at their defaults, so the message carries a bare
// state. A test that needs a failure calls RowState with more arguments and wraps the result
// itself.
TMessage StateMessage(int32_t Row, THarvestRowState State) {
    return HarvestMessage(RowState(Row, State));
}

// Little-endian UTF-16 with the mark, written out here byte by byte.
std::string Utf16LeFile(std::u16string_view text) {
    // The mark is U+FEFF written low byte first. Neither byte is zero, so a plain literal can
    // start the string.
    std::string bytes = "\xFF\xFE";
    // Works unit by unit, low byte before high byte: U+6807 becomes 07 68. A character outside the
    // basic plane is already two units in the text and needs no case of its own.
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

TEST(StateText, NamesEveryRowStateWithTheGridsText) {
    const std::pair<THarvestRowState, std::u16string_view> cases[] = {
        {THarvestRowState::Failed, u"处理失败"},
        {THarvestRowState::Extracting, u"正在处理"},
        {THarvestRowState::Finished, u"完成"},
        {THarvestRowState::Pending, u"待处理"},
    };
    for (const auto& [state, text] : cases) {
        // A scoped enum has no stream operator, so the state is cast to its number to tell a
        // failing case apart.
        EXPECT_EQ(StateText(state), text) << static_cast<int>(state);
    }
}

TEST(HarvestMessage, CarriesEveryEventUnderItsNumberAndBack) {
    // A row state and a page share WM_EMAIL_GRID_CELL, so the number alone can't tell them apart;
    // the round trip has to give back the right kind of event as well as its values. The two row
    // states differ in the fields they fill: one carries a failure and its reason, the other a
    // site name.
    const std::pair<THarvestEvent, TMessageId> cases[] = {
        {RHarvestRowState{.Row = 2,
                          .State = THarvestRowState::Failed,
                          .Failure = THttpFailure::Refused,
                          .Reason = u"refused",
                          .SiteName = {}},
         WM_EMAIL_GRID_CELL},
        {RHarvestRowState{.Row = 2,
                          .State = THarvestRowState::Finished,
                          .Failure = THttpFailure::None,
                          .Reason = {},
                          .SiteName = u"Oak Valves"},
         WM_EMAIL_GRID_CELL},
        {RHarvestPage{3, u"http://127.0.0.1/a.html"}, WM_EMAIL_GRID_CELL},
        {RHarvestAddress{4, u"a@b.com", u"http://127.0.0.1/c.html"}, WM_EMAIL_COUNT},
        {RHarvestRowsHandled{5}, WM_EMAIL_CUSTOMER_COUNT},
        {RHarvestFinished{}, WM_EMAIL_FINISHED},
    };
    for (const auto& [event, number] : cases) {
        // The index of the event's type labels the failure, because several cases share a message
        // number.
        SCOPED_TRACE(event.index());
        // Not const: taking the event moves the payload out of the message, which is why the
        // payload must be null afterwards.
        TMessage msg = HarvestMessage(event);
        EXPECT_EQ(msg.Msg, number);
        EXPECT_EQ(TakeHarvestEvent(msg), event);
        EXPECT_EQ(msg.Payload, nullptr);
    }
    // Not a harvest event: another number, or a payload of another type.
    TMessage other(WM_SEARCH_FINISHED);
    EXPECT_EQ(TakeHarvestEvent(other), std::nullopt);
    // The number is a valid harvest number, but the payload is a plain string. The payload's type
    // is checked too, so the result is empty rather than a misread event.
    TMessage foreign = MakeMessage(WM_EMAIL_COUNT, std::u16string(u"x"));
    EXPECT_EQ(TakeHarvestEvent(foreign), std::nullopt);
}

// Each site's outcome for the command line's state and reason columns: the failure kind of
// the row or of its home page, else whether addresses came.
TEST(EmailGrid, EachRowsOutcomeNamesItsFailureKind) {
    // States are sent in order, then one address if asked for. The address therefore arrives after
    // the finished state, so an outcome fixed as "no address" when the row ended would fail the
    // first case, which expects "done".
    struct TCase {
        std::vector<RHarvestRowState> States;
        bool Address;
        const char16_t* State;
        const char16_t* Reason;
        bool Failed;
    };
    // The failure kind outweighs the row state: a row that is Finished with TimeOut and "31 s"
    // reads "time-out", gives "31 s" as its reason and counts as failed. A Failed state without a
    // kind falls back to the word "failed". A row with no end, whether it was started or not,
    // reads "stopped" and counts as failed too.
    const std::vector<TCase> cases = {
        {{RowState(1, THarvestRowState::Extracting), RowState(1, THarvestRowState::Finished)},
         true,
         u"done",
         u"",
         false},
        {{RowState(1, THarvestRowState::Extracting), RowState(1, THarvestRowState::Finished)},
         false,
         u"no address",
         u"",
         false},
        {{RowState(1, THarvestRowState::Failed, THttpFailure::NameNotFound, u"no such host")},
         false,
         u"name not found",
         u"no such host",
         true},
        {{RowState(1, THarvestRowState::Extracting),
          RowState(1, THarvestRowState::Finished, THttpFailure::TimeOut, u"31 s")},
         false,
         u"time-out",
         u"31 s",
         true},
        {{RowState(1, THarvestRowState::Finished, THttpFailure::HttpStatus, u"HTTP status 500")},
         false,
         u"http error",
         u"HTTP status 500",
         true},
        {{RowState(1, THarvestRowState::Finished, THttpFailure::Tls, u"self-signed")},
         false,
         u"tls",
         u"self-signed",
         true},
        {{RowState(1, THarvestRowState::Extracting)}, false, u"stopped", u"", true},
        {{}, false, u"stopped", u"", true},
        {{RowState(1, THarvestRowState::Failed)}, false, u"failed", u"", true},
        // A new crawl of the row forgets the last one's failure.
        {{RowState(1, THarvestRowState::Failed, THttpFailure::Refused, u"refused"),
          RowState(1, THarvestRowState::Extracting), RowState(1, THarvestRowState::Finished)},
         true,
         u"done",
         u"",
         false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh grid for each case keeps one case's failure from leaking into the next. The
        // first row added is row 1, since row 0 is the title row, and that is the row number the
        // events name.
        TEmailGrid grid;
        grid.AddRow(u"1", u"Acme", u"127.0.0.1");
        for (const RHarvestRowState& state : cases[i].States) {
            // These events take the route through HandleMessage, as posted messages do; the tests
            // below mostly hand the event straight to Apply.
            TMessage msg = HarvestMessage(state);
            grid.HandleMessage(msg);
        }
        if (cases[i].Address) {
            TMessage msg = HarvestMessage(RHarvestAddress{1, u"info@acme.com", {}});
            grid.HandleMessage(msg);
        }
        const TEmailGrid::ROutcome outcome = grid.RowOutcome(1);
        // Both sides are turned into UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(TextToUtf8(outcome.State), TextToUtf8(cases[i].State));
        EXPECT_EQ(TextToUtf8(outcome.Reason), TextToUtf8(cases[i].Reason));
        EXPECT_EQ(outcome.Failed, cases[i].Failed);
    }
}

// The outcome is typed: its end and failure say it, the word only names them. A stop reads
// the same word whether the row never ended or its crawl was cut off, and both count as
// stopped; a refusal is a failure that no stop explains.
TEST(EmailGrid, EachRowsOutcomeIsItsEndAndFailureNotItsWord) {
    using TEnd = TEmailGrid::TEnd;
    // Reason defaults to empty, so a case that leaves it out still checks that no reason is
    // reported.
    struct TCase {
        std::vector<RHarvestRowState> States;
        TEnd End;
        THttpFailure Failure;
        bool Stopped;
        std::u16string Reason = {};
    };
    // A reason may come with THttpFailure::None. It then stays a remark: the end is NoAddress, the
    // failure None and Stopped() false, yet the text is handed back as the reason.
    const std::u16string note = u"render http://127.0.0.1/busy.html: time limit: 15 s";
    // Stopped() is true in two ways: the row has no end (Unfinished with None), or its failure is
    // THttpFailure::Stopped, even though that end is Failed. Finished with Refused also ends as
    // Failed but is not stopped, and neither is Failed without a kind.
    const TCase cases[] = {
        {{}, TEnd::Unfinished, THttpFailure::None, true},
        // A crawl that ended well but could not read a page says so beside its end; a new
        // crawl of the row starts without it.
        {{RowState(1, THarvestRowState::Extracting),
          RowState(1, THarvestRowState::Finished, THttpFailure::None, note)},
         TEnd::NoAddress,
         THttpFailure::None,
         false,
         note},
        {{RowState(1, THarvestRowState::Finished, THttpFailure::None, note),
          RowState(1, THarvestRowState::Extracting), RowState(1, THarvestRowState::Finished)},
         TEnd::NoAddress,
         THttpFailure::None,
         false},
        {{RowState(1, THarvestRowState::Extracting)}, TEnd::Unfinished, THttpFailure::None, true},
        {{RowState(1, THarvestRowState::Finished)}, TEnd::NoAddress, THttpFailure::None, false},
        {{RowState(1, THarvestRowState::Failed, THttpFailure::Stopped)},
         TEnd::Failed,
         THttpFailure::Stopped,
         true},
        {{RowState(1, THarvestRowState::Finished, THttpFailure::Refused)},
         TEnd::Failed,
         THttpFailure::Refused,
         false},
        {{RowState(1, THarvestRowState::Failed)}, TEnd::Failed, THttpFailure::None, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TEmailGrid grid;
        grid.AddRow(u"1", u"Acme", u"127.0.0.1");
        for (const RHarvestRowState& state : cases[i].States) {
            grid.Apply(state);
        }
        const TEmailGrid::ROutcome outcome = grid.RowOutcome(1);
        EXPECT_EQ(outcome.End, cases[i].End);
        EXPECT_EQ(outcome.Failure, cases[i].Failure);
        EXPECT_EQ(outcome.Stopped(), cases[i].Stopped);
        EXPECT_EQ(outcome.Reason, cases[i].Reason);
    }
}

// A row restored from what a harvest left (a project) reads as the harvest left it: its state
// word and reason, its addresses with their pages, counted as ended and found.
TEST(EmailGrid, AnEndedRowGivesBackItsOutcomeAddressesAndPages) {
    // State is the word handed in and Outcome the word read back. They differ in the last case
    // alone: a word the grid does not know becomes "failed" and keeps its reason. Addresses and a
    // failure go together: "time-out" with two addresses remains a time-out and still counts both.
    const struct {
        const char16_t* State;
        const char16_t* Reason;
        const char16_t* Outcome;
        bool WithAddresses;
        bool Failed;
    } kCases[] = {
        {u"done", u"", u"done", true, false},
        {u"no address", u"", u"no address", false, false},
        {u"refused", u"connection refused", u"refused", false, true},
        {u"time-out", u"31 s", u"time-out", true, true},
        {u"stopped", u"stopped", u"stopped", true, true},
        {u"failed", u"crashed", u"failed", false, true},
        {u"no such word", u"why", u"failed", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(TextToUtf8(c.State));
        TEmailGrid grid;
        // A plain pending row goes first. The ended row must then be row 2, and the ended count
        // must be 1 and not 2, as the pending row has not ended.
        grid.AddRow(u"1", u"Other", u"127.0.0.9");
        std::vector<TEmailGrid::RAddressEntry> addresses;
        if (c.WithAddresses) {
            // The addresses are handed in out of alphabetical order, so the comparison below also
            // shows that their order is kept. The third member is left empty and is not compared.
            addresses = {{u"b@acme.com", u"http://127.0.0.1/b", {}},
                         {u"a@acme.com", u"http://127.0.0.1/", {}}};
        }
        EXPECT_EQ(grid.AddEndedRow(u"2", u"Acme", u"127.0.0.1", addresses, c.State, c.Reason), 2);
        const TEmailGrid::ROutcome outcome = grid.RowOutcome(2);
        EXPECT_EQ(TextToUtf8(outcome.State), TextToUtf8(c.Outcome));
        EXPECT_EQ(TextToUtf8(outcome.Reason), c.Failed ? TextToUtf8(c.Reason) : "");
        EXPECT_EQ(outcome.Failed, c.Failed);
        EXPECT_EQ(grid.EndedRowCount(), 1);
        EXPECT_EQ(grid.EndedFailedCount(), c.Failed ? 1 : 0);
        EXPECT_EQ(grid.SearchEmailCount(), c.WithAddresses ? 2 : 0);
        EXPECT_EQ(grid.Cell(TEmailGrid::kTitleCol, 2), u"Acme");
        const std::vector<TEmailGrid::RAddressEntry> back = grid.RowAddresses(2);
        // An ASSERT, because the loop below indexes both vectors up to the size of the first.
        ASSERT_EQ(back.size(), addresses.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].Address, addresses[i].Address);
            EXPECT_EQ(back[i].Page, addresses[i].Page);
        }
    }
}

// What the screen shows of each row's state and why: a site whose home page failed is
// failed, not done, and the ended rows are counted as the events come.
TEST(EmailGrid, ShowsAFailedSiteAsFailedWithItsReasonAndCountsTheEndedRows) {
    // Shown is the text of the state on screen and Tip the longer explanation. Ended and Failed
    // are counts for the whole grid, which here has a second row that gets no events.
    struct TCase {
        std::vector<RHarvestRowState> States;
        const char16_t* Shown;
        const char16_t* Tip;
        int32_t Ended;
        int32_t Failed;
    };
    using S = THarvestRowState;
    // The shown text puts the kind in brackets after 失败, and the tip puts the reason after the
    // kind: Refused with "Connection refused" shows 失败（连接被拒绝） and tips 连接被拒绝：Connection refused.
    // Without a reason the tip is the kind alone, as for NameNotFound; without a kind both are
    // just 失败. A Write failure is shown under the words for a network error.
    const std::vector<TCase> cases = {
        {{}, u"待处理", u"", 0, 0},
        {{RowState(1, S::Extracting)}, u"正在处理", u"", 0, 0},
        {{RowState(1, S::Extracting), RowState(1, S::Finished)}, u"完成", u"", 1, 0},
        {{RowState(1, S::Extracting),
          RowState(1, S::Finished, THttpFailure::Refused, u"Connection refused")},
         u"失败（连接被拒绝）",
         u"连接被拒绝：Connection refused",
         1,
         1},
        {{RowState(1, S::Finished, THttpFailure::Tls, u"certificate has expired")},
         u"失败（证书错误）",
         u"证书错误：certificate has expired",
         1,
         1},
        {{RowState(1, S::Finished, THttpFailure::HttpStatus, u"HTTP status 503")},
         u"失败（HTTP错误）",
         u"HTTP错误：HTTP status 503",
         1,
         1},
        {{RowState(1, S::Failed, THttpFailure::NameNotFound)},
         u"失败（域名无法解析）",
         u"域名无法解析",
         1,
         1},
        {{RowState(1, S::Finished, THttpFailure::Write, u"disk full")},
         u"失败（网络错误）",
         u"网络错误：disk full",
         1,
         1},
        {{RowState(1, S::Failed)}, u"失败", u"失败", 1, 1},
        // Crawled again: the last crawl's failure and its count are gone.
        {{RowState(1, S::Finished, THttpFailure::TimeOut, u"31 s"), RowState(1, S::Extracting)},
         u"正在处理",
         u"",
         0,
         0},
        {{RowState(1, S::Finished, THttpFailure::TimeOut, u"31 s"), RowState(1, S::Extracting),
          RowState(1, S::Finished)},
         u"完成",
         u"",
         1,
         0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TEmailGrid grid;
        grid.AddRow(u"1", u"Acme", u"127.0.0.1");
        grid.AddRow(u"2", u"Other", u"127.0.0.2");
        for (const RHarvestRowState& state : cases[i].States) {
            grid.Apply(state);
        }
        EXPECT_EQ(TextToUtf8(grid.ShownState(1)), TextToUtf8(cases[i].Shown));
        EXPECT_EQ(TextToUtf8(grid.StateTip(1)), TextToUtf8(cases[i].Tip));
        EXPECT_EQ(grid.EndedRowCount(), cases[i].Ended);
        EXPECT_EQ(grid.EndedFailedCount(), cases[i].Failed);
        // An event changes the row it names and no other, so the second row must still be pending.
        EXPECT_EQ(grid.ShownState(2), u"待处理");

        // The rows kept by a deletion keep what they showed; a new harvest counts afresh.
        TEmailGrid kept;
        // The copied row brings its end and failure along, so the new grid's counts must match
        // without any event being applied to it.
        kept.AddRowFrom(grid, 1);
        EXPECT_EQ(TextToUtf8(kept.ShownState(1)), TextToUtf8(cases[i].Shown));
        EXPECT_EQ(TextToUtf8(kept.StateTip(1)), TextToUtf8(cases[i].Tip));
        EXPECT_EQ(kept.EndedRowCount(), cases[i].Ended);
        EXPECT_EQ(kept.EndedFailedCount(), cases[i].Failed);
        // Beginning a harvest zeroes the counts and leaves the rows' texts alone. From here until
        // new events arrive, the counts can't be worked out from what the rows show: a row may
        // read 完成 while the ended count is 0.
        kept.BeginHarvest();
        EXPECT_EQ(kept.EndedRowCount(), 0);
        EXPECT_EQ(kept.EndedFailedCount(), 0);
        EXPECT_EQ(TextToUtf8(kept.ShownState(1)), TextToUtf8(cases[i].Shown));
    }
}

TEST(EmailGrid, TintsARowByItsOutcomeAndARowAsItCameByItsText) {
    using S = THarvestRowState;
    using T = TRowTint;
    // CameWith is the state text the row is added with, and States are the events applied after
    // that. The text decides the tint until the first event arrives; from then on the harvest's
    // state does.
    struct TCase {
        const char16_t* CameWith;
        std::vector<RHarvestRowState> States;
        T Tint;
    };
    // An empty text stands for a pending row, hence Working. 完成 must match as a whole, so 已完成 is
    // Plain. A failure may carry a kind behind it, so 失败（连接超时） is Failed. Finished with Refused is
    // tinted Failed although its state alone would read as done, and a later crawl without a
    // failure turns the row to Done.
    const std::vector<TCase> cases = {
        {u"", {}, T::Working},
        {u"完成", {}, T::Done},
        {u"已完成", {}, T::Plain},
        {u"处理失败", {}, T::Failed},
        {u"失败（连接超时）", {}, T::Failed},
        // A text of no state the grid knows shows as it came, untinted.
        {u"已导入", {}, T::Plain},
        // Crawled: the state the harvest gave, whatever the row came with.
        {u"处理失败", {RowState(1, S::Extracting)}, T::Working},
        {u"已导入", {RowState(1, S::Extracting), RowState(1, S::Finished)}, T::Done},
        {u"已完成", {RowState(1, S::Failed)}, T::Failed},
        // Finished, but its home page failed: its cell reads finished, the row failed.
        {u"", {RowState(1, S::Finished, THttpFailure::Refused, u"Connection refused")}, T::Failed},
        {u"",
         {RowState(1, S::Finished, THttpFailure::TimeOut, u"31 s"), RowState(1, S::Extracting),
          RowState(1, S::Finished)},
         T::Done},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TEmailGrid grid;
        // The fourth argument, left empty here, is the address cell; the fifth is the state text.
        grid.AddRow(u"1", u"Acme", u"127.0.0.1", {}, cases[i].CameWith);
        for (const RHarvestRowState& state : cases[i].States) {
            grid.Apply(state);
        }
        EXPECT_EQ(grid.RowTint(1), cases[i].Tint);
        TEmailGrid kept;
        // The copy must keep both the text the row came with and the crawl's result. With the text
        // alone, the row that came as 处理失败 and is being crawled would turn from Working back to
        // Failed.
        kept.AddRowFrom(grid, 1);
        EXPECT_EQ(kept.RowTint(1), cases[i].Tint);
    }
    // The texts themselves: the grid's own states, and a failure of any kind.
    EXPECT_EQ(TintOfStateText(StateText(S::Pending)), T::Working);
    EXPECT_EQ(TintOfStateText(StateText(S::Extracting)), T::Working);
    EXPECT_EQ(TintOfStateText(StateText(S::Finished)), T::Done);
    EXPECT_EQ(TintOfStateText(StateText(S::Failed)), T::Failed);
    EXPECT_EQ(TintOfStateText(u"失败"), T::Failed);
    // 失败 counts at the start of the text and not anywhere in it: 失败 is Failed, while 未失败, which
    // merely ends with it, is Plain.
    EXPECT_EQ(TintOfStateText(u"未失败"), T::Plain);
}

TEST(EmailGrid, AppliesHarvestEventsInsideTheGridOnly) {
    TEmailGrid grid;
    grid.AddRow(u"c1", u"Acme", u"www.a.com");
    grid.AddRow(u"c2", u"Beta", u"www.b.com", u"old@b.com", u"完成");
    // Cell takes the column first and the row second. The columns used here by number are 1 for
    // the state, 2 for the title, 4 for the page being read and 5 for the addresses. A row added
    // without a state text starts as 待处理.
    EXPECT_EQ(grid.Cell(1, 1), u"待处理");
    EXPECT_EQ(grid.Cell(1, 2), u"完成");

    // The list mixes events for rows 1 and 2 with events for row 3, which does not exist, and for
    // row 0, the title row. The last two kinds must leave no trace in the cells or the counts.
    std::vector<TMessage> messages;
    messages.push_back(StateMessage(1, THarvestRowState::Extracting));
    messages.push_back(HarvestMessage(RHarvestPage{1, u"http://127.0.0.1/p.html"}));
    messages.push_back(HarvestMessage(RHarvestAddress{2, u"new@b.com", {}}));
    messages.push_back(StateMessage(3, THarvestRowState::Failed));  // no such row
    messages.push_back(StateMessage(0, THarvestRowState::Failed));  // the title row
    messages.push_back(HarvestMessage(RHarvestAddress{3, u"lost@c.com", {}}));
    messages.push_back(HarvestMessage(RHarvestRowsHandled{2}));
    for (TMessage& msg : messages) {
        grid.HandleMessage(msg);
        // The payload is taken even when the event names a row outside the grid, so an ignored
        // message does not keep its payload.
        EXPECT_EQ(msg.Payload, nullptr);
    }
    EXPECT_EQ(grid.Cell(1, 1), u"正在处理");
    EXPECT_EQ(grid.Cell(4, 1), u"http://127.0.0.1/p.html");
    EXPECT_EQ(grid.Cell(5, 2), u"new@b.com") << "the crawl's first address replaces the cell";
    EXPECT_EQ(grid.Cell(2, 1), u"Acme");
    EXPECT_EQ(grid.Cell(0, 0), u"");
    EXPECT_EQ(grid.SearchEmailCount(), 1) << "the rows' addresses: none outside the grid, "
                                             "none a crawl replaced";
    EXPECT_EQ(grid.SearchCustomerCount(), 2);
    EXPECT_FALSE(grid.HarvestFinished());

    TMessage failed = StateMessage(2, THarvestRowState::Failed);
    grid.HandleMessage(failed);
    EXPECT_EQ(grid.Cell(1, 2), u"处理失败");
    // One, from row 2. The Failed states sent earlier for rows 3 and 0 were ignored and must not
    // show up here.
    EXPECT_EQ(grid.FailedRowCount(), 1);
    // Built from the number alone, without a payload: for the end of the harvest the bare message
    // is enough.
    TMessage finished(WM_EMAIL_FINISHED);
    grid.HandleMessage(finished);
    EXPECT_TRUE(grid.HarvestFinished());
}

// The address cell reads as the crawl's list joined with ",", as it always did, built one
// address at a time; a new crawl of the row starts its list again.
// The name a site's home page gives it replaces a title cell that holds only a hit's title, or
// nothing; a company name a row came with stays, and so does a title when the page named
// nothing.
TEST(EmailGrid, TheSitesOwnNameTakesTheCellOfAHitTitle) {
    // SiteName is what the first crawl's home page gives, and Shown the title cell after it. A
    // title of one blank counts as empty, so the site's name takes its place even without the hit
    // mark.
    const struct {
        const char* Name;
        std::u16string Title;
        bool HitTitle;
        std::u16string SiteName;
        std::u16string Shown;
        std::u16string AfterAnotherCrawl;  // whose home page says "Other"
    } cases[] = {
        {"a hit's title", u"Ball valves | Oak", true, u"Oak Valves Corp", u"Oak Valves Corp",
         u"Oak Valves Corp"},
        {"an empty cell", u" ", false, u"Oak Valves Corp", u"Oak Valves Corp", u"Oak Valves Corp"},
        {"a company the row came with", u"Oak Ltd", false, u"Oak Valves Corp", u"Oak Ltd",
         u"Oak Ltd"},
        {"a page that names nothing", u"Ball valves | Oak", true, u"", u"Ball valves | Oak",
         u"Other"},
    };
    for (const auto& c : cases) {
        TEmailGrid grid;
        const int32_t row = grid.AddRow(u"1", c.Title, u"http://127.0.0.1/");
        // The mark is what separates the two kinds of title. Without it "Oak Ltd" is taken for a
        // company's own name and outlives any name a page gives.
        if (c.HitTitle) {
            grid.MarkHitTitle(row);
        }
        // The name arrives with the finished state, so the title can change at the end of a crawl
        // and not at its start.
        RHarvestRowState finished = RowState(row, THarvestRowState::Finished);
        finished.SiteName = c.SiteName;
        grid.Apply(RowState(row, THarvestRowState::Extracting));
        EXPECT_EQ(grid.Apply(finished), row) << c.Name;
        EXPECT_EQ(TextToUtf8(grid.Cell(TEmailGrid::kTitleCol, row)), TextToUtf8(c.Shown)) << c.Name;
        // A site's name, once taken, is no hit's title any more.
        finished.SiteName = u"Other";
        grid.Apply(finished);
        EXPECT_EQ(TextToUtf8(grid.Cell(TEmailGrid::kTitleCol, row)),
                  TextToUtf8(c.AfterAnotherCrawl))
            << c.Name;
    }
}

TEST(EmailGrid, JoinsTheAddressesOfACrawlOneByOne) {
    TEmailGrid grid;
    grid.AddRow(u"c1", u"Acme", u"www.a.com", u"handed@a.com");
    // Plays a whole crawl of row 1 in the order the grid expects: Extracting marks the start of a
    // new list, the addresses follow, and Finished ends it. Apply returns the row it changed,
    // hence the 1.
    const auto crawl = [&](std::initializer_list<const char16_t*> Addresses) {
        grid.Apply(RowState(1, THarvestRowState::Extracting));
        for (const char16_t* address : Addresses) {
            EXPECT_EQ(grid.Apply(RHarvestAddress{1, address, {}}), 1);
        }
        grid.Apply(RowState(1, THarvestRowState::Finished));
    };
    crawl({});
    EXPECT_EQ(grid.Cell(5, 1), u"handed@a.com") << "a crawl that finds nothing keeps the cell";
    // The first address replaces the handed one and the next two are appended after a comma.
    crawl({u"a@a.com", u"b@a.com", u"c@a.com"});
    EXPECT_EQ(grid.Cell(5, 1), u"a@a.com,b@a.com,c@a.com");
    EXPECT_EQ(grid.Cell(1, 1), u"完成");
    // A second crawl with one address must leave nothing of the three before it, neither in the
    // cell nor in the count, which falls from 3 to 1.
    crawl({u"d@a.com"});
    EXPECT_EQ(grid.Cell(5, 1), u"d@a.com");
    EXPECT_THAT(grid.GetEmailList(), ElementsAre(u"d@a.com"));
    EXPECT_EQ(grid.SearchEmailCount(), 1) << "the count is the list's";
}

// Addresses of the do-not-contact list never reach a cell, the count or an export; they are
// counted as dropped. Adding to the list later takes them out of the rows already shown.
TEST(EmailGrid, DropsTheAddressesOfTheDoNotContactList) {
    TEmailGrid grid;
    grid.AddRow(u"c1", u"Acme", u"www.a.example");
    grid.AddRow(u"c2", u"Beta", u"www.b.example");
    grid.SetDoNotContact(TDoNotContactList::Parse("boss@a.example\n*.b.example\n"));
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RowState(2, THarvestRowState::Extracting));
    for (const RHarvestAddress& address :
         {RHarvestAddress{1, u"boss@a.example", {}}, RHarvestAddress{1, u"info@a.example", {}},
          RHarvestAddress{2, u"x@shop.b.example", {}},
          RHarvestAddress{1, u"sales@a.example", {}}}) {
        grid.Apply(address);
    }
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"info@a.example,sales@a.example");
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 2), u"");
    EXPECT_EQ(grid.SearchEmailCount(), 2);
    EXPECT_EQ(grid.DroppedEmailCount(), 2);
    EXPECT_THAT(grid.GetEmailList(), ElementsAre(u"info@a.example", u"sales@a.example"));

    grid.SetDoNotContact(TDoNotContactList::Parse("SALES@a.example\n"));
    EXPECT_EQ(grid.DropListedEmails(), 1);
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"info@a.example");
    EXPECT_EQ(grid.SearchEmailCount(), 1);
    EXPECT_EQ(grid.DroppedEmailCount(), 3);
    grid.BeginHarvest();
    EXPECT_EQ(grid.DroppedEmailCount(), 0) << "counted per harvest";
}

// Where each address was first found in the row's crawl: a later sighting (also on an
// earlier page, in another letter case) keeps the first page, and a new crawl of the row
// starts over. Addresses the row came with have no page.
TEST(EmailGrid, KeepsThePageEachAddressWasFirstFoundOnUntilTheRowIsCrawledAgain) {
    using TEntry = TEmailGrid::RAddressEntry;
    TEmailGrid grid;
    grid.AddRow(u"c1", u"Acme", u"www.a.example", u"handed@a.example");
    grid.AddRow(u"c2", u"Beta", u"www.b.example");
    // Reduces the entries to pairs of address and page, so the matchers below don't have to spell
    // out the labels.
    const auto pages = [&](int32_t Row) {
        std::vector<std::pair<std::u16string, std::u16string>> found;
        for (const TEntry& entry : grid.RowAddresses(Row)) {
            found.emplace_back(entry.Address, entry.Page);
        }
        return found;
    };
    EXPECT_THAT(pages(1), ElementsAre(Pair(u"handed@a.example", u"")));

    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RowState(2, THarvestRowState::Extracting));
    grid.Apply(RHarvestAddress{1, u"info@a.example", u"http://a.example/page2"});
    grid.Apply(RHarvestAddress{2, u"info@a.example", u"http://b.example/"});
    grid.Apply(RHarvestAddress{1, u"boss@a.example", u"http://a.example/"});
    grid.Apply(RHarvestAddress{1, u"INFO@a.example", u"http://a.example/"});
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"info@a.example,boss@a.example,INFO@a.example")
        << "the cell as it always was";
    EXPECT_THAT(pages(1), ElementsAre(Pair(u"info@a.example", u"http://a.example/page2"),
                                      Pair(u"boss@a.example", u"http://a.example/"),
                                      Pair(u"INFO@a.example", u"http://a.example/page2")));
    EXPECT_THAT(pages(2), ElementsAre(Pair(u"info@a.example", u"http://b.example/")))
        << "each row keeps its own";

    grid.Apply(RowState(1, THarvestRowState::Finished));
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RHarvestAddress{1, u"info@a.example", u"http://a.example/"});
    EXPECT_THAT(pages(1), ElementsAre(Pair(u"info@a.example", u"http://a.example/")));
    // Rows outside the grid, the title row included, give an empty list rather than an error.
    EXPECT_THAT(grid.RowAddresses(3), IsEmpty());
    EXPECT_THAT(grid.RowAddresses(0), IsEmpty());

    // A copied row keeps its pages; addresses dropped later leave the list.
    TEmailGrid copy;
    // Row numbers belong to a grid: row 2 here becomes row 1 of the copy.
    copy.AddRowFrom(grid, 2);
    EXPECT_EQ(copy.RowAddresses(1), grid.RowAddresses(2));
    grid.SetDoNotContact(TDoNotContactList::Parse("info@a.example\n"));
    grid.DropListedEmails();
    EXPECT_THAT(grid.RowAddresses(1), IsEmpty());
}

// One row per address with its page and labels, the labels judged against the row's own
// website and the free-mail list set (none until set).
// A row's finds are typed values: the addresses a row came with are read once into finds (its
// cell still shows as it came), a crawl's finds carry their kind, page and labels.
TEST(EmailGrid, KeepsEachRowsFindsAsTypedValues) {
    TEmailGrid grid;
    grid.SetFreemailList(TFreemailList::Parse("mail.test\n"));
    grid.AddRow(u"1", u"Acme", u"acme.test", u" a@acme.test , ,joe@mail.test ");
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u" a@acme.test , ,joe@mail.test ");
    std::vector<RFind> finds = grid.RowFinds(1);
    ASSERT_EQ(finds.size(), 2U);
    EXPECT_EQ(finds[0].Kind, TFindKind::Email);
    EXPECT_EQ(finds[0].Value, u"a@acme.test ");
    EXPECT_TRUE(finds[0].Labels.SameDomain);
    EXPECT_TRUE(finds[1].Labels.Freemail);
    EXPECT_EQ(finds[1].Page, u"");

    // The crawl's finds take the place of the handed ones, so the row again has two finds and not
    // four.
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RHarvestAddress{1, u"info@acme.test", u"http://acme.test/c"});
    grid.Apply(RHarvestAddress{1, u"INFO@acme.test", u"http://acme.test/d"});
    finds = grid.RowFinds(1);
    // Two spellings of one address remain two finds, each with its own text, although they share
    // the page.
    ASSERT_EQ(finds.size(), 2U);
    EXPECT_EQ(finds[0].Value, u"info@acme.test");
    EXPECT_TRUE(finds[0].Labels.Role);
    // The same address seen again keeps the page it was first found on.
    EXPECT_EQ(finds[1].Page, u"http://acme.test/c");
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"info@acme.test,INFO@acme.test");
    EXPECT_THAT(grid.RowFinds(2), IsEmpty());
}

TEST(EmailGrid, KeepsADirectorysFindsBesideWhatTheCrawlFinds) {
    TEmailGrid grid;
    grid.AddRow(u"1", u"Acme", u"acme.test", u"info@acme.test");
    const std::vector<RFind> directory = {
        {.Kind = TFindKind::Phone,
         .Value = u"+49 30 1",
         .Page = u"directory: OpenStreetMap",
         .Labels = {}},
        {.Kind = TFindKind::Email,
         .Value = u"info@acme.test",
         .Page = u"directory: OpenStreetMap",
         .Labels = {}},
    };
    // The directory repeats the address the row came with. It must not become a second find, so
    // the existing one takes on the directory's page and the address count stays at 1. The phone
    // number is listed after the address, although the directory gave it first.
    grid.AddDirectoryFinds(1, directory);
    grid.AddDirectoryFinds(2, directory);  // no such row: nothing happens
    // Reads the row anew on each call, so the same helper shows the finds before and after the
    // crawl.
    const auto pages = [&] {
        std::vector<std::pair<std::u16string, std::u16string>> found;
        for (const RFind& find : grid.RowFinds(1)) {
            found.emplace_back(find.Value, find.Page);
        }
        return found;
    };
    using TFound = std::vector<std::pair<std::u16string, std::u16string>>;
    // The address the row came with is the directory's: it takes the directory's page.
    EXPECT_EQ(pages(), (TFound{{u"info@acme.test", u"directory: OpenStreetMap"},
                               {u"+49 30 1", u"directory: OpenStreetMap"}}));
    EXPECT_EQ(grid.SearchEmailCount(), 1);

    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RHarvestAddress{1, u"sales@acme.test", u"http://acme.test/c"});
    // The crawl's first address replaces the cell; the directory's finds stay beside it.
    EXPECT_EQ(pages(), (TFound{{u"sales@acme.test", u"http://acme.test/c"},
                               {u"+49 30 1", u"directory: OpenStreetMap"},
                               {u"info@acme.test", u"directory: OpenStreetMap"}}));
    // The cell and its count are the crawl's.
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"sales@acme.test");
    EXPECT_EQ(grid.SearchEmailCount(), 1);
    // RowAddresses follows the cell: the directory's address is still among the finds but not
    // among the row's addresses.
    EXPECT_EQ(grid.RowAddresses(1).size(), 1U);
}

// Each find opens through a link of its kind; a value that makes none gives none.
TEST(FindLink, GivesEachKindTheLinkOfItsProgram) {
    // Blanks around an address are trimmed, and a telephone link drops the spaces within the
    // number but keeps the plus. The WhatsApp link wants digits alone: +8613812345678 gives
    // wa.me/8613812345678, and "none" has no digits, so it gives no link. A profile must already
    // start with http or https in any letter case and is passed on unchanged; anything else gives
    // an empty link.
    const struct {
        TFindKind Kind;
        std::u16string_view Value;
        std::u16string_view Link;
    } cases[] = {
        {TFindKind::Email, u" info@acme.test ", u"mailto:info@acme.test"},
        {TFindKind::Email, u"  ", u""},
        {TFindKind::Phone, u"+49 30 1234567", u"tel:+49301234567"},
        {TFindKind::Fax, u"+493012345", u"tel:+493012345"},
        {TFindKind::WhatsApp, u"+8613812345678", u"https://wa.me/8613812345678"},
        {TFindKind::WhatsApp, u"none", u""},
        {TFindKind::LinkedIn, u"https://www.linkedin.com/company/acme",
         u"https://www.linkedin.com/company/acme"},
        {TFindKind::X, u"HTTPS://x.com/acme", u"HTTPS://x.com/acme"},
        {TFindKind::YouTube, u"javascript:alert(1)", u""},
        {TFindKind::Facebook, u"www.facebook.com/acme", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindLink(c.Kind, c.Value), c.Link) << TextToUtf8(c.Value);
    }
}

// The address view's table: every find with its kind and page, an address with its labels,
// the others without; by kind, not made distinct.
TEST(EmailGrid, TablesEveryFindForTheAddressView) {
    TEmailGrid grid;
    grid.SetFreemailList(TFreemailList::Parse("mail.test\n"));
    grid.AddRow(u"1", u"Acme", u"acme.test");
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    grid.Apply(RHarvestAddress{1, u"+4930123", u"http://acme.test/c", TFindKind::Phone});
    grid.Apply(RHarvestAddress{1, u"info@acme.test", u"http://acme.test/", TFindKind::Email});
    grid.Apply(RHarvestAddress{1, u"INFO@acme.test", u"http://acme.test/c", TFindKind::Email});
    grid.Apply(RowState(1, THarvestRowState::Finished));
    const TExportTable table = grid.PerFindTable();
    using TRowCells = std::vector<std::u16string>;
    EXPECT_THAT(table.Rows,
                ElementsAre(TRowCells{u"Acme", u"acme.test", u"email", u"info@acme.test",
                                      u"http://acme.test/", u"yes", u"no", u"yes", u"done"},
                            TRowCells{u"Acme", u"acme.test", u"email", u"INFO@acme.test",
                                      u"http://acme.test/", u"yes", u"no", u"yes", u"done"},
                            TRowCells{u"Acme", u"acme.test", u"phone", u"+4930123",
                                      u"http://acme.test/c", u"", u"", u"", u"done"}));
    // The value column is called EMail for all kinds, so a phone number stands in it too; the Kind
    // column tells them apart. The address filter tested further down works on a table with the
    // same EMail field.
    EXPECT_EQ(table.ExportFieldIndex(u"Kind"), 2U);
    EXPECT_EQ(table.ExportFieldIndex(u"EMail"), 3U);
}

// Finds of the other kinds go to a column each, never to the addresses' cell, list, count or
// exports; the do-not-contact list is for addresses alone. A crawl's first find of a kind
// replaces what the row held of that kind only.
TEST(EmailGrid, KeepsEachKindOfFindInAColumnOfItsOwn) {
    TEmailGrid grid;
    grid.AddRow(u"1", u"Acme", u"acme.test", u"handed@acme.test");
    grid.AddRow(u"2", u"Beta", u"beta.test");
    // The row came with an address on the listed domain. Setting the list does not touch it, so it
    // stays in the cell and in the count until DropListedEmails is called or a crawl's address
    // replaces it.
    grid.SetDoNotContact(TDoNotContactList::Parse("acme.test\n"));
    // The page is the same for all finds here, so the cases differ in row, kind and value alone.
    // Outside the grid, Apply returns 0 instead of the row number.
    const auto find = [](int32_t Row, TFindKind Kind, const char16_t* Value) {
        return RHarvestAddress{
            .Row = Row, .Address = Value, .Page = u"http://acme.test/c", .Kind = Kind};
    };
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    EXPECT_EQ(grid.Apply(find(1, TFindKind::Phone, u"+49301234567")), 1);
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"handed@acme.test")
        << "a number leaves the addresses the row came with";
    grid.Apply(find(1, TFindKind::Phone, u"+49301234568"));
    grid.Apply(find(1, TFindKind::Fax, u"+49301234569"));
    grid.Apply(find(1, TFindKind::LinkedIn, u"https://www.linkedin.com/company/acme"));
    // A profile on the listed domain is no address: it stays.
    grid.Apply(find(1, TFindKind::X, u"https://x.com/acme.test"));
    grid.Apply(find(1, TFindKind::Email, u"boss@acme.test"));
    EXPECT_EQ(grid.Apply(find(3, TFindKind::Phone, u"+1")), 0) << "outside the grid";

    // Every network's profiles share a column, in the order found.
    const std::pair<TFindKind, std::u16string_view> cells[] = {
        {TFindKind::Email, u"handed@acme.test"},
        {TFindKind::Phone, u"+49301234567,+49301234568"},
        {TFindKind::Fax, u"+49301234569"},
        {TFindKind::WhatsApp, u""},
        {TFindKind::LinkedIn, u"https://www.linkedin.com/company/acme,https://x.com/acme.test"},
        {TFindKind::YouTube, u"https://www.linkedin.com/company/acme,https://x.com/acme.test"},
    };
    for (const auto& [kind, cell] : cells) {
        EXPECT_EQ(grid.Cell(TEmailGrid::KindCol(kind), 1), cell) << FindKindName(kind);
    }
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"handed@acme.test")
        << "the crawl's only address was dropped";
    EXPECT_EQ(grid.DroppedEmailCount(), 1);
    EXPECT_EQ(grid.SearchEmailCount(), 1);
    EXPECT_EQ(grid.FindCount(TFindKind::Phone), 2);
    EXPECT_EQ(grid.FindCount(TFindKind::X), 1);
    EXPECT_EQ(grid.FindCount(TFindKind::LinkedIn), 1);
    // FindCount keeps the networks apart, with one each for X and LinkedIn, while this text adds
    // them up to "2 profiles". Kinds with no finds are left out, one fax is in the singular, and
    // the leading comma lets the text follow another count.
    EXPECT_EQ(grid.OtherFindsText(), ", 2 phones, 1 fax, 2 profiles");
    EXPECT_EQ(grid.RowEmailCount(1), 1);
    EXPECT_THAT(grid.GetEmailList(), ElementsAre(u"handed@acme.test"));
    EXPECT_EQ(grid.Cell(TEmailGrid::KindCol(TFindKind::Phone), 2), u"");
    EXPECT_EQ(TEmailGrid::KindCol(TFindKind::YouTube), TEmailGrid::kColCount - 1);

    // A new crawl starts without the last one's numbers and profiles; the addresses stay
    // until its first address comes.
    grid.Apply(RowState(1, THarvestRowState::Finished));
    // Numbers and profiles go as soon as the crawl starts, and their counts with them. The
    // addresses stay for now, so the address count is still 1.
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    EXPECT_EQ(grid.Cell(TEmailGrid::kProfilesCol, 1), u"");
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"handed@acme.test");
    EXPECT_EQ(grid.FindCount(TFindKind::Fax), 0);
    EXPECT_EQ(grid.OtherFindsText(), "");
    EXPECT_EQ(grid.SearchEmailCount(), 1);
    grid.Apply(find(1, TFindKind::Phone, u"+49309999999"));
    grid.Apply(find(1, TFindKind::Email, u"info@beta.test"));
    EXPECT_EQ(grid.Cell(TEmailGrid::kPhonesCol, 1), u"+49309999999");
    EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, 1), u"info@beta.test");
    EXPECT_EQ(grid.FindCount(TFindKind::Phone), 1);
    EXPECT_EQ(grid.SearchEmailCount(), 1);
    grid.Apply(find(1, TFindKind::X, u"https://x.com/acme.test"));
    EXPECT_EQ(grid.DropListedEmails(), 0) << "a listed domain takes no number or profile";
    EXPECT_EQ(grid.FindCount(TFindKind::X), 1);

    // A row ended by a project comes back with every kind; a copy keeps them.
    TEmailGrid restored;
    const TEmailGrid::RAddressEntry addresses[] = {{u"a@acme.test", u"http://acme.test/", {}}};
    const RFind others[] = {
        {TFindKind::WhatsApp, u"+49301234567", u"http://acme.test/w", {}},
        {TFindKind::Email, u"ignored@acme.test", u"", {}},
    };
    restored.AddEndedRow(u"1", u"Acme", u"acme.test", addresses, u"done", u"", others);
    EXPECT_EQ(restored.Cell(TEmailGrid::KindCol(TFindKind::WhatsApp), 1), u"+49301234567");
    EXPECT_EQ(restored.Cell(TEmailGrid::kEMailsCol, 1), u"a@acme.test");
    EXPECT_EQ(restored.FindCount(TFindKind::WhatsApp), 1);
    EXPECT_EQ(restored.OtherFindsText(), ", 1 WhatsApp number");
    EXPECT_EQ(restored.SearchEmailCount(), 1);
    TEmailGrid copy;
    copy.AddRowFrom(restored, 1);
    EXPECT_EQ(copy.RowFinds(1), restored.RowFinds(1));
    EXPECT_EQ(copy.FindCount(TFindKind::WhatsApp), 1);
    // Clearing the rows must clear the counts by kind as well, or a refilled grid would start with
    // the old numbers.
    copy.Clear();
    EXPECT_EQ(copy.FindCount(TFindKind::WhatsApp), 0);
}

// The per-contact table: one row per distinct find of a row, every kind, by kind and each in
// the order found, with its page; the site table gains a field per kind; the screen's own file
// stays as it was.
TEST(EmailGrid, TablesEveryFindWithItsKindAndTheSitesWithAFieldPerKind) {
    TEmailGrid grid;
    // The two spellings are one contact but two addresses: the per-contact table has the first of
    // them, while the cell, the address list and the per-address table keep both.
    grid.AddRow(u"1", u" Acme ", u"acme.test", u"a@acme.test,A@acme.test");
    grid.AddRow(u"2", u"Beta", u"beta.test");
    grid.Apply(RowState(2, THarvestRowState::Extracting));
    // The YouTube link is applied between the two phone numbers. In the contact table it must come
    // after both, since the rows go by kind first and by the order found within a kind.
    for (const RHarvestAddress& event : {
             RHarvestAddress{2, u"info@beta.test", u"http://beta.test/", TFindKind::Email},
             RHarvestAddress{2, u"+33123456789", u"http://beta.test/contact", TFindKind::Phone},
             RHarvestAddress{2, u"https://www.youtube.com/@beta", u"http://beta.test/",
                             TFindKind::YouTube},
             RHarvestAddress{2, u"+33123456780", u"http://beta.test/contact", TFindKind::Phone},
         }) {
        grid.Apply(event);
    }
    grid.Apply(RowState(2, THarvestRowState::Finished));
    const TExportTable contacts = grid.PerContactTable();
    EXPECT_THAT(contacts.FieldNames,
                ElementsAre(u"CompanyName", u"Website", u"Kind", u"Value", u"Page"));
    using TRowCells = std::vector<std::u16string>;
    EXPECT_THAT(contacts.Rows,
                ElementsAre(TRowCells{u"Acme", u"acme.test", u"email", u"a@acme.test", u""},
                            TRowCells{u"Beta", u"beta.test", u"email", u"info@beta.test",
                                      u"http://beta.test/"},
                            TRowCells{u"Beta", u"beta.test", u"phone", u"+33123456789",
                                      u"http://beta.test/contact"},
                            TRowCells{u"Beta", u"beta.test", u"phone", u"+33123456780",
                                      u"http://beta.test/contact"},
                            TRowCells{u"Beta", u"beta.test", u"youtube",
                                      u"https://www.youtube.com/@beta", u"http://beta.test/"}))
        << "a value in another letter case is the same find; the kinds in their order";
    // The columns carry a short lower-case key besides the field name, such as "company" for
    // CompanyName. The keys and their order are checked here because they are separate from the
    // table's own names.
    std::vector<std::string> keys;
    for (const RExportColumn& column : TEmailGrid::PerContactColumns()) {
        keys.push_back(column.Key);
    }
    EXPECT_THAT(keys, ElementsAre("company", "website", "kind", "value", "page"));

    const TExportTable sites = grid.AllEmailTable();
    // Five fields come first and one per other kind follows, so index 5 is the first of those,
    // Phones, and the last is YouTube. Here the networks have a field each, unlike on the grid,
    // where they share a column. An ASSERT, as the lines below index the fields.
    ASSERT_EQ(sites.FieldNames.size(), 5U + TEmailGrid::OtherKindColumns().size());
    EXPECT_EQ(sites.FieldNames[5], u"Phones");
    EXPECT_EQ(sites.FieldNames.back(), u"YouTube");
    EXPECT_EQ(sites.Rows[1][5], u"+33123456789,+33123456780");
    EXPECT_EQ(sites.Rows[1].back(), u"https://www.youtube.com/@beta");
    EXPECT_EQ(sites.Rows[0][5], u"");
    // Each column the desktop's other formats write names a field of the table.
    for (const RExportColumn& column : TEmailGrid::AllEmailColumns()) {
        EXPECT_THAT(sites.FieldNames, ::testing::Contains(column.FieldName));
    }
    // The text has its three columns and nothing of the phones or the profile, although row 2 has
    // both.
    EXPECT_EQ(grid.AllEmailExportText(),
              u"标题\t网址\tEmail\r\nAcme\tacme.test\ta@acme.test,A@acme.test\r\n"
              u"Beta\tbeta.test\tinfo@beta.test\r\n");
    EXPECT_EQ(grid.EmailListBytes(), "a@acme.test\r\nA@acme.test\r\ninfo@beta.test\r\n");
    EXPECT_EQ(grid.PerAddressTable().Rows.size(), 3U) << "addresses only";
}

TEST(EmailGrid, TablesEveryAddressWithItsPageAndLabels) {
    TEmailGrid grid;
    grid.AddRow(u"c1", u" Acme ", u"http://www.acme.example/");
    grid.AddRow(u"c2", u"Empty", u"www.empty.example");
    grid.AddRow(u"c3", u"Beta", u"shop.beta.example", u"info@beta.example, x@gmail.com");
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    // These addresses test the edges of the labels. "information" merely begins like the role name
    // "info" and is no role, while a subdomain such as sales.acme.example still counts as the
    // site's own domain. gmail.com.evil.example starts with a free-mail domain but is a different
    // one, so that address is neither free-mail nor on the same domain.
    for (const RHarvestAddress& address :
         {RHarvestAddress{1, u"info@acme.example", u"http://www.acme.example/"},
          RHarvestAddress{1, u"jane@gmail.com", u"http://www.acme.example/team"},
          RHarvestAddress{1, u"information@sales.acme.example", u"http://www.acme.example/c"},
          RHarvestAddress{1, u"hr@gmail.com.evil.example", u"http://www.acme.example/c"}}) {
        grid.Apply(address);
    }
    grid.Apply(RowState(1, THarvestRowState::Finished));

    using Row = std::vector<std::u16string>;
    // Builds the table anew on each call, so a list set between two calls shows in the second. The
    // labels must follow the list in force when the table is made, not the one at the time of the
    // find.
    const auto rows = [&] {
        const TExportTable table = grid.PerAddressTable();
        EXPECT_THAT(table.FieldNames, ElementsAre(u"CompanyName", u"Website", u"EMail", u"Page",
                                                  u"Role", u"Freemail", u"SameDomain", u"State"));
        return table.Rows;
    };
    EXPECT_THAT(rows()[1][5], u"no") << "no address is free-mail without a list";

    grid.SetFreemailList(TFreemailList::Parse("gmail.com\n"));
    EXPECT_THAT(
        rows(),
        ElementsAre(Row{u"Acme", u"http://www.acme.example/", u"info@acme.example",
                        u"http://www.acme.example/", u"yes", u"no", u"yes", u"done"},
                    Row{u"Acme", u"http://www.acme.example/", u"jane@gmail.com",
                        u"http://www.acme.example/team", u"no", u"yes", u"no", u"done"},
                    Row{u"Acme", u"http://www.acme.example/", u"information@sales.acme.example",
                        u"http://www.acme.example/c", u"no", u"no", u"yes", u"done"},
                    Row{u"Acme", u"http://www.acme.example/", u"hr@gmail.com.evil.example",
                        u"http://www.acme.example/c", u"yes", u"no", u"no", u"done"},
                    Row{u"Beta", u"shop.beta.example", u"info@beta.example", u"", u"yes", u"no",
                        u"yes", u"stopped"},
                    Row{u"Beta", u"shop.beta.example", u"x@gmail.com", u"", u"no", u"yes", u"no",
                        u"stopped"}));

    std::vector<std::string> keys;
    for (const RExportColumn& column : TEmailGrid::PerAddressColumns()) {
        keys.push_back(column.Key);
    }
    EXPECT_THAT(keys, ElementsAre("company", "website", "email", "page", "role", "freemail",
                                  "same_domain", "state"));
}

TEST(EmailGrid, HandsEveryRowToTheHarvestInRowOrder) {
    TEmailGrid grid;
    // The address and the state text don't keep a row out: a row that came as 完成 is handed over
    // like the others, with the blanks around its website intact.
    grid.AddRow(u"c1", u"Acme", u" www.a.com ", u"x@a.com", u"完成");
    grid.AddRow(u"c2", u"", u"");
    const auto list = grid.GetCustomerList();
    ASSERT_EQ(list->size(), 2u);
    // Fields not set here must equal the record's defaults, so the comparison also catches a value
    // that should have stayed empty. Row is the number the harvest's events use to name the row.
    RCustomerRecord first;
    first.CustomerCode = u"c1";
    first.CustomerName = u"Acme";
    first.HomePage = u" www.a.com ";
    first.EMails = u"x@a.com";
    first.Row = 1;
    EXPECT_EQ((*list)[0], first);
    RCustomerRecord second;
    second.CustomerCode = u"c2";
    second.Row = 2;
    EXPECT_EQ((*list)[1], second);
}

TEST(EmailGrid, ListsTheAddressesOfEveryCellWithoutDeDuplication) {
    struct TCase {
        std::vector<std::u16string> Cells;
        std::vector<std::u16string> Expected;
    };
    const TCase cases[] = {
        {{u"a@x.com,b@y.com,"}, {u"a@x.com", u"b@y.com"}},
        {{u",c@z.com"}, {u"c@z.com"}},
        // A piece is written as it stands, blanks and all, unless it is blank.
        {{u" a@x.com , b@y.com "}, {u"a@x.com ", u" b@y.com"}},
        {{u" , ,e@v.com"}, {u"e@v.com"}},
        {{u"", u"   "}, {}},
        {{u"same@x.com", u"other@x.com,same@x.com"},
         {u"same@x.com", u"other@x.com", u"same@x.com"}},
    };
    for (const TCase& c : cases) {
        TEmailGrid grid;
        for (const std::u16string& cell : c.Cells) {
            // Rows without a code, name or website still give their addresses.
            grid.AddRow(u"", u"", u"", cell);
        }
        // The first cell labels the failure, so a case needs at least one cell.
        EXPECT_EQ(grid.GetEmailList(), c.Expected) << TextToUtf8(c.Cells.front());
    }
}

TEST(EmailGrid, ExportsAllRowsAsTabSeparatedUtf16) {
    TEmailGrid grid;
    // The four rows cover what a tab-separated line can't hold. The tab in the name becomes a
    // space, "A\r\nB" becomes "A B" with a single space, and the outer blanks and the stray \r
    // after the website are trimmed. The name of 130 characters is cut to 127, and empty fields
    // keep their tabs.
    grid.AddRow(u"1", u" Acme\tCo ", u" www.a.com ", u" a@x.com,b@x.com ");
    grid.AddRow(u"2", u"", u"www.b.com", u"");
    grid.AddRow(u"3", std::u16string(130, u'宁'), u"www.c.com", u"c@x.com");
    grid.AddRow(u"4", u"A\r\nB", u"www.d.com\r", u"d@x.com");
    const testing::TScratchDir dir;
    const fs::path file = dir.File("all.csv");
    // The stream is a temporary, so it is closed at the end of this statement and the older text
    // is on disk before the export opens the file.
    std::ofstream(file) << "an older, longer file that is replaced entirely";

    grid.ExportFileAllEmail(file);

    const std::u16string text =
        u"标题\t网址\tEmail\r\n"
        u"Acme Co\twww.a.com\ta@x.com,b@x.com\r\n"
        u"\twww.b.com\t\r\n" +
        std::u16string(127, u'宁') +
        u"\twww.c.com\tc@x.com\r\n"
        u"A B\twww.d.com\td@x.com\r\n";
    EXPECT_EQ(grid.AllEmailExportText(), text);
    const std::string bytes = testing::ReadFileBytes(file);
    // Comparing the whole file also shows that nothing of the older text is left behind the new
    // one.
    EXPECT_EQ(bytes, Utf16LeFile(text));
    // 标 is U+6807.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE\x07\x68", 4));
    // The length is given because the literal has zero bytes in it; without it the string would
    // end after "\r".
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
}

TEST(EmailGrid, TheGridExportKeepsFormulasFromTheWebAsTextTheAddressListAsItCame) {
    TEmailGrid grid;
    grid.AddRow(u"1", u"=HYPERLINK(\"http://127.0.0.1/\"&CHAR(65))", u"www.a.com", u"a@x.com");
    grid.AddRow(u"2", u"@SUM(1,1)", u"-2+3", u"+86 571 8888 0000");
    grid.AddRow(u"3", u"A\u2028B", u"www.c.com", u"-sales@x.com,=c@x.com");
    const testing::TScratchDir dir;
    const fs::path table = dir.File("all.csv");
    const fs::path list = dir.File("emails.txt");

    grid.ExportFileAllEmail(table);
    grid.ExportEmail(list);

    const std::u16string text =
        u"标题\t网址\tEmail\r\n"
        u"'=HYPERLINK(\"http://127.0.0.1/\"&CHAR(65))\twww.a.com\ta@x.com\r\n"
        u"'@SUM(1,1)\t'-2+3\t'+86 571 8888 0000\r\n"
        u"A B\twww.c.com\t'-sales@x.com,=c@x.com\r\n";
    EXPECT_EQ(grid.AllEmailExportText(), text);
    EXPECT_EQ(testing::ReadFileBytes(table), Utf16LeFile(text));
    EXPECT_EQ(testing::ReadFileBytes(list),
              "a@x.com\r\n+86 571 8888 0000\r\n-sales@x.com\r\n=c@x.com\r\n");
}

TEST(EmailGrid, ExportsTheAddressListOneALineInTheLocalesCharacterSet) {
    // The tests run in the C locale, whose character set the exports take as UTF-8.
    TEmailGrid grid;
    grid.AddRow(u"1", u"Acme", u"www.a.com", u"a@x.com,b@x.com,");
    grid.AddRow(u"2", u"Beta", u"www.b.com", u"");
    // The leading comma makes an empty piece, which must not turn into an empty line; the same
    // goes for the trailing comma in row 1 and the empty cell in row 2.
    grid.AddRow(u"3", u"Gamma", u"www.c.com", u",张三@例子.公司");
    const testing::TScratchDir dir;
    const fs::path file = dir.File("emails.txt");

    grid.ExportEmail(file);

    // The non-ASCII address is spelled as its UTF-8 bytes, 张 being E5 BC A0. The list starts
    // directly with the first address: unlike the table export it has no mark in front.
    const std::string expected =
        "a@x.com\r\nb@x.com\r\n\xE5\xBC\xA0\xE4\xB8\x89@"
        "\xE4\xBE\x8B\xE5\xAD\x90.\xE5\x85\xAC\xE5\x8F\xB8\r\n";
    EXPECT_EQ(grid.EmailListBytes(), expected);
    EXPECT_EQ(testing::ReadFileBytes(file), expected);
}

TEST(EmailGrid, AnEmptyGridExportsTheHeaderAlone) {
    // The grid is const, so this also shows that making the exports does not change it. The table
    // still has its header line, while the address list has no header and comes out as no bytes at
    // all.
    const TEmailGrid grid;
    EXPECT_EQ(grid.AllEmailExportText(), u"标题\t网址\tEmail\r\n");
    EXPECT_THAT(grid.GetEmailList(), IsEmpty());
    EXPECT_EQ(grid.EmailListBytes(), "");
}

TEST(EmailGrid, AFileThatCannotBeWrittenIsReported) {
    const TEmailGrid grid;
    // The folder does not exist, so the file can't be opened. Both exports must raise the same
    // error type, which lets a caller handle them alike.
    EXPECT_THROW(grid.ExportFileAllEmail("/nonexistent-dir/x.csv"), EExportError);
    EXPECT_THROW(grid.ExportEmail("/nonexistent-dir/x.txt"), EExportError);
}

}  // namespace
}  // namespace mercaro

namespace mercaro {
namespace {

// Filled by hand with the field names of the grid's per-address table, so the filter is tested
// without a grid behind it. The rows are known below by their index, 0 to 3.
TExportTable AddressTable() {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    table.Rows = {
        {u"Acme", u"www.acme.example", u"info@acme.example", u"http://www.acme.example/", u"yes",
         u"no", u"yes", u"done"},
        {u"Acme", u"www.acme.example", u"anna.berg@gmail.com", u"http://www.acme.example/team",
         u"no", u"yes", u"no", u"done"},
        {u"Beta", u"www.beta.example", u"j.smith@beta.example", u"", u"no", u"no", u"yes", u"done"},
        // A number: no labels.
        {u"Beta", u"www.beta.example", u"+4930123", u"", u"", u"", u"", u"done"},
    };
    return table;
}

// The address view's rows: a text anywhere in the row, letter case ignored, and each label
// as asked (a find without labels passes none asked); every filter at once.
TEST(AddressFilter, PassesTheRowsTextAndLabelsAskFor) {
    const TExportTable table = AddressTable();
    using L = TLabelFilter;
    // Rows holds the indexes expected to pass, in table order.
    struct TCase {
        const char* Name;
        const char16_t* Text;
        L Role;
        L Freemail;
        L SameDomain;
        std::vector<size_t> Rows;
    };
    // Empty labels are neither yes nor no: "no free mail" passes rows 0 and 2 but not the phone
    // number in row 3. The text is trimmed and compared without regard to case, so "  /TEAM "
    // finds the page ending in /team. "acme" matches rows 0 and 1, and asking for no role account
    // leaves row 1. Row 0 is the one role account and is on its own domain, so asking for another
    // domain as well leaves nothing.
    const TCase cases[] = {
        {"nothing asked", u"", L::Any, L::Any, L::Any, {0, 1, 2, 3}},
        {"a number's digits", u"+4930", L::Any, L::Any, L::Any, {3}},
        {"role accounts", u"", L::Yes, L::Any, L::Any, {0}},
        {"no free mail", u"", L::Any, L::No, L::Any, {0, 2}},
        {"other domain", u"", L::Any, L::Any, L::No, {1}},
        {"text in the page column, any case", u"  /TEAM ", L::Any, L::Any, L::Any, {1}},
        {"text and label together", u"acme", L::No, L::Any, L::Any, {1}},
        {"nothing matches", u"zeta", L::Any, L::Any, L::Any, {}},
        {"labels that contradict", u"", L::Yes, L::Any, L::No, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<size_t> passed;
        // Runs one index past the last row. Row 4 does not exist and must be refused even when the
        // filter asks for nothing, or the first case would list it.
        for (size_t row = 0; row < table.ExportRowCount() + 1; ++row) {
            RAddressFilter filter;
            filter.Text = c.Text;
            filter.Role = c.Role;
            filter.Freemail = c.Freemail;
            filter.SameDomain = c.SameDomain;
            if (AddressRowPasses(table, row, filter)) {
                passed.push_back(row);
            }
        }
        EXPECT_EQ(passed, c.Rows);
    }
}

}  // namespace
}  // namespace mercaro
