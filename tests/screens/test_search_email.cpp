// The e-mail search screen: loading a hand-over, a harvest of local test sites seen in the
// grid, counts and panes, stop, pause and resume, the deletes and Clear with their questions,
// the exports byte for byte, and quitting while a harvest runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "screens/frm_SearchEmail.h"
#include "screens/ut_EmailGridModel.h"
#include "screens/ut_HandOver.h"
#include "screens/ut_ScreenCommands.h"
#include "search/ut_SearchResultRows.h"
#include "shell/frm_Main.h"
#include "shell/ut_QtText.h"
#include "tests/harvest/address_forms_site.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/export_readers.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::GuiTest;
using testing::ReadFileBytes;
using testing::TTestPage;
using testing::TTestWeb;

// One hand-over row as the grid reads it: code, state, title, site, page, e-mail, remark.
using TCells = std::array<const char16_t*, 7>;

// Each cell array becomes one row by position; the contact name is the same for every row, and
// fields without a cell, such as Finds, keep their defaults until a test fills them in. The cells
// are bare pointers, so a site passed as c_str() needs its string alive for the whole call.
THandOverRows HandOver(const std::vector<TCells>& Rows) {
    THandOverRows rows;
    for (const TCells& cells : Rows) {
        RHandOverRow& row = rows.emplace_back();
        row.CustomerCode = cells[0];
        row.State = cells[1];
        row.CompanyName = cells[2];
        row.Website = cells[3];
        row.CurUrl = cells[4];
        row.EMail = cells[5];
        row.Remark = cells[6];
        row.ContactName = u"联系人";
    }
    return rows;
}

// Little-endian UTF-16 with the mark, written out here byte by byte.
std::string Utf16LeFile(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        // The low byte goes first: 甲 is U+7532 and is written as 32 75, a tab as 09 00. A
        // character beyond the 16-bit range arrives as two surrogate units, which are written one
        // after the other in the same way.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

// Fixture for a screen of its own per test, wired to a local test web. Tests queue dialog answers,
// trigger the screen's actions, let events run until a condition holds, and then read the grid,
// the panes and the boxes collected so far. Grid rows count from 1 because row 0 is the title row,
// while rows of the Qt model behind the view count from 0.
class SearchEmailTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        screen_ = std::make_unique<TfrmSearchEmail>();
        screen_->Resolver = web_.Resolver();
        // TheNumericFieldsAreBounded expects to read 10 from this same box, so a different value
        // here would also change what that test sees.
        screen_->ETimeOut->setValue(10);
        screen_->show();
    }
    void TearDown() override {
        // The screen goes first, while the base fixture is still set up and web_ still exists,
        // because a test may end with a harvest that was using the test web's resolver and pages.
        screen_.reset();
        GuiTest::TearDown();
    }

    std::u16string Cell(int32_t Col, int32_t Row) const { return screen_->Grid().Cell(Col, Row); }
    std::vector<std::u16string> Column(int32_t Col) const {
        std::vector<std::u16string> cells;
        // Starts at 1 to leave out the title row and includes DataRowCount() itself, since data
        // rows are numbered 1 to that count.
        for (int32_t row = 1; row <= screen_->Grid().DataRowCount(); ++row) {
            cells.push_back(Cell(Col, row));
        }
        return cells;
    }
    // Every message box since the start of the test, in order.
    const std::vector<std::u16string>& Boxes() {
        // Taking the texts empties the source, so they are gathered in boxes_ to give the history
        // of the test. Callers pass Boxes().begin() and Boxes().end() to one std::count; this
        // relies on no box being shown between the two calls, because a push_back could move the
        // vector and invalidate the iterator taken first.
        for (std::u16string& text : TakeMsgBoxTexts()) {
            boxes_.push_back(std::move(text));
        }
        return boxes_;
    }
    // Looks at the whole history, so it returns true at once when the text was already shown
    // earlier in the test. A test that runs a second harvest therefore waits for a higher count of
    // the same text instead of calling this again.
    bool WaitForBox(std::u16string_view Text) {
        return ProcessEventsUntil(
            [&] { return std::count(Boxes().begin(), Boxes().end(), Text) > 0; });
    }
    std::u16string Pane(const QLabel* Label) const { return FromQString(Label->text()); }

    // Sites www.<name>.test on addresses of their own.
    std::u16string Site(const std::string& Name, const std::string& Ip) {
        // The host built here is the one to give to AddPage, while the returned home page address
        // goes into the hand-over row. Callers keep it in a local string because HandOver takes a
        // pointer to its characters.
        web_.AddName("www." + Name + ".test", Ip);
        return web_.HomePage16("www." + Name + ".test");
    }

    TTestWeb web_;
    std::unique_ptr<TfrmSearchEmail> screen_;
    std::vector<std::u16string> boxes_;
};

TEST_F(SearchEmailTest, LoadsAHandOverIntoTheGrid) {
    EXPECT_EQ(screen_->windowTitle(), QStringLiteral("搜索邮件"));
    // The last argument says whether the grid is emptied first: true replaces the rows, false
    // appends. An empty state comes out as 待处理, whereas a state that was handed over, here 完成,
    // stays as it is.
    screen_->LoadFromFile_DataSet(
        HandOver({{u"C1", u"", u"甲公司", u"www.a.test", u"", u"", u"描述一"},
                  {u"C2", u"完成", u"乙公司", u"www.b.test", u"p", u"x@b.com", u""}}),
        true);
    EXPECT_EQ(screen_->Grid().RowCount(), 3) << "title row and two data rows";
    EXPECT_THAT(Column(0), ElementsAre(u"C1", u"C2"));
    EXPECT_THAT(Column(1), ElementsAre(u"待处理", u"完成"));
    EXPECT_THAT(Column(2), ElementsAre(u"甲公司", u"乙公司"));
    EXPECT_THAT(Column(3), ElementsAre(u"www.a.test", u"www.b.test"));
    EXPECT_THAT(Column(4), ElementsAre(u"", u"p"));
    EXPECT_THAT(Column(5), ElementsAre(u"", u"x@b.com"));
    EXPECT_THAT(Column(6), ElementsAre(u"描述一", u""));
    EXPECT_FALSE(screen_->StatusProgress->isVisible());
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("1")) << "the rows' addresses";

    screen_->LoadFromFile_DataSet(HandOver({{u"C3", u"", u"丙", u"c", u"", u"", u""}}), false);
    EXPECT_THAT(Column(0), ElementsAre(u"C1", u"C2", u"C3")) << "appended";
    // A directory's finds reach the grid's row beside its cells.
    THandOverRows withFinds = HandOver({{u"C5", u"", u"戊", u"www.e.test", u"", u"", u""}});
    const RFind phone{.Kind = TFindKind::Phone,
                      .Value = u"+49 1",
                      .Page = u"directory: OpenStreetMap",
                      .Labels = {}};
    // HandOver fills in no finds, so they are set on the row before loading. The grid then holds
    // C1, C2, C3 and C5, which makes C5 data row 4; row 3 is checked as well to show that the
    // finds did not land on a neighbour.
    withFinds[0].Finds = {phone};
    screen_->LoadFromFile_DataSet(withFinds, false);
    ASSERT_EQ(screen_->Grid().RowFinds(4).size(), 1U);
    EXPECT_EQ(screen_->Grid().RowFinds(4)[0].Page, phone.Page);
    EXPECT_EQ(screen_->Grid().RowFinds(4)[0].Kind, TFindKind::Phone);
    EXPECT_TRUE(screen_->Grid().RowFinds(3).empty());
    screen_->LoadFromFile_DataSet(HandOver({{u"C4", u"", u"丁", u"d", u"", u"", u""}}), true);
    EXPECT_THAT(Column(0), ElementsAre(u"C4")) << "loaded afresh";
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("0"));
    EXPECT_TRUE(Boxes().empty());
}

// "导入网址…" reads a file of sites as `mercaro harvest` reads its input and adds the rows
// as a hand-over adds them: a header found by its captions, "company<TAB>site" lines, a
// second spelling of one site merged. A workbook is refused with a sentence, a cancelled
// dialog or a file without sites adds nothing.
TEST_F(SearchEmailTest, ImportSitesReadsWhatTheHarvestCommandReads) {
    const fs::path dir = ProgramDir();
    const fs::path list = dir / "sites.txt";
    std::ofstream(list, std::ios::binary) << "company\twebsite\n"
                                             "甲公司\twww.a.test\n"
                                             "\n"
                                             "乙公司\thttp://WWW.B.test/\n"
                                             "又是乙\twww.b.test\n";
    const fs::path workbook = dir / "sites.xlsx";
    // The length is passed explicitly because the literal contains zero bytes, at which a plain C
    // string would end.
    std::ofstream(workbook, std::ios::binary) << std::string("PK\x03\x04\x14\0\0\0", 8);
    const fs::path blank = dir / "blank.txt";
    std::ofstream(blank, std::ios::binary) << "\n\n";
    screen_->LoadFromFile_DataSet(
        HandOver({{u"C1", u"完成", u"旧", u"www.old.test", u"", u"", u""}}), true);
    ASSERT_TRUE(screen_->GridCustomer->actions().contains(screen_->atnImportSites));

    // An empty optional plays the user cancelling the file dialog. The row loaded above must
    // survive it, just as it must survive the later appending import.
    Settings().QueueOpenFileName(std::nullopt);
    screen_->atnImportSites->trigger();
    EXPECT_EQ(screen_->Grid().DataRowCount(), 1) << "cancelled";

    Settings().QueueOpenFileName(list);
    screen_->atnImportSites->trigger();
    EXPECT_THAT(Column(2), ElementsAre(u"旧", u"甲公司", u"乙公司")) << "appended, merged";
    // Of two spellings of one site the first in the file is kept, unchanged in case and with its
    // scheme.
    EXPECT_THAT(Column(3), ElementsAre(u"www.old.test", u"www.a.test", u"http://WWW.B.test/"));
    EXPECT_THAT(Column(1), ElementsAre(u"完成", u"待处理", u"待处理"));
    EXPECT_THAT(Column(0), ElementsAre(u"C1", u"2", u"4")) << "the lines of the file";
    EXPECT_TRUE(Boxes().empty());

    for (const fs::path& refused : {workbook, blank}) {
        SCOPED_TRACE(refused.string());
        // Empties the history so that Boxes()[0] is the message for the current file. Both files
        // leave the three rows alone and produce one box naming the file, but the sentence that
        // this is no list of sites belongs to the workbook; the comparison with refused checks
        // both directions.
        boxes_.clear();
        Settings().QueueOpenFileName(refused);
        screen_->atnImportSites->trigger();
        EXPECT_EQ(screen_->Grid().DataRowCount(), 3);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_NE(Boxes()[0].find(Utf8ToText(refused.filename().string())), std::u16string::npos)
            << TextToUtf8(Boxes()[0]);
        EXPECT_EQ(Boxes()[0].find(u"不是网址列表") != std::u16string::npos, refused == workbook)
            << TextToUtf8(Boxes()[0]);
    }
    // Four dialogs in all: the cancelled one, the list, the workbook and the blank file.
    EXPECT_EQ(Settings().TakeOpenDialogCalls().size(), 4u);
}

TEST_F(SearchEmailTest, ALargeHandOverIsCountedRowByRow) {
    // All 1200 rows have the same code, title and site, and all of them are expected in the grid:
    // loading a hand-over does not merge equal sites as the import of a file does.
    std::vector<TCells> rows(1200, TCells{u"C", u"", u"t", u"s", u"", u"", u""});
    int maximum = 0;
    int last = 0;
    // Connected before the load because the bar's course is over once the load returns. The
    // largest maximum and value seen are recorded, so the check does not depend on what the bar
    // holds afterwards.
    QObject::connect(screen_->StatusProgress, &QProgressBar::valueChanged, screen_.get(),
                     [&](int v) {
                         maximum = std::max(maximum, screen_->StatusProgress->maximum());
                         last = std::max(last, v);
                     });
    screen_->LoadFromFile_DataSet(HandOver(rows), true);
    EXPECT_EQ(screen_->Grid().DataRowCount(), 1200);
    EXPECT_EQ(maximum, 1200);
    EXPECT_EQ(last, 1200);
    EXPECT_EQ(screen_->GridCustomer->model()->rowCount(), 1200);
}

// A harvest of three rows: two sites answer with addresses, one cannot be resolved.
TEST_F(SearchEmailTest, AHarvestOfLocalSitesFillsTheGridAndTheCounts) {
    const std::u16string a = Site("a", "127.0.1.1");
    const std::u16string b = Site("b", "127.0.1.2");
    // The second address of this site is only on the linked page, so finding it shows that the
    // crawl follows links at the screen's default depth of 1.
    web_.AddPage("www.a.test", "/", "info@a-corp.com <a href=\"contact.html\">c</a>");
    web_.AddPage("www.a.test", "/contact.html", "sales@a-corp.com");
    web_.AddPage("www.b.test", "/", "hello@b-corp.com");
    screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", a.c_str(), u"", u"", u""},
                                            {u"2", u"", u"乙", b.c_str(), u"", u"", u""},
                                            {u"3", u"", u"丙", u"www.gone.test", u"", u"", u""}}),
                                  true);
    // The trigger returns with the harvest still running, so the running state can be checked
    // before any events are processed. The results arrive later, while WaitForBox lets events run.
    screen_->atnStart->trigger();
    EXPECT_TRUE(screen_->IsSearching());
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("正在搜索数据"));
    EXPECT_TRUE(screen_->StatusProgress->isVisible());

    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_FALSE(screen_->IsSearching());
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("空闲"));
    EXPECT_FALSE(screen_->StatusProgress->isVisible());
    // These are the texts stored in the grid's cells. What the view displays for a failed row is
    // more detailed, with the reason in brackets, and is read through the model in the progress
    // bar test.
    EXPECT_THAT(Column(1), ElementsAre(u"完成", u"完成", u"处理失败"));
    EXPECT_EQ(Cell(5, 1), u"info@a-corp.com,sales@a-corp.com");
    EXPECT_EQ(Cell(5, 2), u"hello@b-corp.com");
    EXPECT_EQ(Cell(5, 3), u"");
    // Two addresses from the first site and one from the second make 3. The customer pane counts
    // sites started, so the site that cannot be resolved is part of its 3/3.
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("3"));
    EXPECT_EQ(Pane(screen_->StatuSearchEmailCount), u"本次搜索邮件数量：3");
    EXPECT_EQ(Pane(screen_->StatuSearchCustomerCount), u"已开始 3/3");
    EXPECT_EQ(screen_->GetEmailList(),
              (TStringList{u"info@a-corp.com", u"sales@a-corp.com", u"hello@b-corp.com"}));
    EXPECT_THAT(Boxes(), ElementsAre(u"搜索完毕！"));

    // Starting again crawls every row again, finished ones included.
    const size_t requests = web_.Requests().size();
    screen_->atnStart->trigger();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") == 2; }));
    EXPECT_GT(web_.Requests().size(), requests);
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("3"));
}

// The soft limit of open files lowered for a test and put back after it.
class TLoweredFileLimit {
public:
    explicit TLoweredFileLimit(rlim_t Soft) {
        // The current limits are read first and copied, so that only the soft value changes and
        // the hard one is passed back as it was. Because the hard limit is never lowered, the
        // destructor can raise the soft one again without special rights. The limit belongs to the
        // whole process, not just to the test's objects.
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = Soft;
        lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~TLoweredFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    // Not copyable, since a second object would restore the limit too, possibly while the first is
    // still meant to hold it down.
    TLoweredFileLimit(const TLoweredFileLimit&) = delete;
    TLoweredFileLimit& operator=(const TLoweredFileLimit&) = delete;
    [[nodiscard]] bool Lowered() const { return lowered_; }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

// A thread count the limit of open files cannot serve is said once, on the first start; the
// harvest runs all the same, and a count that fits says nothing.
TEST_F(SearchEmailTest, AThreadCountBeyondTheFileLimitIsSaidOnce) {
    const std::u16string a = Site("a", "127.0.1.1");
    web_.AddPage("www.a.test", "/", "info@a-corp.com");
    screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", a.c_str(), u"", u"", u""}}), true);
    // A local object, so the limit is put back on every way out of the test, including a failed
    // ASSERT.
    const TLoweredFileLimit limit(300);
    ASSERT_TRUE(limit.Lowered());
    // Counts over the whole history of boxes, so a warning repeated on a later start would show up
    // as 2. The prefix contains both numbers, 300 for the limit and 100 for the threads.
    const auto warnings = [&] {
        return std::count_if(Boxes().begin(), Boxes().end(), [](const std::u16string& box) {
            return box.starts_with(u"the limit of open files is 300, and 100 threads may need");
        });
    };

    screen_->EThreads->setValue(10);  // 256 + 4 each: fits in 300
    screen_->atnStart->trigger();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_EQ(warnings(), 0);

    // The harvest with 10 threads has already reported its end once, so after start 1 the total is
    // 2 and after start 2 it is 3. By the same arithmetic as above, 100 threads need 256 + 400 =
    // 656 files, well over 300, yet the warning count stays at 1 through both starts.
    for (int start = 1; start <= 2; ++start) {
        screen_->EThreads->setValue(100);
        screen_->atnStart->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") == start + 1;
        }));
        EXPECT_EQ(warnings(), 1) << "start " << start;
    }
    EXPECT_EQ(Cell(5, 1), u"info@a-corp.com");
}

// The do-not-contact list in the data folder holds for a harvest; the grid's menu adds the
// current row's addresses to it and takes them out of the grid.
TEST_F(SearchEmailTest, TheDoNotContactListHoldsAndGrowsFromTheGrid) {
    const std::u16string a = Site("a", "127.0.1.1");
    const std::u16string b = Site("b", "127.0.1.2");
    web_.AddPage("www.a.test", "/", "info@a-corp.com sales@a-corp.com");
    web_.AddPage("www.b.test", "/", "hello@b-corp.com");
    const std::filesystem::path list = Settings().Paths().DataFolder / "DoNotContact.txt";
    // Written before the start so that the harvest finds the list in place. One of the three
    // addresses on the two sites is on it, which gives 2 found and 1 skipped in the pane.
    testing::WriteFileBytes(list, "sales@a-corp.com\n");
    screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", a.c_str(), u"", u"", u""},
                                            {u"2", u"", u"乙", b.c_str(), u"", u"", u""}}),
                                  true);
    screen_->atnStart->trigger();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_EQ(Cell(5, 1), u"info@a-corp.com");
    EXPECT_EQ(Pane(screen_->StatuSearchEmailCount), u"本次搜索邮件数量：2（略过禁止联系 1）");

    // SelectCell takes the column first and then the row, so this is the second data row, the one
    // with hello@b-corp.com. Adding it to the list appends a line to the file and keeps the
    // existing one, and the pane moves from 2 found and 1 skipped to 1 and 2.
    screen_->SelectCell(2, 2);
    screen_->atnDoNotContact->trigger();
    EXPECT_EQ(Cell(5, 2), u"");
    EXPECT_EQ(testing::ReadFileBytes(list), "sales@a-corp.com\nhello@b-corp.com\n");
    EXPECT_EQ(Pane(screen_->StatuSearchEmailCount), u"本次搜索邮件数量：1（略过禁止联系 2）");
    EXPECT_EQ(screen_->GetEmailList(), (TStringList{u"info@a-corp.com"}));
    // A row without an address says so and changes nothing.
    screen_->atnDoNotContact->trigger();
    EXPECT_THAT(Boxes(), ElementsAre(u"搜索完毕！", u"当前数据没有Email"));
}

// The settings file's "[Harvest] PatternOnly" chooses between the address forms (the
// default) and the pattern alone.
TEST_F(SearchEmailTest, TheSettingsFileCanKeepTheHarvestToThePattern) {
    const std::u16string site = Site("forms", "127.0.1.3");
    testing::AddAddressFormsSite(web_, "www.forms.test");
    struct TCase {
        const char16_t* Setting;  // nullptr: not in the file
        TStringList Expected;
    };
    // The case without a setting has to come first: a written setting stays in the file for the
    // following cases, and nothing here removes it. The last case shows that "0" brings back the
    // default behaviour. One screen serves all three, so each start must take the setting as it
    // stands then.
    const TCase cases[] = {
        {nullptr, testing::AddressFormsSiteEmails()},
        {u"1", testing::AddressFormsSitePatternEmails()},
        {u"0", testing::AddressFormsSiteEmails()},
    };
    for (const TCase& c : cases) {
        if (c.Setting != nullptr) {
            ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"PatternOnly", c.Setting));
        }
        screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", site.c_str(), u"", u"", u""}}),
                                      true);
        // Boxes accumulate across the cases, so the number of finished harvests is taken before
        // the start and the wait is for exactly one more. Waiting for the text alone would succeed
        // immediately from the second case on.
        const size_t finished = std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！");
        screen_->atnStart->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return static_cast<size_t>(std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！")) ==
                   finished + 1;
        }));
        EXPECT_EQ(screen_->GetEmailList(), c.Expected) << (c.Setting ? "set" : "absent");
    }
}

// The screen's harvest obeys the site's robots.txt, read once per harvest of the site, unless
// "[Harvest] IgnoreRobots=1" says otherwise; then the file is not asked for at all.
TEST_F(SearchEmailTest, TheSettingsFileCanTurnRobotsTxtOff) {
    const std::u16string site = Site("robots", "127.0.1.5");
    web_.AddPage("www.robots.test", "/", "home@robots-corp.com <a href=\"contact.html\">c</a>");
    web_.AddPage("www.robots.test", "/contact.html", "sales@robots-corp.com");
    // The rule is a path prefix: /contact also covers /contact.html, so the page with the sales
    // address is off limits while the home page stays open.
    web_.AddPage("www.robots.test", "/robots.txt", "User-agent: *\nDisallow: /contact\n");
    struct TCase {
        const char16_t* Setting;  // nullptr: not in the file
        TStringList Expected;
        int RobotsRequests;  // in all, after this harvest
    };
    // The request numbers are running totals over the test. The first harvest asks for robots.txt
    // once, the second ignores it and leaves the total at 1, and the third asks again and makes it
    // 2, so nothing read in an earlier harvest is reused.
    const TCase cases[] = {
        {nullptr, {u"home@robots-corp.com"}, 1},
        {u"1", {u"home@robots-corp.com", u"sales@robots-corp.com"}, 1},
        {u"0", {u"home@robots-corp.com"}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Setting ? TextToUtf8(c.Setting) : "absent");
        if (c.Setting != nullptr) {
            ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"IgnoreRobots", c.Setting));
        }
        screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", site.c_str(), u"", u"", u""}}),
                                      true);
        const size_t finished = std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！");
        screen_->atnStart->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return static_cast<size_t>(std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！")) ==
                   finished + 1;
        }));
        EXPECT_EQ(screen_->GetEmailList(), c.Expected);
        EXPECT_EQ(web_.RobotsRequests("www.robots.test"), c.RobotsRequests);
    }
}

// "[Harvest] MaxEmailsPerSite" bounds the addresses kept from one site; a value that is not
// a whole number of at least 1 leaves the default, which is far above this site's five.
TEST_F(SearchEmailTest, TheSettingsFileCanBoundTheAddressesKeptPerSite) {
    const std::u16string site = Site("many", "127.0.1.4");
    web_.AddPage("www.many.test", "/",
                 "a@many-corp.com b@many-corp.com c@many-corp.com d@many-corp.com e@many-corp.com");
    struct TCase {
        const char16_t* Setting;  // nullptr: not in the file
        size_t Kept;
    };
    // Blanks around a number are accepted, so " 2 " keeps two addresses. Zero, a negative number
    // and a word fall back to the default, and 7 is valid but has no effect on a site with five.
    const TCase cases[] = {
        {nullptr, 5}, {u"3", 3}, {u" 2 ", 2}, {u"0", 5}, {u"-4", 5}, {u"two", 5}, {u"7", 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Setting ? TextToUtf8(c.Setting) : "absent");
        if (c.Setting != nullptr) {
            ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"MaxEmailsPerSite", c.Setting));
        }
        screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", site.c_str(), u"", u"", u""}}),
                                      true);
        const size_t finished = std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！");
        screen_->atnStart->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return static_cast<size_t>(std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！")) ==
                   finished + 1;
        }));
        TStringList expected = {u"a@many-corp.com", u"b@many-corp.com", u"c@many-corp.com",
                                u"d@many-corp.com", u"e@many-corp.com"};
        // The addresses kept are the first ones in page order, so cutting the full list to length
        // gives the expected one. Kept must not exceed 5 here, or resize would pad the list with
        // empty strings.
        expected.resize(c.Kept);
        EXPECT_EQ(screen_->GetEmailList(), expected);
        EXPECT_EQ(screen_->EEmails->text(), QString::number(c.Kept));
    }
}

// Adds a harvest that stays busy for as long as a test needs it. The test web withholds the answer
// for the first home page until ReleaseHeld, so pause, stop and refused actions can be tried
// without racing against the end of the harvest.
class RunningHarvestTest : public SearchEmailTest {
protected:
    // Two rows; the first site's home page is held, so the harvest keeps running.
    void StartHeldHarvest() {
        const std::u16string a = Site("a", "127.0.1.1");
        const std::u16string b = Site("b", "127.0.1.2");
        web_.AddPage("www.a.test", "/", TTestPage{.Body = "late@a-corp.com", .Held = true});
        web_.AddPage("www.b.test", "/", "b@b-corp.com");
        // With a single thread the held first site also keeps the second row waiting.
        // StopEndsAPausedHarvest depends on this when it expects the second row not to be
        // finished.
        screen_->EThreads->setValue(1);
        screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", a.c_str(), u"", u"", u""},
                                                {u"2", u"", u"乙", b.c_str(), u"", u"", u""}}),
                                      true);
        screen_->atnStart->trigger();
        // Two waits, because the request reaches the test web and the row's state reaches the grid
        // at different moments. After both, the harvest is known to be in the middle of row 1.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !web_.Requests().empty(); }));
        ASSERT_TRUE(ProcessEventsUntil([&] { return Cell(1, 1) == u"正在处理"; }));
    }
};

TEST_F(RunningHarvestTest, EveryGridActionIsRefusedWhileItRuns) {
    StartHeldHarvest();
    const std::vector<std::u16string> before = Column(0);
    screen_->SelectCell(2, 1);
    // No answer is queued for a question and no name for a save dialog, since each action must be
    // refused before it gets that far. The five actions on the grid and the two exports use
    // slightly different texts, so the order of this list has to match the order of the boxes
    // expected below.
    for (QAction* action :
         {screen_->atnStart, screen_->atnDeleteCurrentRow, screen_->atnDeleteHaveEmail,
          screen_->atnDeleteNoEmail, screen_->atnClear, screen_->atnExportFileAllEmail,
          screen_->atnExportEmail}) {
        action->trigger();
    }
    EXPECT_THAT(Boxes(),
                ElementsAre(u"正在搜索数据", u"正在搜索数据", u"正在搜索数据", u"正在搜索数据",
                            u"正在搜索数据", u"当前正在搜索数据", u"当前正在搜索数据"));
    EXPECT_EQ(Column(0), before);
    EXPECT_TRUE(Settings().TakeSaveDialogCalls().empty());

    // Stop: idle at once; the end is still reported.
    screen_->atnStop->trigger();
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("空闲"));
    EXPECT_FALSE(screen_->IsSearching());
    EXPECT_FALSE(screen_->StatusProgress->isVisible());
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("空闲"));
}

TEST_F(RunningHarvestTest, PauseHoldsTheHarvestAndStartResumesIt) {
    StartHeldHarvest();
    screen_->atnPause->trigger();
    EXPECT_TRUE(screen_->IsSearching()) << "a paused harvest still counts as running";
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("已暂停"));
    // Clear is refused with the same message as during a running harvest, and the rows remain.
    // Were pause treated as idle, Clear would ask its question here instead.
    screen_->atnClear->trigger();
    EXPECT_THAT(Boxes(), ElementsAre(u"正在搜索数据"));

    // On a paused harvest the start action resumes rather than beginning again. Releasing the page
    // afterwards lets row 1 finish and the single thread go on to row 2, giving one address each.
    screen_->atnStart->trigger();
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("正在搜索数据"));
    EXPECT_TRUE(screen_->IsSearching());
    web_.ReleaseHeld();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_THAT(Column(1), ElementsAre(u"完成", u"完成"));
    EXPECT_EQ(Cell(5, 1), u"late@a-corp.com");
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("2"));
}

// F6 holds the harvest and F6 again lets it go on; the button says which it does next.
TEST_F(RunningHarvestTest, F6PausesAndF6AgainGoesOn) {
    StartHeldHarvest();
    // Qt delivers a window's shortcuts only while that window is active, so the test activates the
    // screen and waits for it before sending F6.
    QApplication::setActiveWindow(screen_.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == screen_.get(); }));
    const auto caption = [&] { return FromQString(screen_->StatusPaneCaption->text()); };
    EXPECT_EQ(FromQString(screen_->btnPause->text()), u"暂停");

    QTest::keyClick(screen_.get(), Qt::Key_F6);
    EXPECT_EQ(caption(), u"已暂停");
    EXPECT_EQ(FromQString(screen_->btnPause->text()), u"继续");
    EXPECT_EQ(FromQString(screen_->btnPause->toolTip()), u"继续 (F6)");
    QTest::keyClick(screen_.get(), Qt::Key_F6);
    EXPECT_EQ(caption(), u"正在搜索数据");
    EXPECT_EQ(FromQString(screen_->btnPause->text()), u"暂停");
    EXPECT_TRUE(screen_->IsSearching());

    // Held again and let go with the button; it goes on to its end.
    screen_->btnPause->click();
    EXPECT_EQ(caption(), u"已暂停");
    screen_->btnPause->click();
    EXPECT_EQ(caption(), u"正在搜索数据");
    web_.ReleaseHeld();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_THAT(Column(1), ElementsAre(u"完成", u"完成"));
    EXPECT_EQ(FromQString(screen_->btnPause->text()), u"暂停");
    EXPECT_THAT(Boxes(), ElementsAre(u"搜索完毕！")) << "no refusal on the way";
}

TEST_F(RunningHarvestTest, StopEndsAPausedHarvest) {
    StartHeldHarvest();
    // Pausing first and then stopping checks that a harvest waiting in pause is woken and ended,
    // without being resumed and without the held page being released.
    screen_->atnPause->trigger();
    screen_->atnStop->trigger();
    EXPECT_FALSE(screen_->IsSearching());
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("空闲"));
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_NE(Cell(1, 2), u"完成") << "the held harvest never reached the second row";
}

// The progress bar counts the sites finished, done or failed, not those started; a site
// whose home page failed shows as failed, with the reason in its tool tip.
TEST_F(SearchEmailTest, TheProgressBarCountsFinishedSitesAndFailedSitesShowWhy) {
    const std::u16string a = Site("a", "127.0.1.1");
    const std::u16string b = Site("b", "127.0.1.2");  // no page: the home page fails
    web_.AddPage("www.a.test", "/", TTestPage{.Body = "late@a-corp.com", .Held = true});
    // One thread per site, so the held first site cannot keep the other two from failing. Those
    // two failures are the finished sites the bar is to count while the first is still open.
    screen_->EThreads->setValue(3);
    screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", a.c_str(), u"", u"", u""},
                                            {u"2", u"", u"乙", b.c_str(), u"", u"", u""},
                                            {u"3", u"", u"丙", u"www.gone.test", u"", u"", u""}}),
                                  true);
    screen_->atnStart->trigger();
    const QAbstractItemModel& model = *screen_->GridCustomer->model();
    // Reads what the view shows through the model, whose rows start at 0: shown(1, ...) is data
    // row 2 of the grid.
    const auto shown = [&](int Row, int Role) {
        return FromQString(model.data(model.index(Row, TEmailGrid::kStateCol), Role).toString());
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return screen_->Grid().EndedRowCount() == 2; }));
    EXPECT_EQ(Pane(screen_->StatuSearchCustomerCount), u"已开始 3/3");
    EXPECT_EQ(screen_->StatusProgress->maximum(), 3);
    EXPECT_EQ(screen_->StatusProgress->value(), 2) << "two of three sites are finished";
    // Both figures are fractions of the same sites: each is labelled with what it counts.
    EXPECT_EQ(screen_->StatusProgress->text(), QStringLiteral("完成 2/3（66%）"));
    EXPECT_EQ(shown(0, Qt::DisplayRole), u"正在处理");
    EXPECT_EQ(shown(1, Qt::DisplayRole), u"失败（HTTP错误）") << "not 完成";
    EXPECT_TRUE(shown(1, Qt::ToolTipRole).starts_with(u"HTTP错误："));
    EXPECT_NE(shown(1, Qt::ToolTipRole).find(u"404"), std::u16string::npos)
        << TextToUtf8(shown(1, Qt::ToolTipRole));
    EXPECT_EQ(shown(2, Qt::DisplayRole), u"失败（域名无法解析）");
    EXPECT_EQ(shown(2, Qt::ToolTipRole), u"域名无法解析");
    // Compared in the title column to show that the tint covers more than the state cell. The two
    // failed rows share one colour whatever the reason, and the row still in progress has a
    // different one.
    EXPECT_EQ(model.data(model.index(1, TEmailGrid::kTitleCol), Qt::BackgroundRole),
              model.data(model.index(2, TEmailGrid::kTitleCol), Qt::BackgroundRole));
    EXPECT_NE(model.data(model.index(1, TEmailGrid::kTitleCol), Qt::BackgroundRole),
              model.data(model.index(0, TEmailGrid::kTitleCol), Qt::BackgroundRole));

    // Paused and resumed, the bar still counts what was finished.
    screen_->atnPause->trigger();
    screen_->atnStart->trigger();
    EXPECT_EQ(screen_->StatusProgress->value(), 2);
    // Starts from the value already shown because valueChanged is emitted only on a change. The
    // final 3 is checked through the signal, which does not depend on what the bar holds after the
    // harvest is over.
    int last = screen_->StatusProgress->value();
    QObject::connect(screen_->StatusProgress, &QProgressBar::valueChanged, screen_.get(),
                     [&](int Value) { last = Value; });
    web_.ReleaseHeld();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    EXPECT_EQ(last, 3);
    EXPECT_EQ(shown(0, Qt::DisplayRole), u"完成");
    EXPECT_EQ(shown(0, Qt::ToolTipRole), u"完成");

    // A new harvest counts from none; the rows are finished again by its end.
    std::vector<int> values;
    // Connected after the first harvest so that values holds the second one alone. The bar may not
    // fall back on the way: the values must be in ascending order and end at 3.
    QObject::connect(screen_->StatusProgress, &QProgressBar::valueChanged, screen_.get(),
                     [&](int Value) { values.push_back(Value); });
    screen_->atnStart->trigger();
    EXPECT_EQ(screen_->StatusProgress->value(), 0);
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") == 2; }));
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 3);
}

// The state column of the model from a table of outcomes: what it shows, the tool tip and
// the colour.
TEST(EmailGridModel, ShowsEachOutcomeWithItsReasonAndColour) {
    using S = THarvestRowState;
    struct TCase {
        std::vector<RHarvestRowState> States;
        const char16_t* Shown;
        const char16_t* Tip;
        bool FailedColour;
    };
    // Finished by itself means done, but Finished together with a failure is shown as failed, with
    // the short reason in the cell and the detail added in the tool tip. Without a detail the tip
    // equals the cell. Where a case lists two states they are applied in order and the last one
    // counts.
    const std::vector<TCase> cases = {
        {{}, u"待处理", u"待处理", false},
        {{RowState(1, S::Extracting)}, u"正在处理", u"正在处理", false},
        {{RowState(1, S::Extracting), RowState(1, S::Finished)}, u"完成", u"完成", false},
        {{RowState(1, S::Finished, THttpFailure::Refused, u"Connection refused")},
         u"失败（连接被拒绝）",
         u"连接被拒绝：Connection refused",
         true},
        {{RowState(1, S::Finished, THttpFailure::Tls, u"certificate has expired")},
         u"失败（证书错误）",
         u"证书错误：certificate has expired",
         true},
        {{RowState(1, S::Failed, THttpFailure::TimeOut, u"30 s")},
         u"失败（连接超时）",
         u"连接超时：30 s",
         true},
        {{RowState(1, S::Failed)}, u"失败", u"失败", true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TEmailGridModel model;
        // Rows are added between BeginAppend, which is told how many will come, and EndAppend.
        // States are applied after that and name the row by its grid number, so row 1 here is
        // model row 0.
        model.BeginAppend(1);
        model.AddRow({u"1", u"", u"Acme", u"127.0.0.1", u"", u"", u""});
        model.EndAppend();
        for (const RHarvestRowState& state : cases[i].States) {
            model.Apply(state);
        }
        const QModelIndex cell = model.index(0, TEmailGrid::kStateCol);
        EXPECT_EQ(FromQString(model.data(cell, Qt::DisplayRole).toString()), cases[i].Shown);
        EXPECT_EQ(FromQString(model.data(cell, Qt::ToolTipRole).toString()), cases[i].Tip);
        const QColor colour = model.data(cell, Qt::BackgroundRole).value<QColor>();
        EXPECT_EQ(colour == TEmailGridModel::StateColour(kShowTextProcessFailedText),
                  cases[i].FailedColour);
        // The kept rows of a deletion show the same.
        const TEmailGrid kept = KeepRows(model.Grid(), [](int32_t) { return false; });
        EXPECT_EQ(kept.ShownState(1), cases[i].Shown);
    }
}

// The numbers and profiles show in columns of their own, before the addresses, which the
// screen keeps last so that they take the room left.
TEST_F(SearchEmailTest, ShowsTheNumbersAndProfilesInColumnsOfTheirOwn) {
    TEmailGridModel model;
    model.BeginAppend(1);
    model.AddRow({u"1", u"", u"Acme", u"127.0.0.1", u"", u"", u""});
    model.EndAppend();
    model.Apply(RowState(1, THarvestRowState::Extracting));
    // Each find names its grid row and its kind, and the kind decides the column. The two profile
    // kinds share one column, joined by a comma in the order they arrived, while WhatsApp stays
    // empty because no find of that kind is applied.
    model.Apply(RHarvestAddress{1, u"+4930123", u"", TFindKind::Phone});
    model.Apply(RHarvestAddress{1, u"+4930124", u"", TFindKind::Fax});
    model.Apply(RHarvestAddress{1, u"https://x.com/acme", u"", TFindKind::X});
    model.Apply(RHarvestAddress{1, u"https://www.youtube.com/@acme", u"", TFindKind::YouTube});
    const std::pair<int32_t, std::pair<const char16_t*, const char16_t*>> cases[] = {
        {TEmailGrid::kPhonesCol, {u"电话", u"+4930123"}},
        {TEmailGrid::kFaxesCol, {u"传真", u"+4930124"}},
        {TEmailGrid::kWhatsAppCol, {u"WhatsApp", u""}},
        {TEmailGrid::kProfilesCol,
         {u"社交主页", u"https://x.com/acme,https://www.youtube.com/@acme"}},
    };
    for (const auto& [col, texts] : cases) {
        EXPECT_EQ(FromQString(model.headerData(col, Qt::Horizontal, Qt::DisplayRole).toString()),
                  texts.first);
        EXPECT_EQ(FromQString(model.data(model.index(0, col), Qt::DisplayRole).toString()),
                  texts.second);
    }
    const QHeaderView& header = *screen_->GridCustomer->horizontalHeader();
    // visualIndex gives the place on the screen, which can differ from the column number in the
    // model. The check therefore concerns the order the screen arranged, not the values of the
    // column constants.
    EXPECT_EQ(header.visualIndex(TEmailGrid::kEMailsCol), header.count() - 1);
    EXPECT_LT(header.visualIndex(TEmailGrid::kProfilesCol),
              header.visualIndex(TEmailGrid::kEMailsCol));
    EXPECT_FALSE(header.isSectionHidden(TEmailGrid::kProfilesCol));
}

// Rows that came with a state text show it as it came; their colour is the text's until the
// harvest gives them a state, then the outcome's, whatever the cell says.
TEST(EmailGridModel, ColoursARowByItsOutcomeNotItsCell) {
    TEmailGridModel model;
    model.BeginAppend(3);
    model.AddRow({u"1", u"处理失败", u"Acme", u"127.0.0.1", u"", u"", u""});
    model.AddRow({u"2", u"已导入", u"Beta", u"127.0.0.2", u"", u"", u""});
    model.AddRow({u"3", u"已导入", u"Gamma", u"127.0.0.3", u"", u"", u""});
    model.EndAppend();
    // Only the third row gets an outcome. Its 已导入 gives way to the failure text and colour, while
    // the second row, which came with the same text, keeps it and stays plain; the first is
    // coloured as failed purely because of the text it brought.
    model.Apply(RowState(3, THarvestRowState::Finished, THttpFailure::Refused, u"refused"));
    const auto shown = [&](int Row) {
        return FromQString(
            model.data(model.index(Row, TEmailGrid::kStateCol), Qt::DisplayRole).toString());
    };
    const auto colour = [&](int Row) {
        return model.data(model.index(Row, TEmailGrid::kStateCol), Qt::BackgroundRole)
            .value<QColor>();
    };
    EXPECT_EQ(shown(0), u"处理失败");
    EXPECT_EQ(colour(0), TEmailGridModel::StateColour(TRowTint::Failed));
    EXPECT_EQ(shown(1), u"已导入");
    EXPECT_EQ(colour(1), TEmailGridModel::StateColour(TRowTint::Plain));
    EXPECT_EQ(shown(2), u"失败（连接被拒绝）");
    EXPECT_EQ(colour(2), TEmailGridModel::StateColour(TRowTint::Failed));
    EXPECT_NE(TEmailGridModel::StateColour(TRowTint::Failed),
              TEmailGridModel::StateColour(TRowTint::Plain));
}

// A site a stop cut short, or one a project kept as never crawled, shows "未抓取" in the
// neutral colour: no failure of the site; what the exports and the project say is unchanged.
TEST(EmailGridModel, ASiteAStopLeftShowsNotCrawledInTheNeutralColour) {
    // Builds the two ways to reach the same display: rows restored with their ended state into a
    // grid that the model takes over, and a live row that was in progress when its harvest was
    // stopped. The loop below holds both to the same expectations.
    TEmailGrid kept;
    kept.AddEndedRow(u"1", u"Acme", u"127.0.0.1", {}, u"stopped", u"");
    kept.AddEndedRow(u"2", u"Beta", u"127.0.0.2", {}, u"refused", u"Connection refused");
    TEmailGridModel restored;
    restored.Reset(std::move(kept));

    TEmailGridModel live;
    live.BeginAppend(1);
    live.AddRow({u"1", u"", u"Acme", u"127.0.0.1", u"", u"", u""});
    live.EndAppend();
    live.Apply(RowState(1, THarvestRowState::Extracting));
    live.Apply(RowState(1, THarvestRowState::Finished, THttpFailure::Stopped, u"stopped"));

    const QColor neutral = QApplication::palette().color(QPalette::Base);
    for (const TEmailGridModel* model : {&restored, &live}) {
        const QModelIndex cell = model->index(0, TEmailGrid::kStateCol);
        EXPECT_EQ(FromQString(model->data(cell, Qt::DisplayRole).toString()), u"未抓取");
        EXPECT_EQ(FromQString(model->data(cell, Qt::ToolTipRole).toString()), u"未抓取");
        for (const int col : {TEmailGrid::kStateCol, TEmailGrid::kTitleCol}) {
            EXPECT_EQ(model->data(model->index(0, col), Qt::BackgroundRole).value<QColor>(),
                      neutral);
        }
        // The display text is separate from the stored state. Exports write the word "stopped", as
        // the test of addresses with their source shows, so a change of wording on the screen must
        // not reach RowOutcome.
        EXPECT_EQ(model->Grid().RowOutcome(1).State, u"stopped") << "the exports' word stays";
    }
    // A site that failed still shows as failed beside it.
    const QModelIndex failed = restored.index(1, TEmailGrid::kStateCol);
    EXPECT_EQ(FromQString(restored.data(failed, Qt::DisplayRole).toString()),
              u"失败（连接被拒绝）");
    EXPECT_EQ(restored.data(failed, Qt::BackgroundRole).value<QColor>(),
              TEmailGridModel::StateColour(kShowTextProcessFailedText));
}

// Adds four loaded rows for the deletes and exports, with no harvest involved. Row 1 has one
// address and row 3 two, surrounded by blanks that must be trimmed; row 2 has an empty cell and
// row 4 only blanks, which must count as no address. The expected rows, totals and files of the
// tests below follow from these three addresses.
class GridActionTest : public SearchEmailTest {
protected:
    void SetUp() override {
        SearchEmailTest::SetUp();
        screen_->LoadFromFile_DataSet(
            HandOver({{u"1", u"完成", u"甲", u"a", u"", u"a@a.com", u""},
                      {u"2", u"完成", u"乙", u"b", u"", u"", u""},
                      {u"3", u"完成", u"丙", u"c", u"", u" b@b.com,c@c.com ", u""},
                      {u"4", u"待处理", u"丁", u"d", u"", u"  ", u""}}),
            true);
    }
};

// Checks that an action without a selection ends before its question, then that No leaves the rows
// alone and Yes removes exactly the selected one. The two expected boxes belong to the No and the
// Yes; the first trigger adds none.
TEST_F(GridActionTest, DeleteCurrentRowAsksFirstAndNeverTakesTheTitleRow) {
    screen_->atnDeleteCurrentRow->trigger();
    EXPECT_TRUE(Boxes().empty()) << "no row selected: the title row is not deleted";

    screen_->SelectCell(2, 2);
    EXPECT_EQ(screen_->SelectRow(), 2);
    Settings().QueueMsgBoxAnswer(IDNO);
    screen_->atnDeleteCurrentRow->trigger();
    EXPECT_THAT(Column(0), ElementsAre(u"1", u"2", u"3", u"4"));

    Settings().QueueMsgBoxAnswer(IDYES);
    screen_->atnDeleteCurrentRow->trigger();
    EXPECT_THAT(Column(0), ElementsAre(u"1", u"3", u"4"));
    EXPECT_THAT(Boxes(), ElementsAre(u"是否删除选择数据?", u"是否删除选择数据?"));
}

TEST_F(GridActionTest, DeletesByAddressKeepTheOtherRows) {
    struct TCase {
        // A pointer to the screen's action member, so the table can name an action and the loop
        // can apply it to the current screen.
        QAction* TfrmSearchEmail::*Action;
        const char16_t* Question;
        std::vector<std::u16string> Left;
    };
    const TCase cases[] = {
        {&TfrmSearchEmail::atnDeleteHaveEmail, u"是否删除有Email的数据?", {u"2", u"4"}},
        {&TfrmSearchEmail::atnDeleteNoEmail, u"是否删除无Email的数据?", {u"1", u"3"}},
    };
    for (const TCase& c : cases) {
        // Loaded afresh for each case, since the Yes of the previous case has already removed
        // rows. Rows 1 and 3 have addresses; row 4 with its blanks belongs to those without and so
        // survives the first delete and falls to the second.
        screen_->LoadFromFile_DataSet(
            HandOver({{u"1", u"", u"甲", u"a", u"", u"a@a.com", u""},
                      {u"2", u"", u"乙", u"b", u"", u"", u""},
                      {u"3", u"", u"丙", u"c", u"", u" b@b.com,c@c.com ", u""},
                      {u"4", u"", u"丁", u"d", u"", u"  ", u""}}),
            true);
        Settings().QueueMsgBoxAnswer(IDNO);
        (screen_.get()->*c.Action)->trigger();
        EXPECT_EQ(Column(0).size(), 4u);
        Settings().QueueMsgBoxAnswer(IDYES);
        (screen_.get()->*c.Action)->trigger();
        EXPECT_EQ(Column(0), c.Left) << TextToUtf8(c.Question);
        EXPECT_THAT(Boxes(), Contains(std::u16string(c.Question)));
        EXPECT_FALSE(screen_->StatusProgress->isVisible());
    }

    // Every row with an address: only the title row is left.
    screen_->LoadFromFile_DataSet(HandOver({{u"1", u"", u"t", u"a", u"", u"a@a.com", u""},
                                            {u"2", u"", u"t", u"b", u"", u"b@b.com", u""}}),
                                  true);
    Settings().QueueMsgBoxAnswer(IDYES);
    screen_->atnDeleteHaveEmail->trigger();
    // RowCount includes the title row, so 1 is an empty grid; removing every data row must not
    // take the title with them.
    EXPECT_EQ(screen_->Grid().RowCount(), 1);
}

TEST_F(GridActionTest, ClearAsksAndEmptiesEverything) {
    Settings().QueueMsgBoxAnswer(IDNO);
    screen_->atnClear->trigger();
    EXPECT_EQ(screen_->Grid().DataRowCount(), 4);
    Settings().QueueMsgBoxAnswer(IDYES);
    screen_->atnClear->trigger();
    EXPECT_EQ(screen_->Grid().DataRowCount(), 0);
    EXPECT_EQ(screen_->EEmails->text(), QStringLiteral("0"));
    EXPECT_EQ(screen_->StatusPaneCaption->text(), QStringLiteral("空闲"));
    EXPECT_TRUE(screen_->StatuSearchEmailCount->text().isEmpty());
    EXPECT_THAT(Boxes(), ElementsAre(u"是否清除所有数据?", u"是否清除所有数据?"));
    // Boxes() has just taken everything shown, so an empty list here confirms that Clear raised
    // nothing beyond its two questions.
    const auto calls = Settings().TakeMsgBoxCalls();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GridActionTest, ExportsWriteTheFilesByteForByte) {
    // Given without an extension: the export adds .csv itself, and the file is read back as
    // all.csv.
    const fs::path csv = ProgramDir() / "all";
    const fs::path txt = ProgramDir() / "emails.txt";
    Settings().QueueSaveFileName(csv);
    screen_->atnExportFileAllEmail->trigger();
    Settings().QueueSaveFileName(txt);
    screen_->atnExportEmail->trigger();

    // Despite its extension this file is tab-separated UTF-16 with a byte order mark. Blanks
    // around the addresses of row 3 are gone, and the blank cell of row 4 is written as empty.
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "all.csv"), Utf16LeFile(u"标题\t网址\tEmail\r\n"
                                                                   u"甲\ta\ta@a.com\r\n"
                                                                   u"乙\tb\t\r\n"
                                                                   u"丙\tc\tb@b.com,c@c.com\r\n"
                                                                   u"丁\td\t\r\n"));
    // One address per line with CRLF and no mark in front; the two addresses of row 3 are split
    // into separate lines.
    EXPECT_EQ(ReadFileBytes(txt), "a@a.com\r\nb@b.com\r\nc@c.com\r\n");
    EXPECT_THAT(Boxes(), ElementsAre(u"导出完成!", u"导出完成!"));
    const auto dialogs = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 2u);
    // The order of these filters matters beyond the dialog: the chosen position decides the
    // format, and the tests below pick a format by its position, counted from 0.
    EXPECT_EQ(dialogs[0].Filter,
              u"Excel File|*.csv|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv|"
              u"Tab-separated text, UTF-16|*.txt|"
              u"Addresses with source|*.csv|HubSpot import, CSV|*.csv|"
              u"Salesforce import, CSV|*.csv|vCard 4.0|*.vcf");
    EXPECT_EQ(dialogs[0].DefaultExt, u"csv");
    EXPECT_EQ(dialogs[1].Filter,
              u"Text File|*.txt|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv");
    EXPECT_EQ(dialogs[1].DefaultExt, u"txt");
}

// Every filter of both exports writes its own format, read back by its own reader; the
// columns stay those of the export, the spreadsheets' gaining the other kinds' finds.
TEST_F(GridActionTest, EachSaveFilterWritesItsFormat) {
    const fs::path dir = ProgramDir();
    // "导出到文件": the tab-separated UTF-16 text is the same file as the export's own.
    Settings().QueueSaveFileName(dir / "own", 0);
    screen_->atnExportFileAllEmail->trigger();
    Settings().QueueSaveFileName(dir / "unicode", 3);
    screen_->atnExportFileAllEmail->trigger();
    const std::string unicode = ReadFileBytes(dir / "unicode.txt");
    EXPECT_EQ(unicode.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(unicode, ReadFileBytes(dir / "own.csv"));

    Settings().QueueSaveFileName(dir / "rows", 2);
    screen_->atnExportFileAllEmail->trigger();
    const std::vector<std::string> kinds = {"电话",     "传真",      "WhatsApp", "LinkedIn",
                                            "Facebook", "Instagram", "X",        "YouTube"};
    // Appends the eight columns for the other kinds of finds, as captions in the header and empty
    // in the data rows, because the loaded rows carry addresses only.
    const auto withKinds = [&](std::vector<std::string> Cells, bool Header) {
        for (const std::string& kind : kinds) {
            Cells.push_back(Header ? kind : "");
        }
        return Cells;
    };
    EXPECT_EQ(
        testing::ReadCsvRecords(dir / "rows.csv"),
        (std::vector<std::vector<std::string>>{
            withKinds({"标题", "网址", "Email"}, true), withKinds({"甲", "a", "a@a.com"}, false),
            withKinds({"乙", "b", ""}, false), withKinds({"丙", "c", "b@b.com,c@c.com"}, false),
            withKinds({"丁", "d", ""}, false)}));
    Settings().QueueSaveFileName(dir / "rows", 1);
    screen_->atnExportFileAllEmail->trigger();
    const auto cells = testing::ReadWorkbook(dir / "rows.xlsx");
    // Empty cells are not written to the workbook, so the sum counts filled ones: 3 + 8 captions,
    // 4 titles and 4 sites, and the address cells of rows 1 and 3, which makes 21.
    EXPECT_EQ(cells.size(), 3u + 8u + 8u + 2u)
        << "a header with the kinds', every title and site, two addresses";
    EXPECT_EQ(cells.at("A1"), "标题");
    EXPECT_EQ(cells.at("C1"), "Email");
    // The header takes sheet row 1, so data row 3 is in row 4. The columns run from A to K, three
    // of the export's own and eight for the kinds.
    EXPECT_EQ(cells.at("C4"), "b@b.com,c@c.com");
    EXPECT_EQ(cells.at("D1"), "电话");
    EXPECT_EQ(cells.at("K1"), "YouTube");
    EXPECT_FALSE(cells.contains("L1")) << "no column beyond the export's";

    // The files for a CRM, after the addresses with their sources.
    Settings().QueueSaveFileName(dir / "hubspot", 5);
    screen_->atnExportFileAllEmail->trigger();
    const auto hubspot = testing::ReadCsvRecords(dir / "hubspot.csv");
    ASSERT_EQ(hubspot.size(), 6u) << "a header, a line per address or a site without any";
    EXPECT_EQ(hubspot[0].at(1), "Company domain name");
    EXPECT_EQ(hubspot[3].at(3), "b@b.com");
    Settings().QueueSaveFileName(dir / "salesforce", 6);
    screen_->atnExportFileAllEmail->trigger();
    EXPECT_EQ(testing::ReadCsvRecords(dir / "salesforce.csv").at(0).at(0), "Account Name");
    Settings().QueueSaveFileName(dir / "cards", 7);
    screen_->atnExportFileAllEmail->trigger();
    const std::string cards = ReadFileBytes(dir / "cards.vcf");
    EXPECT_TRUE(cards.starts_with("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:甲\r\n")) << cards;
    // BEGIN, VERSION, FN, ORG, URL and END a site, and an EMAIL an address.
    EXPECT_EQ(std::count(cards.begin(), cards.end(), '\n'), 4 * 6 + 3) << "a card per site";

    // "只导出Email": the addresses, one a row under their header.
    Settings().QueueSaveFileName(dir / "emails", 2);
    screen_->atnExportEmail->trigger();
    EXPECT_EQ(
        testing::ReadCsvRecords(dir / "emails.csv"),
        (std::vector<std::vector<std::string>>{{"Email"}, {"a@a.com"}, {"b@b.com"}, {"c@c.com"}}));
    Settings().QueueSaveFileName(dir / "emails", 1);
    screen_->atnExportEmail->trigger();
    EXPECT_EQ(testing::ReadWorkbook(dir / "emails.xlsx"),
              (std::map<std::string, std::string>{
                  {"A1", "Email"}, {"A2", "a@a.com"}, {"A3", "b@b.com"}, {"A4", "c@c.com"}}));
    // Seven exports to file and two of addresses alone, each reporting its success once.
    EXPECT_EQ(std::count(Boxes().begin(), Boxes().end(), u"导出完成!"), 9);
}

// "导出到文件" also saves one row per address with where it was found and its labels, the
// free-mail providers read from the list beside the program when the export runs.
TEST_F(GridActionTest, AddressesWithSourceWriteARowPerAddress) {
    const fs::path dir = ProgramDir();
    Settings().QueueSaveFileName(dir / "addresses", 4);
    screen_->atnExportFileAllEmail->trigger();
    // The mark and the text are separate literals on purpose: a hex escape takes in every hex
    // digit that follows, so the c of "company" would otherwise become part of the last escape.
    const std::string header =
        "\xEF\xBB\xBF"
        "company,website,email,page,role,freemail,same_domain,state\r\n";
    // One line per address, so 丙 appears twice and the two sites without an address not at all.
    // The rows were never crawled in this test, which gives the state "stopped" and an empty page,
    // even though they were loaded with 完成 in the state cell.
    EXPECT_EQ(ReadFileBytes(dir / "addresses.csv"), header +
                                                        "甲,a,a@a.com,,no,no,no,stopped\r\n"
                                                        "丙,c,b@b.com,,no,no,no,stopped\r\n"
                                                        "丙,c,c@c.com,,no,no,no,stopped\r\n")
        << "no list beside the program: no address is free-mail";

    std::ofstream(dir / "FreemailDomains.txt") << "# test\nb.com\n";
    Settings().QueueSaveFileName(dir / "labelled", 4);
    screen_->atnExportFileAllEmail->trigger();
    EXPECT_EQ(ReadFileBytes(dir / "labelled.csv"), header +
                                                       "甲,a,a@a.com,,no,no,no,stopped\r\n"
                                                       "丙,c,b@b.com,,no,yes,no,stopped\r\n"
                                                       "丙,c,c@c.com,,no,no,no,stopped\r\n");
    EXPECT_THAT(Boxes(), ElementsAre(u"导出完成!", u"导出完成!"));
}

TEST_F(GridActionTest, ExportsCancelledRefusedOrFailed) {
    Settings().QueueSaveFileName(std::nullopt);
    screen_->atnExportEmail->trigger();
    EXPECT_TRUE(Boxes().empty()) << "cancel ends the action silently";

    Settings().QueueSaveFileName(ProgramDir() / "no-such-dir" / "x.txt");
    screen_->atnExportEmail->trigger();
    // Takes the calls themselves, since the flags are needed to tell an error box from the success
    // message. This also keeps the error out of boxes_, so the list at the end of the test starts
    // with the question of Clear.
    const auto calls = TakeMsgBoxes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Flags, MB_ICONERROR);
    EXPECT_NE(calls[0].Msg, u"导出完成!");

    Settings().QueueMsgBoxAnswer(IDYES);
    // With the grid emptied both exports must answer that there is nothing to export; accordingly
    // no save name is queued for them.
    screen_->atnClear->trigger();
    screen_->atnExportFileAllEmail->trigger();
    screen_->atnExportEmail->trigger();
    EXPECT_THAT(Boxes(), ElementsAre(u"是否清除所有数据?", u"无数据导出", u"无数据导出"));
}

TEST_F(SearchEmailTest, TheNumericFieldsAreBounded) {
    struct TCase {
        QSpinBox* Box;
        int Minimum;
        int Maximum;
        int Default;
    };
    for (const TCase& c :
         {TCase{screen_->EThreads, 1, 1000, 30}, TCase{screen_->ETimeOut, 1, 300, 10},
          TCase{screen_->ELevel, 0, 10, 1}}) {
        EXPECT_EQ(c.Box->minimum(), c.Minimum) << c.Box->objectName().toStdString();
        EXPECT_EQ(c.Box->maximum(), c.Maximum) << c.Box->objectName().toStdString();
        EXPECT_EQ(c.Box->value(), c.Default) << c.Box->objectName().toStdString();
        // QSpinBox limits a value to its range, and -5 is below all three minimums, so each box
        // must end at its own: 1, 1 and 0.
        c.Box->setValue(-5);
        EXPECT_EQ(c.Box->value(), c.Minimum);
    }
}

// The boxes start at the harvest settings' defaults and take their ranges, and a harvest the
// screen starts takes the record's page cap, as the command line's does: one default each.
class SearchEmailSettingsTest : public GuiTest {};

TEST_F(SearchEmailSettingsTest, TheBoxesAndTheHarvestAreTheSettingsRecords) {
    // HarvestSettings can be called on a const screen, while the boxes remain adjustable through
    // their pointers. No harvest is started in this test; it reads the record that one would be
    // given.
    const TfrmSearchEmail screen;
    for (const auto& [box, bound] :
         {std::pair{screen.EThreads, kHarvestThreads}, std::pair{screen.ETimeOut, kHarvestTimeOut},
          std::pair{screen.ELevel, kHarvestDepth}}) {
        EXPECT_EQ(box->value(), bound.Default) << box->objectName().toStdString();
        EXPECT_EQ(box->minimum(), bound.Min) << box->objectName().toStdString();
        EXPECT_EQ(box->maximum(), bound.Max) << box->objectName().toStdString();
    }
    const RHarvestSettings settings = screen.HarvestSettings();
    EXPECT_EQ(settings.TimeOut, kHarvestTimeOut.Default);
    EXPECT_EQ(settings.MaxPages, kHarvestMaxPages.Default);
    screen.ETimeOut->setValue(12);
    EXPECT_EQ(screen.HarvestSettings().TimeOut, 12);
    // The rest comes from "[Harvest]" of the settings file as it stands when asked.
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"MaxEmailsPerSite", u"40"));
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"PatternOnly", u"1"));
    EXPECT_EQ(screen.HarvestSettings().MaxEmailsPerSite, 40);
    EXPECT_TRUE(screen.HarvestSettings().PatternOnly);
    // The crawl's box starts as the file said when the screen was made, and the harvest
    // takes the box.
    EXPECT_FALSE(screen.ckClassicCrawl->isChecked());
    // Written after the screen was made, so its box and the record must not follow the file. This
    // is the opposite of the two settings above, which are read from the file at each call; the
    // second screen below is made after the write and starts with the box checked.
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"ClassicCrawl", u"1"));
    EXPECT_FALSE(screen.HarvestSettings().ClassicCrawl);
    screen.ckClassicCrawl->setChecked(true);
    EXPECT_TRUE(screen.HarvestSettings().ClassicCrawl);
    const TfrmSearchEmail classic;
    EXPECT_TRUE(classic.ckClassicCrawl->isChecked());
    EXPECT_TRUE(classic.HarvestSettings().ClassicCrawl);
    // The render choice starts at the settings' mode and is the harvest's, with the browser
    // found by its full path; without a browser the harvest renders nothing.
    EXPECT_EQ(screen.ERender->currentData().toInt(), static_cast<int>(settings.Render));
    // A path that exists, so that the chosen mode comes through unchanged in the loop. Nothing is
    // rendered here, only the record is read.
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"Browser", u"/bin/sh"));
    for (const TRenderMode mode : {TRenderMode::Always, TRenderMode::Auto, TRenderMode::Never}) {
        screen.ERender->setCurrentIndex(screen.ERender->findData(static_cast<int>(mode)));
        EXPECT_EQ(screen.HarvestSettings().Render, mode);
    }
    // The loop ends on Never, so the box is put back to Auto. Otherwise the last check, which
    // expects Never for a browser that does not exist, would hold without showing anything.
    screen.ERender->setCurrentIndex(screen.ERender->findData(static_cast<int>(TRenderMode::Auto)));
    EXPECT_EQ(screen.HarvestSettings().Browser, "/bin/sh");
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"Browser", u"/nonexistent/browser"));
    EXPECT_EQ(screen.HarvestSettings().Render, TRenderMode::Never);
}

// The program as it starts: the e-mail screen in its tab, a harvest running, and the user
// quits. Nothing may hang, crash or leak.
class ProgramTest : public GuiTest {
protected:
    // A member, so it outlives the main window, which is a local of each test: the window and a
    // harvest inside it are gone before the test web is.
    TTestWeb web_;
};

TEST_F(ProgramTest, QuittingDuringAHarvestNeitherHangsNorCrashes) {
    auto main = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main);
    main->show();
    // Counted before the screen is asked for. The same count afterwards shows that
    // GetSearchEmailForm returned the tab opened at start-up and did not add one.
    const int tabs = main->frmTab()->count();
    auto* screen = qobject_cast<TfrmSearchEmail*>(main->GetSearchEmailForm(true));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(main->frmTab()->count(), tabs) << "the screen opened at the first showing";
    EXPECT_EQ(main->frmTab()->tabText(main->frmTab()->currentIndex()), QStringLiteral("搜索邮件"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Mercaro【搜索邮件】"));
    web_.AddName("www.a.test", "127.0.1.1");
    web_.AddPage("www.a.test", "/", TTestPage{.Body = "x@a-corp.com", .Held = true});
    screen->Resolver = web_.Resolver();
    const std::u16string site = web_.HomePage16("www.a.test");
    screen->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", site.c_str(), u"", u"", u""}}), true);
    screen->atnStart->trigger();
    // Waits until the held page has been requested, so that the program is closed with a request
    // really under way and not before the harvest has begun.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !web_.Requests().empty(); }));

    // Queued before close() because the question is asked inside that call. The page is never
    // released, so destroying the window must end the harvest without waiting for the answer.
    Settings().QueueMsgBoxAnswer(IDYES);
    EXPECT_TRUE(main->close());
    main.reset();
    EXPECT_THAT(TakeMsgBoxTexts(), Contains(std::u16string(u"是否要退出系统？")));
}

TEST_F(ProgramTest, ClosingTheScreenDuringAHarvestStopsIt) {
    auto main = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main);
    main->show();
    auto* screen = qobject_cast<TfrmSearchEmail*>(main->GetSearchEmailForm(true));
    ASSERT_NE(screen, nullptr);
    web_.AddName("www.a.test", "127.0.1.1");
    web_.AddPage("www.a.test", "/", TTestPage{.Body = "x@a-corp.com", .Held = true});
    screen->Resolver = web_.Resolver();
    const std::u16string site = web_.HomePage16("www.a.test");
    screen->LoadFromFile_DataSet(HandOver({{u"1", u"", u"甲", site.c_str(), u"", u"", u""}}), true);
    screen->atnStart->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !web_.Requests().empty(); }));

    // Becomes null when the screen is destroyed, which lets the test check for that without
    // touching the raw pointer, no longer valid after the return action.
    QPointer<TfrmSearchEmail> watch(screen);
    const int tabs = main->frmTab()->count();
    const int32_t lastId = main->FormShowManger().MaxFormId;
    screen->atnReturn->trigger();
    // The screen is deleted through Qt's deferred deletion, so it may still exist when the trigger
    // returns; this carries out the pending deletions before the checks.
    FlushDeferredDeletes();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(main->frmTab()->count(), tabs - 1);
    // Made anew on demand, with the next id.
    auto* again = qobject_cast<TfrmSearchEmail*>(main->GetSearchEmailForm(false));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->FormId(), lastId + 1);
    EXPECT_EQ(main->frmTab()->count(), tabs);
    EXPECT_FALSE(again->IsSearching());
    main.reset();
}

TEST(HandOverTest, BuiltFromAResultRowWithTheColumnSizes) {
    RSearchResultRow row;
    row.CustomerCode = std::u16string(60, u'c');
    row.CompanyName = u"甲公司";
    row.Url = u"www.a.test";
    row.EMail = u"a@a.com";
    row.CompanyRemark = u"描述";
    row.LXRName = std::u16string(300, u'n');
    // 254 units and a pair of two make 256, one more than the bound of 255. Cutting at 255 would
    // keep the first half of the pair, so the whole pair is dropped and 254 units remain.
    row.LXRZW = std::u16string(254, u'z') + u"\U0001F600";  // a pair across the bound
    row.Tel = u"123";
    row.Fax = std::u16string(300, u'f');
    row.SearchEngineType = 2;
    row.Address = u"北京";
    row.KeywordCode = u"K1";
    row.SearchEngineCode = u"E1";
    const RHandOverRow handed = MakeHandOverRow(row);
    // The code is cut from 60 to 50 characters and the contact name from 300 to 255, but the fax
    // number passes in full. State and CurUrl have no source in the result row and stay empty.
    EXPECT_EQ(handed.CustomerCode, std::u16string(50, u'c'));
    EXPECT_EQ(handed.State, u"");
    EXPECT_EQ(handed.CompanyName, u"甲公司");
    EXPECT_EQ(handed.Website, u"www.a.test");
    EXPECT_EQ(handed.CurUrl, u"");
    EXPECT_EQ(handed.EMail, u"a@a.com");
    EXPECT_EQ(handed.Remark, u"描述");
    EXPECT_EQ(handed.ContactName, std::u16string(255, u'n'));
    EXPECT_EQ(handed.ContactPosition, std::u16string(254, u'z')) << "no half surrogate pair";
    EXPECT_EQ(handed.Tel, u"123");
    EXPECT_EQ(handed.Fax, std::u16string(300, u'f')) << "no bound";
    EXPECT_EQ(handed.SearchEngineType, 2);
    EXPECT_EQ(handed.Address, u"北京");
    EXPECT_EQ(handed.KeywordCode, u"K1");
    EXPECT_EQ(handed.SearchEngineCode, u"E1");
    // The row's phone and e-mail are finds of the engine's directory page.
    EXPECT_EQ(
        handed.Finds,
        (std::vector<RFind>{
            {.Kind = TFindKind::Phone, .Value = u"123", .Page = u"directory: E1", .Labels = {}},
            {.Kind = TFindKind::Email, .Value = u"a@a.com", .Page = u"directory: E1", .Labels = {}},
        }));

    // A merged row names its engines; a row without contacts hands over no finds.
    row.SearchEngine = u"Brave, OpenStreetMap";
    row.EMail = u" ";
    EXPECT_EQ(MakeHandOverRow(row).Finds,
              (std::vector<RFind>{{.Kind = TFindKind::Phone,
                                   .Value = u"123",
                                   .Page = u"directory: Brave, OpenStreetMap",
                                   .Labels = {}}}));
    row.Tel.clear();
    EXPECT_TRUE(MakeHandOverRow(row).Finds.empty());
}

}  // namespace
}  // namespace mercaro
