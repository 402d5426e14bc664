// The keyword and filter dialogs: what the boxes show, what comes back (trimmed, with the
// type flags and ShowText rules), the clear button, and the modal results; the address view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "results/ut_EmailGrid.h"
#include "screens/frm_AddressView.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_HttpFilter.h"
#include "shell/ut_QtText.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;
using testing::GuiTest;
using testing::ReadFileBytes;

// The fields the dialog should carry over, recompute or reset all start from telling values.
// ShowText is "old", which none of the boxes holds, so a recomputed ShowText can be told from a
// kept one, and KeywordType is 5, so a reset to 0 shows.
RKeywordInfo SampleKeywordInfo() {
    RKeywordInfo info;
    info.KeywordCode = u"K1";
    info.ShowText = u"old";
    info.Keyword = u"led";
    info.KeyGroup = u"power supply";
    info.KeyAnyWords = u"red blue";
    info.Include = u"cheap";
    info.NotInclude = u"used";
    // The site limit and the result type have no box in the dialog. They are filled here so that
    // ReturnsTrimmedTextsWithTheirRules can see them come back empty and 0.
    info.LimiteWebSite = u"example.test";
    info.ResultType = 3;
    info.KeywordType = 5;
    info.FilterInfo.TitleBH = u"t";
    info.FilterInfo.FilterType = 2;
    return info;
}

// findChildren descends through nested widgets and follows the order of the child lists, so the
// expected lists in the tests depend on the order in which a dialog creates its labels. Given a
// group box, it finds that group's labels alone.
std::vector<QString> LabelTexts(const QWidget& Parent) {
    std::vector<QString> texts;
    for (const QLabel* label : Parent.findChildren<QLabel*>()) {
        texts.push_back(label->text());
    }
    return texts;
}

using KeywordDialogTest = GuiTest;

TEST_F(KeywordDialogTest, ShowsTheFiveTextsUnderTheirLabels) {
    TfrmEnterKeywords dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("输入关键词"));
    EXPECT_EQ(LabelTexts(dialog),
              (std::vector<QString>{QStringLiteral("关键词："), QStringLiteral("关键词组："),
                                    QStringLiteral("任一关键词："), QStringLiteral("同时包含："),
                                    QStringLiteral("同时不包含：")}));
    EXPECT_EQ(dialog.btnOk->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("取消"));
    // The trailing space belongs to the caption; the comparison is exact and fails without it.
    EXPECT_EQ(dialog.btnClear->text(), QStringLiteral("清空 "));
    // Read before the dialog is shown, so the width has to be in place once the constructor has
    // run.
    EXPECT_EQ(dialog.EKeyWord->width(), 393);

    // The five texts differ from one another, so two boxes filled from each other's field would
    // fail here.
    dialog.SetKeywordInfo(SampleKeywordInfo());
    EXPECT_EQ(dialog.EKeyWord->text(), QStringLiteral("led"));
    EXPECT_EQ(dialog.EKeyGroup->text(), QStringLiteral("power supply"));
    EXPECT_EQ(dialog.EKeyAnyWords->text(), QStringLiteral("red blue"));
    EXPECT_EQ(dialog.EInclude->text(), QStringLiteral("cheap"));
    EXPECT_EQ(dialog.ENotInclude->text(), QStringLiteral("used"));
}

// Boxes as typed → the fields, KeywordType and ShowText that come back.
TEST_F(KeywordDialogTest, ReturnsTrimmedTextsWithTheirRules) {
    // The first three members are what is typed, the last two what must come back. The two include
    // and exclude boxes keep the sample's "cheap" and "used" in all the rows.
    struct TCase {
        const char16_t* Keyword;
        const char16_t* KeyGroup;
        const char16_t* KeyAnyWords;
        const char16_t* ShowText;
        int32_t KeywordType;
    };
    // ShowText is the first non-empty trimmed text in the order keyword, group, any words. "  led
    // " trims back to the stored "led" and keeps type 5, while "\tlamp " becomes "lamp", a change,
    // and gives 0. With " x  y " only the ends are trimmed, so both inner spaces stay. In the last
    // row ShowText is empty although the include box still holds "cheap": that box never supplies
    // it.
    const TCase cases[] = {
        // Unchanged texts keep the type; the set is still freed of its site.
        {u"led", u"power supply", u"red blue", u"led", 5},
        {u"  led  ", u"power supply", u"red blue", u"led", 5},
        {u"\tlamp ", u"power supply", u"red blue", u"lamp", 0},
        {u"", u"power supply", u"x y", u"power supply", 0},
        {u"", u"", u" x  y ", u"x  y", 0},
        {u"", u"", u"", u"", 0},
    };
    for (const TCase& c : cases) {
        // A new dialog per row, so that neither typed text nor a type already reset carries over
        // into the next case.
        TfrmEnterKeywords dialog;
        dialog.SetKeywordInfo(SampleKeywordInfo());
        dialog.EKeyWord->setText(ToQString(c.Keyword));
        dialog.EKeyGroup->setText(ToQString(c.KeyGroup));
        dialog.EKeyAnyWords->setText(ToQString(c.KeyAnyWords));
        const RKeywordInfo info = dialog.GetKeywordInfo();
        EXPECT_EQ(info.ShowText, c.ShowText) << TextToUtf8(c.Keyword);
        EXPECT_EQ(info.KeywordType, c.KeywordType) << TextToUtf8(c.Keyword);
        EXPECT_EQ(info.Keyword, TrimText(c.Keyword));
        EXPECT_EQ(info.KeyAnyWords, TrimText(c.KeyAnyWords));
        // The site limit and the result type are dropped even in the first two rows, where the
        // unchanged texts keep KeywordType at 5.
        EXPECT_TRUE(info.LimiteWebSite.empty());
        EXPECT_EQ(info.ResultType, 0);
        // The code and the filter have no box here; they must pass from SetKeywordInfo to
        // GetKeywordInfo untouched, or accepting the dialog would lose them for the caller.
        EXPECT_EQ(info.KeywordCode, u"K1");
        EXPECT_EQ(info.FilterInfo, SampleKeywordInfo().FilterInfo);
    }
}

TEST_F(KeywordDialogTest, ClearEmptiesTheBoxesOnlyAndOkThenGivesAnEmptySet) {
    TfrmEnterKeywords dialog;
    dialog.SetKeywordInfo(SampleKeywordInfo());
    dialog.show();
    // QApplication::focusWidget gives a widget only while a window of the application is active,
    // so the focus check below needs the dialog active first.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The focus starts on the last box, so finding it on EKeyWord afterwards proves that the clear
    // button moved it there.
    dialog.ENotInclude->setFocus();
    QTest::mouseClick(dialog.btnClear, Qt::LeftButton);
    for (const QLineEdit* box : {dialog.EKeyWord, dialog.EKeyGroup, dialog.EKeyAnyWords,
                                 dialog.EInclude, dialog.ENotInclude}) {
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    }
    EXPECT_EQ(QApplication::focusWidget(), dialog.EKeyWord);

    // ShowModal blocks until the dialog closes, so the click is queued beforehand and runs once
    // the modal event loop turns. Queued after the call, it would never be reached.
    QTimer::singleShot(0, &dialog, [&] { dialog.btnOk->click(); });
    ASSERT_EQ(dialog.ShowModal(), TfrmModel::mrOk);
    const RKeywordInfo info = dialog.GetKeywordInfo();
    // The boxes are still readable after the dialog has closed. ShowText is empty too, not the
    // sample's "old", and the type falls from 5 to 0 because the texts changed.
    EXPECT_TRUE(info.Keyword.empty() && info.KeyGroup.empty() && info.KeyAnyWords.empty() &&
                info.Include.empty() && info.NotInclude.empty() && info.ShowText.empty());
    EXPECT_EQ(info.KeywordType, 0);
}

// The screen's round trip: a cancelled dialog leaves its keyword set exactly as it was.
TEST_F(KeywordDialogTest, CancelLeavesTheCallersSetAlone) {
    RKeywordInfo screenSet = SampleKeywordInfo();
    TfrmEnterKeywords dialog;
    dialog.SetKeywordInfo(screenSet);
    // An edit is needed before cancelling; with the boxes untouched, a dialog that wrote its texts
    // through to the caller would go unnoticed.
    dialog.EKeyWord->setText(QStringLiteral("changed"));
    QTimer::singleShot(0, &dialog, [&] { dialog.btnCancel->click(); });
    // The caller takes the result over on mrOk alone. Cancel skips this branch, and the comparison
    // with a fresh sample then shows that the dialog did not alter screenSet by itself.
    if (dialog.ShowModal() == TfrmModel::mrOk) {
        screenSet = dialog.GetKeywordInfo();
    }
    EXPECT_EQ(screenSet, SampleKeywordInfo());
}

using FilterDialogTest = GuiTest;

TEST_F(FilterDialogTest, ShowsThreeGroupsOfIncludeAndExcludeBoxes) {
    TfrmHttpFilter dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("搜索过滤"));
    std::vector<QString> groups;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        groups.push_back(group->title());
        // The search starts at the group, so a label placed in the wrong group fails here even if
        // the dialog as a whole has the right six.
        const std::vector<QString> labels = LabelTexts(*group);
        EXPECT_EQ(labels,
                  (std::vector<QString>{QStringLiteral("包  含："), QStringLiteral("不包含：")}));
    }
    EXPECT_EQ(groups, (std::vector<QString>{QStringLiteral("公司名称"), QStringLiteral("网址"),
                                            QStringLiteral("描述")}));
    // The title is read as a Qt property, which spares a cast to QGroupBox; a parent of another
    // kind without a title would give an empty string and fail the comparison.
    EXPECT_EQ(dialog.ETitleBH->parentWidget()->property("title").toString(),
              QStringLiteral("公司名称"));
    EXPECT_EQ(dialog.EHttpBBH->parentWidget()->property("title").toString(),
              QStringLiteral("网址"));
    EXPECT_EQ(dialog.EContentBH->parentWidget()->property("title").toString(),
              QStringLiteral("描述"));
}

TEST_F(FilterDialogTest, RoundTripTrimsAndResetsTheTypeOnlyOnChange) {
    RHttpFilterInfo start;
    start.TitleBH = u"co";
    start.TitleBBH = u"shop";
    start.HttpBH = u"www";
    start.HttpBBH = u"blog";
    start.ContentBH = u"led";
    start.ContentBBH = u"used";
    start.FilterType = 4;

    TfrmHttpFilter dialog;
    dialog.SetFilterInfo(start);
    EXPECT_EQ(dialog.ETitleBBH->text(), QStringLiteral("shop"));
    EXPECT_EQ(dialog.EContentBBH->text(), QStringLiteral("used"));
    // "  www " trims to the stored "www", so the whole structure must equal start, FilterType 4
    // included. Comparing before trimming would reset the type for mere spaces.
    dialog.EHTTPBH->setText(QStringLiteral("  www "));
    EXPECT_EQ(dialog.GetFilterInfo(), start) << "trimmed to the same text: nothing changed";

    // Only the outer spaces go: the quotes and the space inside them stay, giving "a b" in quotes
    // followed by c. This is a real change from "blog", so FilterType drops from 4 to 0 while the
    // other texts stay.
    dialog.EHttpBBH->setText(QStringLiteral(" \"a b\" c "));
    const RHttpFilterInfo changed = dialog.GetFilterInfo();
    EXPECT_EQ(changed.HttpBBH, u"\"a b\" c");
    EXPECT_EQ(changed.FilterType, 0);
    EXPECT_EQ(changed.TitleBBH, u"shop");

    // Closing the window without either button has to count as a cancel, so that a caller testing
    // for mrOk keeps its old filter.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    EXPECT_EQ(dialog.ShowModal(), TfrmModel::mrCancel);
}

using AddressViewTest = GuiTest;

// The address view shows every address with its labels in words, in the harvest's order until
// a column is clicked, and narrows as the boxes ask.
TEST_F(AddressViewTest, SortsAndNarrowsTheAddressesByTextAndLabel) {
    TExportTable table;
    // The numbers used below are positions in this list: 2 is the address, 4 to 6 are the labels,
    // 7 is the state.
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    table.Rows = {
        {u"Beta", u"www.beta.example", u"sales@beta.example", u"http://www.beta.example/", u"yes",
         u"no", u"yes", u"done"},
        {u"Acme", u"www.acme.example", u"anna@gmail.com", u"http://www.acme.example/team", u"no",
         u"yes", u"no", u"done"},
        {u"Acme", u"www.acme.example", u"info@acme.example", u"http://www.acme.example/", u"yes",
         u"no", u"yes", u"done"},
    };
    TfrmAddressView view(table);
    // Reads the rows after sorting and narrowing, so one comparison checks both which addresses
    // are left and their order.
    const auto emails = [&view] {
        std::vector<std::u16string> shown;
        for (const std::vector<std::u16string>& row : view.ShownRows()) {
            shown.push_back(row.at(2));
        }
        return shown;
    };
    EXPECT_EQ(emails(), (std::vector<std::u16string>{u"sales@beta.example", u"anna@gmail.com",
                                                     u"info@acme.example"}));
    // The labels' yes and no are shown as 是 and 否, while the state word "done" stays as the table
    // holds it.
    EXPECT_EQ(view.ShownRows().at(1),
              (std::vector<std::u16string>{u"Acme", u"www.acme.example", u"anna@gmail.com",
                                           u"http://www.acme.example/team", u"否", u"是", u"否",
                                           u"done"}));

    view.GridAddresses->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(emails(), (std::vector<std::u16string>{u"anna@gmail.com", u"info@acme.example",
                                                     u"sales@beta.example"}));
    // Index 0 of a label box asks for nothing, 1 for yes and 2 for no. Here the one freemail
    // address, anna's, drops out and the sorting stays.
    view.cbFreemail->setCurrentIndex(2);  // 否
    EXPECT_EQ(emails(), (std::vector<std::u16string>{u"info@acme.example", u"sales@beta.example"}));
    // The conditions add up, and case does not count. "ACME" matches both Acme rows, but anna's is
    // already out by its freemail label, so info is left; its role label is yes, so asking for no
    // next empties the list.
    view.EFind->setText(QStringLiteral("ACME"));
    EXPECT_EQ(emails(), (std::vector<std::u16string>{u"info@acme.example"}));
    view.cbRole->setCurrentIndex(2);  // 否
    EXPECT_TRUE(emails().empty());
    // Each condition is lifted by itself. With the text and role boxes open again, freemail yes
    // leaves anna's address alone.
    view.EFind->clear();
    view.cbRole->setCurrentIndex(0);
    view.cbFreemail->setCurrentIndex(1);  // 是
    EXPECT_EQ(emails(), (std::vector<std::u16string>{u"anna@gmail.com"}));
}

// Addresses a verification judged show their state and reason in words, after the other
// columns; a table without verdicts shows no such columns.
TEST_F(AddressViewTest, ShowsEachAddresssVerdictWhenTheTableHoldsThem) {
    TExportTable table;
    // The two verdict fields follow the eight usual ones, which puts them in columns 8 and 9.
    table.FieldNames = {u"CompanyName", u"Website",    u"EMail", u"Page",       u"Role",
                        u"Freemail",    u"SameDomain", u"State", u"EmailState", u"EmailReason"};
    table.Rows = {{u"Acme", u"acme.example", u"info@acme.example", u"", u"yes", u"no", u"yes",
                   u"done", u"risky", u"catch-all"},
                  {u"Acme", u"acme.example", u"x@acme.example", u"", u"no", u"no", u"yes", u"done",
                   u"undeliverable", u"mailbox-refused"}};
    const TfrmAddressView view(table);
    ASSERT_EQ(view.GridAddresses->model()->columnCount(), 10);
    EXPECT_EQ(view.GridAddresses->model()->headerData(8, Qt::Horizontal).toString(),
              QStringLiteral("验证"));
    const std::vector<std::vector<std::u16string>> rows = view.ShownRows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(std::vector<std::u16string>(rows[0].begin() + 8, rows[0].end()),
              (std::vector<std::u16string>{u"有风险", u"全收邮箱"}));
    EXPECT_EQ(rows[1].at(9), u"邮箱被拒绝");

    // The names and the rows are cut to the same eight fields, so the row width still matches the
    // header.
    table.FieldNames.resize(8);
    for (std::vector<std::u16string>& row : table.Rows) {
        row.resize(8);
    }
    // The temporary view lives to the end of the statement, long enough for its model to be asked.
    EXPECT_EQ(TfrmAddressView(table).GridAddresses->model()->columnCount(), 8);
}

// Takes the links the desktop is asked to open, for the schemes it is registered for.
class TUrlCatcher final : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, given here as a string. Renaming Open without
    // changing this string still compiles, but the links no longer arrive.
    explicit TUrlCatcher(std::initializer_list<const char*> Schemes) {
        for (const char* scheme : Schemes) {
            schemes_.push_back(QString::fromLatin1(scheme));
            QDesktopServices::setUrlHandler(schemes_.back(), this, "Open");
        }
    }
    // Handlers are registered for the whole process, so they are taken back here; otherwise the
    // registration would outlast the test that needs it.
    ~TUrlCatcher() override {
        for (const QString& scheme : schemes_) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    TUrlCatcher(const TUrlCatcher&) = delete;
    TUrlCatcher& operator=(const TUrlCatcher&) = delete;

    // Links in the order they were opened, one entry per call, so a link opened twice shows as two
    // entries.
    std::vector<QString> Opened;

public slots:
    void Open(const QUrl& Url) { Opened.push_back(Url.toString()); }

private:
    std::vector<QString> schemes_;
};

// With every kind of find the view shows each with its kind, its value under a column of its
// own title, the labels of addresses alone, and opens a find in its program on a double click
// or Enter: a number by tel:, WhatsApp and a profile by https:, an address by mailto:.
TEST_F(AddressViewTest, ListsEveryFindWithItsKindAndOpensItInItsProgram) {
    TEmailGrid grid;
    grid.AddRow(u"1", u"Acme", u"acme.test");
    // The finds are applied between the row's extracting and finished states, the order in which a
    // harvest reports them.
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    for (const RHarvestAddress& find : {
             RHarvestAddress{1, u"info@acme.test", u"http://acme.test/", TFindKind::Email},
             RHarvestAddress{1, u"+4930123", u"http://acme.test/c", TFindKind::Phone},
             RHarvestAddress{1, u"+4930999", u"http://acme.test/c", TFindKind::WhatsApp},
             RHarvestAddress{1, u"https://www.linkedin.com/company/acme", u"http://acme.test/",
                             TFindKind::LinkedIn},
         }) {
        grid.Apply(find);
    }
    grid.Apply(RowState(1, THarvestRowState::Finished));
    TfrmAddressView view(grid.PerFindTable());
    const QAbstractItemModel& model = *view.GridAddresses->model();
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("联系方式"));
    // A phone number has no role, freemail or domain label, so its three label columns are empty,
    // neither 是 nor 否.
    EXPECT_EQ(view.ShownRows().at(1),
              (std::vector<std::u16string>{u"Acme", u"acme.test", u"电话", u"+4930123",
                                           u"http://acme.test/c", u"", u"", u"", u"done"}));
    // The kind column shifts what follows it by one: the role label, column 4 in a table of
    // addresses alone, is column 5 here.
    EXPECT_EQ(view.ShownRows().at(0).at(4 + 1), u"是") << "an address keeps its labels";
    // The address has role yes and the other three finds have no label, so asking for no leaves
    // nothing. Treating an empty label as no would show three rows.
    view.cbRole->setCurrentIndex(2);  // 否
    EXPECT_TRUE(view.ShownRows().empty()) << "a find without labels is neither";
    view.cbRole->setCurrentIndex(0);

    // Registered before the first click, so that these links reach the catcher and not the
    // desktop's own programs.
    const TUrlCatcher catcher{"tel", "https", "mailto"};
    // The view must be shown and laid out before visualRect can give the cells' places for the
    // mouse.
    view.show();
    QApplication::processEvents();
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = view.GridAddresses->model()->index(row, 3);
        // Rows 0 and 2 are opened by double click, rows 1 and 3 by Enter, so both ways are tried
        // on two kinds of find each.
        if (row % 2 == 0) {
            const QRect cell = view.GridAddresses->visualRect(index);
            // A double click as a hand makes it: the press, then the second click.
            QTest::mouseClick(view.GridAddresses->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(view.GridAddresses->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            view.GridAddresses->setCurrentIndex(index);
            QTest::keyClick(view.GridAddresses, Qt::Key_Return);
        }
    }
    // Four entries for four rows also show that the single click before a double click opens
    // nothing. The phone link keeps the plus sign, whereas the WhatsApp link drops it: +4930999
    // becomes wa.me/4930999.
    EXPECT_EQ(catcher.Opened,
              (std::vector<QString>{QStringLiteral("mailto:info@acme.test"),
                                    QStringLiteral("tel:+4930123"),
                                    QStringLiteral("https://wa.me/4930999"),
                                    QStringLiteral("https://www.linkedin.com/company/acme")}));
    EXPECT_TRUE(view.FindUrl(9).isEmpty()) << "no row";
}

// The view exports the rows it shows, in its order, with the choices the grids' exports offer;
// with none shown it says there is nothing to export.
TEST_F(AddressViewTest, ExportsTheRowsItShowsLikeTheGrids) {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    table.Rows = {
        {u"Beta", u"beta.example", u"sales@beta.example", u"http://beta.example/", u"yes", u"no",
         u"yes", u"done"},
        {u"Acme", u"acme.example", u"anna@gmail.com", u"http://acme.example/t", u"no", u"yes",
         u"no", u"done"},
        {u"Acme", u"acme.example", u"info@acme.example", u"http://acme.example/", u"yes", u"no",
         u"yes", u"done"},
    };
    TfrmAddressView view(table);
    // Narrowing removes anna's row and sorting puts info before sales, the reverse of the table.
    // Both files below must show this, so an export taken from the table itself would fail.
    view.cbFreemail->setCurrentIndex(2);  // 否
    view.GridAddresses->sortByColumn(2, Qt::AscendingOrder);

    const std::filesystem::path file = ProgramDir() / "addresses.csv";
    // The name is queued before the click because the export asks for it while the click is being
    // handled.
    Settings().QueueSaveFileName(file);
    view.btnExport->click();
    // The first choice writes tab-separated UTF-16 with a byte order mark, despite the .csv
    // ending. The column titles are the translated ones, but the labels stay yes and no, unlike in
    // the view.
    EXPECT_EQ(
        ReadFileBytes(file),
        EncodeUtf16LeWithBom(u"标题\t网址\tEmail\t来源页面\t角色邮箱\t免费邮箱\t同域名\t状态\r\n"
                             u"Acme\tacme.example\tinfo@acme.example\thttp://acme.example/"
                             u"\tyes\tno\tyes\tdone\r\n"
                             u"Beta\tbeta.example\tsales@beta.example\thttp://beta.example/"
                             u"\tyes\tno\tyes\tdone\r\n"));
    // The 2 selects the third filter, counted from 0: comma-separated UTF-8. The name has no
    // ending, so .csv is added, and the file of the first export is replaced.
    Settings().QueueSaveFileName(ProgramDir() / "addresses", 2);
    view.btnExport->click();
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "addresses.csv"),
              "\xEF\xBB\xBF"
              "标题,网址,Email,来源页面,角色邮箱,免费邮箱,同域名,状态\r\n"
              "Acme,acme.example,info@acme.example,http://acme.example/,yes,no,yes,done\r\n"
              "Beta,beta.example,sales@beta.example,http://beta.example/,yes,no,yes,done\r\n");
    // Taking the calls also empties the record, which lets the last check of this test speak for
    // the final click alone.
    const std::vector<RSaveDialogCall> dialogs = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].Filter,
              u"Excel File|*.csv|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv|"
              u"Tab-separated text, UTF-16|*.txt");
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"导出完成!", u"导出完成!"));

    // No row contains this text, so the view is empty although its table still holds three rows.
    // The message comes without a save dialog having been opened.
    view.EFind->setText(QStringLiteral("nobody"));
    view.btnExport->click();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"无数据导出"));
    EXPECT_TRUE(Settings().TakeSaveDialogCalls().empty());
}

// The view opens wide enough to show each column's texts whole, and within the screen; a
// page address too long for that is cut, its whole text in the tool tip.
TEST_F(AddressViewTest, OpensShowingEveryColumn) {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    table.Rows = {{u"Acme", u"acme.example", u"info@acme.example", u"http://acme.example/", u"yes",
                   u"no", u"yes", u"done"}};
    // 20 characters of address and 200 more make 220, enough to ask for more width than the view
    // gives the column.
    const std::u16string longPage = u"http://acme.example/" + std::u16string(200, u'p');
    for (const bool longAddress : {false, true}) {
        SCOPED_TRACE(longAddress);
        // The text is set before the view is built, because the opening width depends on the texts
        // it holds.
        table.Rows[0][3] = longAddress ? longPage : u"http://acme.example/";
        TfrmAddressView view(table);
        view.show();
        QApplication::processEvents();
        const QTableView& grid = *view.GridAddresses;
        // QTableView makes sizeHintForColumn protected while QAbstractItemView has it public.
        // Calling through the base reference is allowed and still runs the table's own version.
        const QAbstractItemView& cells = grid;
        const QRect screen = view.screen()->availableGeometry();
        EXPECT_LE(view.frameGeometry().width(), screen.width());
        EXPECT_LE(view.frameGeometry().height(), screen.height());
        for (int c = 0; c < grid.model()->columnCount(); ++c) {
            SCOPED_TRACE(c);
            // A column needs room for its widest cell and for its header, so the larger of the two
            // hints counts.
            const int texts =
                std::max(cells.sizeHintForColumn(c), grid.horizontalHeader()->sectionSizeHint(c));
            // With the long address only column 3 is checked, and it must be narrower than its
            // text; the other columns are free to give way.
            if (!longAddress) {
                EXPECT_GE(grid.columnWidth(c), texts) << "shown whole";
            } else if (c == 3) {
                EXPECT_LT(grid.columnWidth(c), texts) << "the long address is cut";
            }
        }
        if (!longAddress) {
            // A scroll range of 0 means that the columns together fit the visible width. Columns
            // wide enough one by one could still run past the edge.
            EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0) << "no column out of sight";
        }
    }
}

}  // namespace
}  // namespace mercaro

#include "test_dialogs.moc"
