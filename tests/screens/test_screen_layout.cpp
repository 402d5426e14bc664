// The program's window as a user meets it: both screens at the sizes users have, with nothing
// cut next to empty room; the cut cells' tool tips; names for screen readers and keys for the
// main actions; the first start's welcome; the Help menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ut_TrawlixService.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/sfcDBTree.h"
#include "screens/ut_HandOver.h"
#include "screens/ut_ScreenCommands.h"
#include "screens/ut_ScreenWidgets.h"
#include "shell/frm_About.h"
#include "shell/frm_Login.h"
#include "shell/frm_Main.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using testing::GuiTest;
using ::testing::HasSubstr;
using ::testing::Not;

RHandOverRow Site(std::u16string Code, std::u16string Company, std::u16string Website) {
    RHandOverRow row;
    row.CustomerCode = std::move(Code);
    row.CompanyName = std::move(Company);
    row.Website = std::move(Website);
    return row;
}

// A few sites, as the website screen hands them over.
THandOverRows SomeSites() {
    THandOverRows rows;
    for (const char16_t* n : {u"1", u"2", u"3"}) {
        rows.push_back(Site(n, u"Company " + std::u16string(n),
                            u"http://127.0.0.1:1/site" + std::u16string(n)));
    }
    return rows;
}

class ScreenLayoutTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        Settings().UserInfo.UserName = u"demo@mercaro-demo.test";
        Settings().UserInfo.LoginAccount = u"demo@mercaro-demo.test";
        main_ = std::make_unique<TfrmMain>();
        RegisterScreenCommands(*main_);
        main_->show();
        website_ = main_->findChild<TfrmSearchHttp*>();
        email_ = qobject_cast<TfrmSearchEmail*>(main_->GetSearchEmailForm(false));
        ASSERT_NE(website_, nullptr);
        ASSERT_NE(email_, nullptr);
    }
    void TearDown() override {
        main_.reset();
        GuiTest::TearDown();
    }

    void ShowAt(int Width, int Height) {
        main_->setGeometry(0, 0, Width, Height);
        QApplication::processEvents();
    }
    void ShowTab(int Index) {
        main_->frmTab()->setCurrentIndex(Index);
        QApplication::processEvents();
    }

    std::unique_ptr<TfrmMain> main_;
    TfrmSearchHttp* website_ = nullptr;
    TfrmSearchEmail* email_ = nullptr;
};

// Every visible column at least as wide as its header, and the columns together fill the
// grid: no cut header next to empty room.
void ExpectColumnsUseTheRoom(const QTableView& Grid) {
    const QHeaderView& header = *Grid.horizontalHeader();
    int total = 0;
    for (int col = 0; col < header.count(); ++col) {
        if (header.isSectionHidden(col)) {
            continue;
        }
        SCOPED_TRACE(header.model()->headerData(col, Qt::Horizontal).toString().toStdString());
        EXPECT_GE(header.sectionSize(col), header.sectionSizeHint(col));
        total += header.sectionSize(col);
    }
    EXPECT_GE(total, Grid.viewport()->width() - 1) << Grid.objectName().toStdString();
}

TEST_F(ScreenLayoutTest, TheAddressColumnTakesTheRoomAt1920AndNoColumnIsNarrowerThanItsHeader) {
    email_->LoadFromFile_DataSet(SomeSites(), true);
    for (const auto& [width, height] : {std::pair{1920, 1080}, {1280, 800}, {1024, 768}}) {
        SCOPED_TRACE(width);
        ShowAt(width, height);
        ShowTab(1);
        const QHeaderView& header = *email_->GridCustomer->horizontalHeader();
        EXPECT_GT(header.sectionSize(TEmailGrid::kEMailsCol),
                  header.sectionSizeHint(TEmailGrid::kEMailsCol));
        ExpectColumnsUseTheRoom(*email_->GridCustomer);
        // However narrow the window, the addresses keep a third of the grid in sight.
        EXPECT_GE(header.sectionSize(TEmailGrid::kEMailsCol),
                  email_->GridCustomer->viewport()->width() / 3);
        ShowTab(0);
        ExpectColumnsUseTheRoom(*website_->GridSearchRecord);
    }
    // At 1920 the addresses get what the narrower sizes cannot give them, and stay the widest
    // column beside the numbers' and profiles'.
    ShowAt(1280, 800);
    ShowTab(1);
    const int at1280 = email_->GridCustomer->columnWidth(TEmailGrid::kEMailsCol);
    ShowAt(1920, 1080);
    ShowTab(1);
    const int at1920 = email_->GridCustomer->columnWidth(TEmailGrid::kEMailsCol);
    EXPECT_GT(at1920, at1280);
    for (int col = 0; col < TEmailGrid::kColCount; ++col) {
        if (col != TEmailGrid::kEMailsCol) {
            EXPECT_GT(at1920, email_->GridCustomer->columnWidth(col)) << col;
        }
    }

    // A column dragged narrower than its header comes back to the header's width.
    QHeaderView& header = *email_->GridCustomer->horizontalHeader();
    header.resizeSection(TEmailGrid::kStateCol, 3);
    EXPECT_GE(header.sectionSize(TEmailGrid::kStateCol),
              header.sectionSizeHint(TEmailGrid::kStateCol));
}

TEST_F(ScreenLayoutTest, NoStatusPaneTextIsCutAt1280) {
    email_->LoadFromFile_DataSet(SomeSites(), true);
    ShowAt(1280, 800);
    for (int tab : {0, 1}) {
        ShowTab(tab);
        for (QStatusBar* bar : main_->findChildren<QStatusBar*>()) {
            if (!bar->isVisible()) {
                continue;
            }
            for (QLabel* pane : bar->findChildren<QLabel*>()) {
                if (!pane->isVisible() || pane->text().isEmpty()) {
                    continue;
                }
                SCOPED_TRACE(pane->objectName().toStdString() + ": " + pane->text().toStdString());
                EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()),
                          pane->contentsRect().width());
            }
        }
    }
    EXPECT_EQ(main_->StatusOperator()->text(), QStringLiteral("操作员：demo@mercaro-demo.test"));
}

// The room a text needs inside a line edit: the text itself, the box's text margins, its frame
// and the two pixels QLineEdit keeps on either side.
int RoomFor(const QLineEdit& Box, const QString& Text) {
    const QMargins margins = Box.textMargins();
    const int frame = Box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &Box);
    return Box.fontMetrics().horizontalAdvance(Text) + margins.left() + margins.right() +
           2 * frame + 4;
}

// At 1280 x 800, in both languages, the keyword box shows its whole placeholder and the keyword
// dialog cuts none of its labels, boxes or buttons: what the layout gives each is at least
// what its size hint asks.
TEST_F(ScreenLayoutTest, TheKeywordPlaceholderAndTheKeywordDialogFitAt1280InBothLanguages) {
    for (const TLanguage language : {TLanguage::Chinese, TLanguage::English}) {
        SCOPED_TRACE(language == TLanguage::English ? "English" : "Chinese");
        TTranslations translations;
        ASSERT_TRUE(translations.Install(language, MERCARO_QM_FOLDER));
        main_ = std::make_unique<TfrmMain>();
        RegisterScreenCommands(*main_);
        main_->show();
        website_ = main_->findChild<TfrmSearchHttp*>();
        ASSERT_NE(website_, nullptr);
        ShowAt(1280, 800);
        ShowTab(0);
        const QLineEdit& box = *website_->EKeyWord;
        ASSERT_FALSE(box.placeholderText().isEmpty());
        // The least the layout may give it, which holds in any window size.
        EXPECT_GE(std::max(box.minimumWidth(), box.minimumSizeHint().width()),
                  RoomFor(box, box.placeholderText()));
        EXPECT_GE(box.width(), RoomFor(box, box.placeholderText()));

        TfrmEnterKeywords dialog;
        dialog.show();
        QApplication::processEvents();
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            SCOPED_TRACE(edit->objectName().toStdString());
            EXPECT_GE(edit->width(), edit->minimumSizeHint().width());
            EXPECT_TRUE(dialog.rect().contains(edit->geometry()));
        }
        dialog.hide();
        main_.reset();
    }
}

TEST_F(ScreenLayoutTest, NumberBoxesKeepTheirNaturalWidth) {
    ShowAt(1920, 1080);
    ShowTab(0);
    for (QSpinBox* box : {website_->ESearchStartRecord, website_->ESearchEndRecord}) {
        EXPECT_LE(box->width(), box->sizeHint().width()) << box->objectName().toStdString();
    }
}

TEST_F(ScreenLayoutTest, ACutCellShowsItsWholeTextAsItsToolTip) {
    ShowAt(1280, 800);
    ShowTab(1);
    const std::u16string longTitle(200, u'长');
    email_->LoadFromFile_DataSet(
        {Site(u"1", longTitle, u"http://127.0.0.1:1/"), Site(u"2", u"短", u"http://127.0.0.1:1/b")},
        true);
    QTableView& grid = *email_->GridCustomer;
    QApplication::processEvents();
    const auto tipAt = [&grid](int Row, int Col) {
        QToolTip::hideText();
        EXPECT_TRUE(ProcessEventsUntil([] { return !QToolTip::isVisible(); }));
        const QModelIndex index = grid.model()->index(Row, Col);
        const QRect cell = grid.visualRect(index);
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        grid.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(0, TEmailGrid::kTitleCol), ToQString(longTitle));
    EXPECT_EQ(tipAt(1, TEmailGrid::kTitleCol), QString()) << "a cell that fits has no tip";
    QToolTip::hideText();
}

// What a screen reader reads: every control a user can reach by keyboard has a name.
TEST_F(ScreenLayoutTest, EveryControlHasANameForScreenReaders) {
    email_->LoadFromFile_DataSet(SomeSites(), true);
    for (int tab : {0, 1}) {
        ShowTab(tab);
        QWidget* screen = tab == 0 ? static_cast<QWidget*>(website_) : email_;
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                                 qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                                 qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                                 qobject_cast<QLineEdit*>(widget) != nullptr ||
                                 qobject_cast<QProgressBar*>(widget) != nullptr;
            if (!control || !widget->isVisibleTo(screen) ||
                qobject_cast<QAbstractItemView*>(widget->parentWidget()) != nullptr ||
                qobject_cast<QLineEdit*>(widget->parentWidget()) != nullptr ||
                qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr) {
                continue;
            }
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(face, nullptr);
            EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
}

TEST_F(ScreenLayoutTest, StartStopAndExportHaveKeysOnTheScreenInFront) {
    const struct {
        QWidget* Screen;
        QAction* Action;
        QKeySequence Keys;
    } cases[] = {
        {website_, website_->atnStart, QKeySequence(Qt::Key_F5)},
        {website_, website_->atnStop, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {website_, website_->atnExportFile, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {email_, email_->atnStart, QKeySequence(Qt::Key_F5)},
        {email_, email_->atnStop, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {email_, email_->atnPause, QKeySequence(Qt::Key_F6)},
        {email_, email_->atnExportFileAllEmail, QKeySequence(Qt::CTRL | Qt::Key_E)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action->objectName().toStdString());
        EXPECT_EQ(c.Action->shortcut(), c.Keys);
        // The keys live on the screen, so the hidden screen's keys are not in the way.
        EXPECT_TRUE(c.Screen->actions().contains(c.Action));
        EXPECT_THAT(c.Action->toolTip().toStdString(),
                    HasSubstr(c.Keys.toString(QKeySequence::NativeText).toStdString()));
    }
    // The key reaches the action of the screen in front, and only that one.
    ShowTab(1);
    main_->activateWindow();
    QApplication::setActiveWindow(main_.get());
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == main_.get(); }));
    int websiteStarts = 0;
    int emailStarts = 0;
    QObject::connect(website_->atnStart, &QAction::triggered, [&] { ++websiteStarts; });
    QObject::connect(email_->atnStart, &QAction::triggered, [&] { ++emailStarts; });
    QTest::keyClick(main_.get(), Qt::Key_F5);
    EXPECT_EQ(emailStarts, 1);
    EXPECT_EQ(websiteStarts, 0);
    Settings().TakeMsgBoxCalls();
}

class FirstStartTest : public GuiTest {};

TEST_F(FirstStartTest, WithoutServiceOrAccountTheWebsiteScreenWelcomesUntilClosed) {
    EXPECT_FALSE(HasSomethingToSignInTo()) << "nothing to sign in to: no dialog";
    std::filesystem::copy_file(std::filesystem::path(MERCARO_DATA_DIR) / "Catalogue.json",
                               ProgramDir() / "Catalogue.json");
    {
        TfrmSearchHttp screen;
        EXPECT_FALSE(screen.PanelWelcome->isHidden());
        EXPECT_GT(screen.treeSearchEngine->topLevelItemCount(), 0) << "the local catalogue";
        EXPECT_TRUE(TakeMsgBoxes().empty()) << "a welcome, not an error";
        screen.PanelWelcome->findChild<QPushButton*>(QStringLiteral("btnWelcomeClose"))->click();
        EXPECT_TRUE(screen.PanelWelcome->isHidden());
    }
    {
        TfrmSearchHttp again;
        EXPECT_TRUE(again.PanelWelcome->isHidden()) << "closed for good";
    }
}

TEST_F(FirstStartTest, AnAccountOrAServiceMeansSigningIn) {
    {
        Settings().UserInfo.LoginAccount = u"zhang";
        TfrmSearchHttp screen;
        EXPECT_TRUE(screen.PanelWelcome->isHidden()) << "signed in: no welcome";
        Settings().UserInfo.LoginAccount.clear();
    }
    Settings().WriteSetting(kLoginSection, u"LoginAccount", u"zhang");
    EXPECT_TRUE(HasSomethingToSignInTo()) << "an account given before";
    Settings().WriteSetting(kLoginSection, u"LoginAccount", u"");
    EXPECT_FALSE(HasSomethingToSignInTo());
    testing::WriteFileBytes(Settings().TrawlixWebService->IniFileName(),
                            "[Server]\nService=http://127.0.0.1:1/\n");
    EXPECT_TRUE(HasSomethingToSignInTo()) << "a catalogue service";
}

// The guide shows in a window of the program's own, whatever viewers the desktop has: the
// README's text, its pictures from its folder, and the window beside the main one, not
// in front of it for good.
TEST_F(ScreenLayoutTest, HelpShowsTheUserGuideInItsOwnWindowAndTellsVersionAndLicences) {
    main_->atnUserGuide->trigger();
    EXPECT_EQ(main_->UserGuide(), nullptr);
    EXPECT_EQ(TakeMsgBoxes().size(), 1u) << "no guide beside the program: said so";

    std::filesystem::create_directories(ProgramDir() / "docs");
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(ToQString(PathToText(ProgramDir() / "docs" / "shot.png"))));
    testing::WriteFileBytes(ProgramDir() / "README.md",
                            "# Mercaro\n\nFind **company websites**.\n\n![shot](docs/shot.png)\n");
    main_->atnUserGuide->trigger();
    QDialog* guide = main_->UserGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_FALSE(guide->isModal());
    EXPECT_EQ(guide->windowModality(), Qt::NonModal);
    EXPECT_TRUE(guide->isWindow());
    auto* text = guide->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    const std::string shown = text->toPlainText().toStdString();
    EXPECT_THAT(shown, HasSubstr("Find company websites."));
    EXPECT_THAT(shown, Not(HasSubstr("**"))) << "the Markdown rendered, not its source";
    EXPECT_THAT(shown, Not(HasSubstr("#")));
    const QVariant shot =
        text->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("docs/shot.png")));
    EXPECT_FALSE(shot.isNull()) << "the picture found beside the guide";
    EXPECT_GE(guide->width(), 60 * text->fontMetrics().averageCharWidth()) << "sized to read";
    EXPECT_GE(guide->height(), 300);
    const QRect screen = guide->screen()->availableGeometry();
    EXPECT_LE(guide->width(), screen.width());
    EXPECT_LE(guide->height(), screen.height());

    // Asked again: the same window, in front.
    main_->atnUserGuide->trigger();
    EXPECT_EQ(main_->UserGuide(), guide);
    EXPECT_EQ(main_->findChildren<QDialog*>(QStringLiteral("frmUserGuide")).size(), 1);
    EXPECT_EQ(main_->atnUserGuide->shortcut(), QKeySequence(QKeySequence::HelpContents));
    EXPECT_TRUE(TakeMsgBoxes().empty());
    guide->close();
    FlushDeferredDeletes();
    EXPECT_EQ(main_->UserGuide(), nullptr) << "closed, it is gone";

    const QString about = AboutText();
    EXPECT_THAT(about.toStdString(), HasSubstr("1.0.0.0"));
    EXPECT_THAT(about.toStdString(), HasSubstr("Apache License 2.0"));
    for (const char* library : {"Qt 6", "libcurl", "PCRE2", "pugixml", "libsodium", "SQLite"}) {
        EXPECT_THAT(about.toStdString(), HasSubstr(library));
    }
    // The open-data engines' sources and their terms.
    for (const char* term : {"OpenStreetMap", "ODbL", "Wikidata", "CC0"}) {
        EXPECT_THAT(about.toStdString(), HasSubstr(term));
    }
    ASSERT_NE(main_->MenuBar(), nullptr);
    EXPECT_TRUE(main_->MenuBar()->actions().size() >= 1);
}

TEST_F(ScreenLayoutTest, AFontPickedInTheSettingsHoldsUntilTheDesktopsFontIsAskedBack) {
    const QFont desktop = QApplication::font();
    QFont picked(QStringLiteral("DejaVu Serif"));
    picked.setPointSizeF(15);
    main_->PickFont = [&](const QFont&) { return std::optional<QFont>(picked); };
    main_->atnFont->trigger();
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(QApplication::font().pointSizeF(), 15);
    EXPECT_EQ(Settings().ReadSetting(u"Display", u"Font"), u"DejaVu Serif");
    EXPECT_EQ(Settings().ReadSetting(u"Display", u"FontSize"), u"15");

    // A cancelled dialog changes nothing; the next start reads the same font.
    main_->PickFont = [](const QFont&) { return std::optional<QFont>(); };
    main_->atnFont->trigger();
    QApplication::setFont(desktop);
    ApplyUserFont();
    EXPECT_EQ(QApplication::font().family(), QStringLiteral("DejaVu Serif"));

    main_->atnSystemFont->trigger();
    EXPECT_EQ(Settings().ReadSetting(u"Display", u"Font"), u"");
    EXPECT_EQ(QApplication::font().family(),
              QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    QApplication::setFont(desktop);
}

TEST(UserFontTest, ReadsAFamilyAndASensiblePointSize) {
    const QFont base(QStringLiteral("DejaVu Sans"), 10);
    const struct {
        const char* Family;
        const char* Size;
        const char* WantFamily;
        double WantSize;
    } cases[] = {
        {"", "", "DejaVu Sans", 10},         {"Noto Sans CJK SC", "12", "Noto Sans CJK SC", 12},
        {"  ", "11.5", "DejaVu Sans", 11.5}, {"", "3", "DejaVu Sans", 10},
        {"", "200", "DejaVu Sans", 10},      {"", "twelve", "DejaVu Sans", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Family) + "/" + c.Size);
        const QFont font = UserFont(base, QString::fromUtf8(c.Family), QString::fromUtf8(c.Size));
        EXPECT_EQ(font.family(), QString::fromUtf8(c.WantFamily));
        EXPECT_EQ(font.pointSizeF(), c.WantSize);
    }
}

}  // namespace
}  // namespace mercaro
