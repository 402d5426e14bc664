// The main window and its screen registry: ids that keep growing, the repeat rule, tabs that
// follow their screens, the caption, the status bar, F12, the exit question, and the focus
// keys of every window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ut_TrawlixService.h"
#include "shell/frm_Main.h"
#include "shell/frm_Model.h"
#include "shell/frm_ShowModel.h"
#include "shell/ut_FormShowManger.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"
#include "tests/shell/gui_test_support.h"

namespace mercaro {

// Screens of the tests; their class names are what the registry sees.
class TfrmScreenA final : public TfrmShowModel {
    Q_OBJECT
public:
    explicit TfrmScreenA(QWidget* Parent) : TfrmShowModel(Parent) {
        setWindowTitle(QStringLiteral("甲屏"));
    }
};

class TfrmScreenB final : public TfrmShowModel {
    Q_OBJECT
public:
    explicit TfrmScreenB(QWidget* Parent) : TfrmShowModel(Parent) {
        setWindowTitle(QStringLiteral("乙屏"));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit"));
    }
};

class TfrmSearchEmail final : public TfrmShowModel {
    Q_OBJECT
public:
    explicit TfrmSearchEmail(QWidget* Parent) : TfrmShowModel(Parent) {
        setWindowTitle(QStringLiteral("搜索邮件"));
    }
};

namespace {

using ::testing::ElementsAre;
using testing::GuiTest;

std::vector<QString> TabCaptions(const QTabBar& tabs) {
    std::vector<QString> captions;
    captions.reserve(static_cast<size_t>(tabs.count()));
    for (int i = 0; i < tabs.count(); ++i) {
        captions.push_back(tabs.tabText(i));
    }
    return captions;
}

std::vector<int> TabIds(const QTabBar& tabs) {
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(tabs.count()));
    for (int i = 0; i < tabs.count(); ++i) {
        ids.push_back(tabs.tabData(i).toInt());
    }
    return ids;
}

using FormShowMangerTest = GuiTest;

TEST_F(FormShowMangerTest, IdsKeepGrowingAndRepeatsAreRefusedByExactClassName) {
    TFormShowManger manager;
    QWidget parent;
    auto* a = new TfrmScreenA(&parent);
    auto* b = new TfrmScreenB(&parent);
    EXPECT_EQ(manager.AddForm(nullptr, u"X", u"TfrmShowModel", 2, false), 0);
    EXPECT_EQ(manager.AddForm(a, u"TfrmScreenA", u"TfrmShowModel", 2, false), 1);
    EXPECT_EQ(manager.AddForm(b, u"TfrmScreenB", u"TfrmShowModel", 2, false), 2);
    EXPECT_EQ(manager.DeleteForm(2), 1);
    EXPECT_EQ(manager.DeleteForm(99), 1) << "an unknown id is no error";

    auto* c = new TfrmScreenB(&parent);
    EXPECT_EQ(manager.AddForm(c, u"TfrmScreenB", u"TfrmShowModel", 2, false), 3);

    // A second screen of a registered class gives way: closed, freed, the old id returned.
    QPointer<TfrmScreenA> second = new TfrmScreenA(&parent);
    EXPECT_EQ(manager.AddForm(second, u"TfrmScreenA", u"TfrmShowModel", 2, false), 1);
    FlushDeferredDeletes();
    EXPECT_TRUE(second.isNull());
    // The repeat test compares class names exactly; the look-up ignores letter case.
    auto* lower = new TfrmScreenA(&parent);
    EXPECT_EQ(manager.AddForm(lower, u"tfrmscreena", u"TfrmShowModel", 2, false), 4);
    EXPECT_EQ(manager.GetShowModelFormByFormClassName(u"TFRMSCREENA"), a);
    EXPECT_EQ(manager.GetShowModelFormByFormId(3), c);
    EXPECT_EQ(manager.GetShowModelFormByFormId(2), nullptr);
    EXPECT_EQ(manager.MaxFormId, 4);
    EXPECT_EQ(manager.FormRecordList.front().mFormBaseClassType, 2);
    EXPECT_EQ(manager.FormRecordList.front().mFormBaseClassName, u"TfrmShowModel");

    // Freeing goes oldest first.
    std::vector<QString> freed;
    for (QWidget* w :
         {static_cast<QWidget*>(a), static_cast<QWidget*>(c), static_cast<QWidget*>(lower)}) {
        QObject::connect(w, &QObject::destroyed, &parent,
                         [&freed, name = w->windowTitle()] { freed.push_back(name); });
    }
    manager.FreeAllForms();
    EXPECT_THAT(
        freed, ElementsAre(QStringLiteral("甲屏"), QStringLiteral("乙屏"), QStringLiteral("甲屏")));
    EXPECT_TRUE(manager.FormRecordList.empty());
    delete b;  // deleted from the registry without being freed
}

TEST(FormClassNameTest, IsTheClassNameWithoutItsNamespace) {
    TfrmModel form;
    EXPECT_EQ(FormClassNameOf(form), u"TfrmModel");
}

class MainWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        Settings().UserInfo.UserName = u"某公司";
        Settings().UserInfo.LoginAccount = u"zhang";
        main_ = std::make_unique<TfrmMain>();
        main_->AddScreenCommand(QStringLiteral("atnA"), QStringLiteral("A"), u"TfrmScreenA",
                                [](QWidget* p) { return new TfrmScreenA(p); });
        main_->AddScreenCommand(QStringLiteral("atnB"), QStringLiteral("B"), u"TfrmScreenB",
                                [](QWidget* p) { return new TfrmScreenB(p); });
        main_->show();
        tabs_ = main_->frmTab();
    }
    void TearDown() override {
        main_.reset();
        GuiTest::TearDown();
    }

    QWidget* Front() const {
        return static_cast<QStackedLayout*>(main_->PanelMain()->layout())->currentWidget();
    }
    void RunCommand(const char* name) {
        main_->findChild<QAction*>(QString::fromLatin1(name))->trigger();
    }

    std::unique_ptr<TfrmMain> main_;
    QTabBar* tabs_ = nullptr;
};

TEST_F(MainWindowTest, TheStatusBarWarnsOfPasswordsInTheOpen) {
    const std::filesystem::path ini = Settings().TrawlixWebService->IniFileName();
    using std::filesystem::perms;
    struct TCase {
        const char* Service;
        perms Mode;
        std::vector<const char*> Parts;  // of the warning, in order; none: the pane is hidden
    };
    // In the words of the windows (here the code's Chinese), the host and the file as data.
    const std::string file = ini.string();
    const std::vector<TCase> cases = {
        {"http://10.0.0.1/",
         perms::owner_read | perms::group_read,
         {"明文 http://", "10.0.0.1", "; ", file.c_str(), "chmod 600"}},
        {"https://10.0.0.1/",
         perms::owner_read | perms::others_write,
         {file.c_str(), "可被其他用户读取或修改"}},
        {"http://10.0.0.1/", perms::owner_read | perms::owner_write, {"目录服务", "10.0.0.1"}},
        {"http://127.0.0.1:8470/", perms::owner_read | perms::owner_write, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Service);
        testing::WriteFileBytes(ini, std::string("[Server]\nService=") + c.Service + "\n");
        std::filesystem::permissions(ini, c.Mode);
        main_->InitStatusBar();
        const QString text = main_->StatusWarning()->text();
        EXPECT_EQ(main_->StatusWarning()->isHidden(), c.Parts.empty()) << text.toStdString();
        qsizetype at = 0;
        for (const char* part : c.Parts) {
            at = text.indexOf(QString::fromUtf8(part), at);
            EXPECT_GE(at, 0) << part << " in " << text.toStdString();
        }
    }
}

TEST_F(MainWindowTest, FirstShowingOpensTheScreensFillsTheStatusBarAndShowsTheFirst) {
    EXPECT_THAT(TabCaptions(*tabs_), ElementsAre(QStringLiteral("甲屏"), QStringLiteral("乙屏")));
    EXPECT_THAT(TabIds(*tabs_), ElementsAre(1, 2));
    EXPECT_EQ(tabs_->currentIndex(), 0);
    EXPECT_EQ(FormClassNameOf(*Front()), u"TfrmScreenA");
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Mercaro【甲屏】"));

    const std::u16string factory = Settings().FactoryName + u"：Mercaro";
    EXPECT_EQ(main_->StatusFactory()->text(), ToQString(factory));
    EXPECT_EQ(main_->StatusCompany()->text(), QStringLiteral("名称：某公司"));
    EXPECT_EQ(main_->StatusOperator()->text(), QStringLiteral("操作员：zhang"));
    EXPECT_EQ(main_->StatusVerNo()->text(), QStringLiteral("版本号：1.0.0.0"));

    EXPECT_TRUE(main_->StatusWarning()->isHidden());  // no "Trawlix.ini": nothing to warn of

    auto* a = qobject_cast<TfrmShowModel*>(main_->FormShowManger().GetShowModelFormByFormId(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FormShowModule(), TfrmShowModel::fsmEmbedded);
    EXPECT_EQ(a->FormId(), 1);
    EXPECT_EQ(a->FormMainTab(), tabs_);
    EXPECT_EQ(a->FormShowManager(), &main_->FormShowManger());
    EXPECT_FALSE(a->isWindow());
}

TEST_F(MainWindowTest, ATabBringsItsScreenForwardAndSetsTheCaption) {
    tabs_->setCurrentIndex(1);
    EXPECT_EQ(FormClassNameOf(*Front()), u"TfrmScreenB");
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Mercaro【乙屏】"));
    tabs_->setCurrentIndex(0);
    EXPECT_EQ(FormClassNameOf(*Front()), u"TfrmScreenA");
}

TEST_F(MainWindowTest, OpeningARegisteredScreenAgainBringsTheOldOneForward) {
    tabs_->setCurrentIndex(1);
    RunCommand("atnA");
    FlushDeferredDeletes();
    EXPECT_EQ(tabs_->count(), 2);
    EXPECT_EQ(main_->FormShowManger().FormRecordList.size(), 2u);
    EXPECT_EQ(main_->FormShowManger().MaxFormId, 2);
    EXPECT_EQ(Front(), main_->FormShowManger().GetShowModelFormByFormId(1));
    EXPECT_EQ(tabs_->currentIndex(), 0) << "the screen in front selects its own tab";
    EXPECT_EQ(main_->findChildren<TfrmScreenA*>().size(), 1);
}

// F12 closes the screen in front: its own tab (found by id) and entry go, the window is
// freed, and the next screen gets a new id.
TEST_F(MainWindowTest, F12ClosesTheScreenInFrontAndRemovesExactlyItsTab) {
    QApplication::setActiveWindow(main_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));

    tabs_->setCurrentIndex(0);
    QPointer<QWidget> a = Front();
    QTest::keyClick(main_.get(), Qt::Key_F12);
    FlushDeferredDeletes();
    EXPECT_TRUE(a.isNull());
    EXPECT_THAT(TabIds(*tabs_), ElementsAre(2));
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Mercaro【乙屏】"));
    EXPECT_EQ(main_->FormShowManger().GetShowModelFormByFormId(1), nullptr);

    RunCommand("atnA");
    EXPECT_THAT(TabIds(*tabs_), ElementsAre(2, 3)) << "ids are never reused";

    // Closing by id, not by position: screen 2 now sits in front of screen 3.
    tabs_->setCurrentIndex(0);
    QTest::keyClick(main_.get(), Qt::Key_F12);
    FlushDeferredDeletes();
    EXPECT_THAT(TabIds(*tabs_), ElementsAre(3));
    QTest::keyClick(main_.get(), Qt::Key_F12);
    FlushDeferredDeletes();
    EXPECT_EQ(tabs_->count(), 0);
    EXPECT_TRUE(main_->FormShowManger().FormRecordList.empty());

    // With no tab left, a repaint of the working area resets the caption.
    main_->setWindowTitle(QStringLiteral("stale"));
    main_->PanelMain()->repaint();
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Mercaro"));
}

TEST_F(MainWindowTest, TheExitQuestionDecidesWhetherTheWindowCloses) {
    const auto screens = main_->FormShowManger().FormRecordList.size();
    Settings().QueueMsgBoxAnswer(IDNO);
    EXPECT_FALSE(main_->close());
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(main_->FormShowManger().FormRecordList.size(), screens);
    EXPECT_EQ(tabs_->count(), 2);

    Settings().QueueMsgBoxAnswer(IDYES);
    EXPECT_TRUE(main_->close());
    EXPECT_FALSE(main_->isVisible());

    const auto calls = TakeMsgBoxes();
    ASSERT_EQ(calls.size(), 2u);
    for (const RMsgBoxCall& call : calls) {
        EXPECT_EQ(call.Msg, u"是否要退出系统？");
        EXPECT_EQ(call.Caption, u"Mercaro");
        EXPECT_EQ(call.Flags, 0x124);
    }
}

TEST_F(MainWindowTest, DestroyingTheWindowFreesTheScreensOldestFirst) {
    std::vector<QString> freed;
    QObject watcher;
    for (const RFormRecord& record : main_->FormShowManger().FormRecordList) {
        QObject::connect(record.mForm.data(), &QObject::destroyed, &watcher,
                         [&freed, name = record.mForm->windowTitle()] { freed.push_back(name); });
    }
    main_.reset();
    EXPECT_THAT(freed, ElementsAre(QStringLiteral("甲屏"), QStringLiteral("乙屏")));
}

TEST_F(MainWindowTest, TheEmailScreenIsMadeOnDemandAndFoundByClassName) {
    EXPECT_EQ(main_->GetSearchEmailForm(true), nullptr) << "no such screen registered";
    main_->AddScreenCommand(QStringLiteral("atnSearchEmail"), QStringLiteral("Search Email"),
                            kSearchEmailFormClassName,
                            [](QWidget* p) { return new TfrmSearchEmail(p); });

    TfrmShowModel* hidden = main_->GetSearchEmailForm(false);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->FormId(), 3);
    EXPECT_THAT(TabCaptions(*tabs_).back(), QStringLiteral("搜索邮件"));
    EXPECT_EQ(tabs_->currentIndex(), 0) << "made, not shown";
    EXPECT_EQ(main_->FormShowManger().GetShowModelFormByFormClassName(u"tfrmsearchemail"), hidden);

    EXPECT_EQ(main_->GetSearchEmailForm(true), hidden);
    EXPECT_EQ(Front(), hidden);
    EXPECT_EQ(tabs_->currentIndex(), 2);
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Mercaro【搜索邮件】"));
    EXPECT_EQ(tabs_->count(), 3);
}

using ModelWindowTest = GuiTest;

// Enter and Ctrl+arrows move the focus along the tab order; the key still reaches the
// control; a grid bound to a dataset keeps them.
TEST_F(ModelWindowTest, EnterAndCtrlArrowsMoveTheFocus) {
    TfrmModel form;
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    auto* third = new QLineEdit(&form);
    auto* grid = new QLineEdit(&form);
    grid->setProperty(kDataAwareGridProperty, true);
    first->move(0, 0);
    second->move(0, 30);
    third->move(0, 60);
    grid->move(0, 90);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    first->setFocus();

    int returns = 0;
    QObject::connect(first, &QLineEdit::returnPressed, &form, [&] { ++returns; });
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), second);
    EXPECT_EQ(returns, 1) << "the key is not consumed";

    struct TStep {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QWidget* Expected;
    };
    const TStep steps[] = {
        {Qt::Key_Right, Qt::ControlModifier, third},
        {Qt::Key_Up, Qt::ControlModifier, second},
        {Qt::Key_Down, Qt::ControlModifier, third},
        {Qt::Key_Left, Qt::ControlModifier, second},
        {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, second},
        {Qt::Key_Right, Qt::NoModifier, second},
        {Qt::Key_Enter, Qt::KeypadModifier, third},
        {Qt::Key_Return, Qt::ShiftModifier, third},
        {Qt::Key_Return, Qt::NoModifier, grid},
        {Qt::Key_Return, Qt::NoModifier, grid},
        {Qt::Key_Up, Qt::ControlModifier, grid},
    };
    for (const TStep& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.Key, step.Modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.Expected)
            << step.Key << " " << step.Modifiers.toInt();
    }
}

TEST_F(ModelWindowTest, ShowModalEndsWithTheResultOrCancelWhenClosed) {
    TfrmModel form;
    auto* ok = new QPushButton(QStringLiteral("确定"), &form);
    QObject::connect(ok, &QPushButton::clicked, &form,
                     [&] { form.SetModalResult(TfrmModel::mrOk); });
    QTimer::singleShot(0, &form, [&] { ok->click(); });
    EXPECT_EQ(form.ShowModal(), TfrmModel::mrOk);
    EXPECT_FALSE(form.isVisible());

    QTimer::singleShot(0, &form, [&] { form.close(); });
    EXPECT_EQ(form.ShowModal(), TfrmModel::mrCancel);

    QTimer::singleShot(0, &form, [&] { QTest::keyClick(ok, Qt::Key_Escape); });
    EXPECT_EQ(form.ShowModal(), TfrmModel::mrCancel);
}

TEST_F(ModelWindowTest, DisplayModesSetTheWindowKind) {
    QWidget area;
    auto* screen = new TfrmScreenA(&area);
    EXPECT_EQ(screen->FormShowModule(), TfrmShowModel::fsmFree);
    EXPECT_TRUE(screen->isWindow()) << "created free-standing";
    screen->SetFormShowModule(TfrmShowModel::fsmDialog);
    EXPECT_EQ(screen->windowType(), Qt::Dialog);
    screen->SetFormShowModule(7);
    EXPECT_EQ(screen->FormShowModule(), 7);
    EXPECT_EQ(screen->windowType(), Qt::Dialog) << "other values are only stored";
    EXPECT_EQ(screen->atnReturn->text(), QStringLiteral("F12返回"));
    EXPECT_EQ(screen->atnReturn->toolTip(), QStringLiteral("关闭当前窗体，返回主界面"));
    EXPECT_EQ(screen->atnReturn->shortcut(), QKeySequence(Qt::Key_F12));
}

}  // namespace
}  // namespace mercaro

#include "test_main_window.moc"
