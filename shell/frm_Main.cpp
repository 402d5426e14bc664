#include "shell/frm_Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStringList>
#include <QTabBar>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <utility>

#include "catalogue/ut_TrawlixService.h"
#include "shell/frm_About.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

constexpr int kBannerHeight = 75;
constexpr int kTabHeight = 24;
constexpr int kStatusHeight = 19;
const QColor kWorkingAreaColour(61, 123, 171);
const QColor kSkyBlue(166, 202, 240);
const QColor kWarningColour(176, 0, 0);

// The language chooser: the system's, English or Chinese, kept in the settings file for the
// next start (the language is chosen once, at the start).
QMenu* MakeLanguageMenu(QWidget* Parent) {
    const auto text = [](const char* Source) {
        return QCoreApplication::translate("mercaro::TfrmMain", Source);
    };
    auto* menu = new QMenu(text(QT_TRANSLATE_NOOP("mercaro::TfrmMain", "语言")), Parent);
    menu->setObjectName(QStringLiteral("mnuLanguage"));
    menu->setToolTipsVisible(true);
    menu->menuAction()->setToolTip(
        text(QT_TRANSLATE_NOOP("mercaro::TfrmMain", "界面语言，重新启动程序后生效")));
    auto* group = new QActionGroup(menu);
    const std::u16string current = GSystemconst->ReadSetting(kLanguageSection, kLanguageKey);
    const std::optional<TLanguage> chosen = LanguageNamed(current);
    // Each language by its own name, so that a reader of either finds the other.
    const std::pair<QString, std::u16string_view> choices[] = {
        {text(QT_TRANSLATE_NOOP("mercaro::TfrmMain", "跟随系统")), kSystemLanguageName},
        {QStringLiteral("English"), LanguageCode(TLanguage::English)},
        {QStringLiteral("中文"), LanguageCode(TLanguage::Chinese)},
    };
    for (const auto& [caption, code] : choices) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QStringLiteral("atnLanguage_") + ToQString(code));
        action->setCheckable(true);
        action->setChecked(chosen ? LanguageNamed(code) == chosen : code == kSystemLanguageName);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, menu, [code = std::u16string(code), text] {
            if (!GSystemconst->WriteSetting(kLanguageSection, kLanguageKey, code)) {
                GSystemconst->MsgBox(
                    FromQString(text(QT_TRANSLATE_NOOP("mercaro::TfrmMain", "无法保存语言设置"))),
                    {}, MB_ICONWARNING);
                return;
            }
            GSystemconst->MsgBox(FromQString(text(QT_TRANSLATE_NOOP(
                                     "mercaro::TfrmMain", "语言将在重新启动程序后生效。"))),
                                 {}, MB_ICONINFORMATION);
        });
    }
    return menu;
}

// The banner: a gradient from sky blue to white with the application's name on its left.
class TBanner final : public QWidget {
public:
    explicit TBanner(QWidget* Parent) : QWidget(Parent) {
        setFixedHeight(kBannerHeight);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 0, 16, 0);
        auto* name = new QLabel(ToQString(GSystemconst->ApplicationName), this);
        name->setObjectName(QStringLiteral("lblApplicationName"));
        // The desktop's own font, larger: no font of another system is asked for.
        QFont font = name->font();
        font.setPointSizeF(font.pointSizeF() * 2);
        font.setBold(true);
        name->setFont(font);
        layout->addWidget(name);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent* /*Event*/) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, kSkyBlue);
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(rect(), gradient);
    }
};

// A pane of at least Width that grows with its text (a long account name stays whole); Width
// 0 takes the room the others leave.
QLabel* AddPane(QStatusBar& Bar, const QString& Name, const QString& Text, int Width) {
    auto* pane = new QLabel(Text, &Bar);
    pane->setObjectName(Name);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    if (Width > 0) {
        pane->setMinimumWidth(Width);
        pane->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        Bar.addPermanentWidget(pane);
    } else {
        Bar.addWidget(pane, 1);
    }
    return pane;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent)
    : TfrmModel(Parent), _FormShowManger(std::make_unique<TFormShowManger>()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(ToQString(GSystemconst->ApplicationName));
    resize(1016, 734);
    PickFont = [this](const QFont& Current) -> std::optional<QFont> {
        bool chosen = false;
        const QFont font = QFontDialog::getFont(&chosen, Current, this, tr("字体"));
        return chosen ? std::optional<QFont>(font) : std::nullopt;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(BuildMenuBar());
    layout->addWidget(new TBanner(this));

    FPanelMain = new QWidget(this);
    FPanelMain->setObjectName(QStringLiteral("PanelMain"));
    FPanelMain->setAutoFillBackground(true);
    QPalette palette = FPanelMain->palette();
    palette.setColor(QPalette::Window, kWorkingAreaColour);
    FPanelMain->setPalette(palette);
    FPanelMain->installEventFilter(this);
    FPanelStack = new QStackedLayout(FPanelMain);
    FPanelStack->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPanelMain, 1);

    FfrmTab = new QTabBar(this);
    FfrmTab->setObjectName(QStringLiteral("frmTab"));
    FfrmTab->setShape(QTabBar::RoundedSouth);
    FfrmTab->setFixedHeight(kTabHeight);
    FfrmTab->setExpanding(false);
    FfrmTab->setDrawBase(false);
    layout->addWidget(FfrmTab);
    connect(FfrmTab, &QTabBar::currentChanged, this, [this](int index) { frmTabChange(index); });

    FStatusBar = new QStatusBar(this);
    // At least the design height; more when the font needs it.
    FStatusBar->setMinimumHeight(kStatusHeight);
    FStatusBar->setSizeGripEnabled(false);
    FStatusFactory = AddPane(*FStatusBar, QStringLiteral("StatusFactory"), {}, 0);
    FStatusWarning = AddPane(*FStatusBar, QStringLiteral("StatusWarning"), {}, 0);
    QPalette warningPalette = FStatusWarning->palette();
    warningPalette.setColor(QPalette::WindowText, kWarningColour);
    FStatusWarning->setPalette(warningPalette);
    FStatusWarning->hide();
    FStatusCompany =
        AddPane(*FStatusBar, QStringLiteral("StatusCompany"), tr("CompanyName："), 160);
    FStatusOperator = AddPane(*FStatusBar, QStringLiteral("StatusOperator"), tr("Operator："), 120);
    FStatusVerNo = AddPane(*FStatusBar, QStringLiteral("StatusVerNo"), tr("VerNo："), 100);
    layout->addWidget(FStatusBar);
}

TfrmMain::~TfrmMain() {
    // The screens go before the working area that holds them, oldest first; their close
    // handling does not run, so the tabs are left to go with the window.
    _FormShowManger->FreeAllForms();
}

QMenuBar* TfrmMain::BuildMenuBar() {
    FMenuBar = new QMenuBar(this);
    FMenuBar->setObjectName(QStringLiteral("MainMenu"));
    FMenuFile = FMenuBar->addMenu(tr("文件(&F)"));
    FMenuFile->setObjectName(QStringLiteral("mnuFile"));
    atnNewProject = FMenuFile->addAction(tr("新建项目"));
    atnNewProject->setObjectName(QStringLiteral("atnNewProject"));
    atnNewProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    atnOpenProject = FMenuFile->addAction(tr("打开项目..."));
    atnOpenProject->setObjectName(QStringLiteral("atnOpenProject"));
    atnOpenProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    atnSaveProjectAs = FMenuFile->addAction(tr("项目另存为..."));
    atnSaveProjectAs->setObjectName(QStringLiteral("atnSaveProjectAs"));
    atnSaveProjectAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    mnuRecentProjects = FMenuFile->addMenu(tr("最近的项目"));
    mnuRecentProjects->setObjectName(QStringLiteral("mnuRecentProjects"));
    mnuRecentProjects->setEnabled(false);
    FMenuSettings = FMenuBar->addMenu(tr("设置(&S)"));
    FMenuSettings->setObjectName(QStringLiteral("mnuSettings"));
    atnEngineSettings = FMenuSettings->addAction(tr("搜索引擎设置..."));
    atnEngineSettings->setObjectName(QStringLiteral("atnEngineSettings"));
    FMenuSettings->addSeparator();
    atnFont = FMenuSettings->addAction(tr("字体..."));
    atnFont->setObjectName(QStringLiteral("atnFont"));
    connect(atnFont, &QAction::triggered, this, [this] { ChooseFont(); });
    atnSystemFont = FMenuSettings->addAction(tr("使用系统字体"));
    atnSystemFont->setObjectName(QStringLiteral("atnSystemFont"));
    connect(atnSystemFont, &QAction::triggered, this, [] { SetUserFont(std::nullopt); });
    FMenuSettings->addSeparator();
    FMenuSettings->addMenu(MakeLanguageMenu(FMenuSettings));
    FMenuHelp = FMenuBar->addMenu(tr("帮助(&H)"));
    FMenuHelp->setObjectName(QStringLiteral("mnuHelp"));
    atnUserGuide = FMenuHelp->addAction(tr("用户指南"));
    atnUserGuide->setObjectName(QStringLiteral("atnUserGuide"));
    atnUserGuide->setShortcut(QKeySequence::HelpContents);
    connect(atnUserGuide, &QAction::triggered, this, [this] { OpenUserGuide(); });
    atnAbout = FMenuHelp->addAction(tr("关于(&A)"));
    atnAbout->setObjectName(QStringLiteral("atnAbout"));
    atnAbout->setMenuRole(QAction::AboutRole);
    connect(atnAbout, &QAction::triggered, this, [this] { ShowAbout(this); });
    return FMenuBar;
}

void TfrmMain::ChooseFont() {
    if (const std::optional<QFont> font = PickFont(QApplication::font())) {
        SetUserFont(*font);
    }
}

void TfrmMain::SetRecentProjects(const QStringList& Files,
                                 const std::function<void(const QString&)>& Open) {
    mnuRecentProjects->clear();
    for (const QString& file : Files) {
        QAction* entry = mnuRecentProjects->addAction(file);
        connect(entry, &QAction::triggered, this, [Open, file] { Open(file); });
    }
    mnuRecentProjects->setEnabled(!Files.isEmpty());
}

void TfrmMain::SetProjectName(const QString& Name) {
    FProjectName = Name;
    ShowTitle(FScreenTitle);
}

void TfrmMain::ShowTitle(const QString& ScreenTitle) {
    FScreenTitle = ScreenTitle;
    QString title = ToQString(GSystemconst->ApplicationName);
    if (!FProjectName.isEmpty()) {
        title += QStringLiteral(" - ") + FProjectName;
    }
    if (!ScreenTitle.isEmpty()) {
        title = tr("%1【%2】").arg(title, ScreenTitle);
    }
    setWindowTitle(title);
}

void TfrmMain::OpenUserGuide() {
    const QUrl guide = UserGuideUrl(GSystemconst->Paths().ProgramFolder);
    if (guide.isEmpty()) {
        GSystemconst->MsgBox(FromQString(tr("找不到用户指南（README.md）。")), {}, MB_ICONWARNING);
        return;
    }
    // One window for the guide: asked again, it comes to the front.
    if (FUserGuide == nullptr) {
        FUserGuide = ShowUserGuide(this, guide);
    }
    FUserGuide->show();
    FUserGuide->raise();
    FUserGuide->activateWindow();
}

QAction* TfrmMain::AddScreenCommand(const QString& ActionName, const QString& Caption,
                                    std::u16string_view ClassName, TScreenFactory Factory) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(ActionName);
    FScreenCommands.push_back({action, std::u16string(ClassName), std::move(Factory)});
    const size_t index = FScreenCommands.size() - 1;
    connect(action, &QAction::triggered, this,
            [this, index] { OpenScreen(FScreenCommands[index]); });
    return action;
}

void TfrmMain::OpenScreen(const RScreenCommand& Command) {
    TfrmShowModel* screen = Command.Factory(FPanelMain);
    if (screen != nullptr) {
        ShowModelForm(screen, FormClassNameOf(*screen), u"TfrmShowModel", 2, false);
    }
}

void TfrmMain::Embed(TfrmShowModel& Screen, int32_t Id) {
    // Taken in as a borderless child of the working area, which it fills.
    Screen.setParent(FPanelMain, Qt::Widget);
    FPanelStack->addWidget(&Screen);
    if (Id > 0) {
        const int tab = FfrmTab->addTab(Screen.windowTitle());
        FfrmTab->setTabData(tab, Id);
        Screen.SetFormMainTab(FfrmTab);
        Screen.SetFormId(Id);
        Screen.SetFormShowModule(TfrmShowModel::fsmEmbedded);
        Screen.SetFormShowManager(_FormShowManger.get());
    }
}

void TfrmMain::ShowModelForm(QWidget* mForm, std::u16string_view mFormClassName,
                             std::u16string_view mFormBaseClassName, int32_t mFormBaseClassType,
                             bool mAllowRepeat) {
    const int32_t lastId = _FormShowManger->MaxFormId;
    const int32_t id = _FormShowManger->AddForm(mForm, mFormClassName, mFormBaseClassName,
                                                mFormBaseClassType, mAllowRepeat);
    auto* screen = qobject_cast<TfrmShowModel*>(_FormShowManger->GetShowModelFormByFormId(id));
    if (id == 0 || screen == nullptr) {
        return;
    }
    Embed(*screen, id > lastId ? id : 0);
    FPanelStack->setCurrentWidget(screen);
    screen->show();
}

TfrmShowModel* TfrmMain::GetSearchEmailForm(bool mIsShow) {
    auto* screen = qobject_cast<TfrmShowModel*>(
        _FormShowManger->GetShowModelFormByFormClassName(kSearchEmailFormClassName));
    if (screen == nullptr) {
        for (const RScreenCommand& command : FScreenCommands) {
            if (command.ClassName != kSearchEmailFormClassName) {
                continue;
            }
            screen = command.Factory(FPanelMain);
            if (screen == nullptr) {
                return nullptr;
            }
            const int32_t id = _FormShowManger->AddForm(screen, kSearchEmailFormClassName,
                                                        u"TfrmShowModel", 2, false);
            Embed(*screen, id);
            break;
        }
    }
    if (screen != nullptr && mIsShow) {
        ShowScreen(*screen);
    }
    return screen;
}

void TfrmMain::ShowScreen(TfrmShowModel& Screen) {
    FPanelStack->setCurrentWidget(&Screen);
    Screen.show();
    Screen.FormShow();
}

void TfrmMain::InitStatusBar() {
    const TSystemconst& settings = *GSystemconst;
    FStatusFactory->setText(
        tr("%1：%2").arg(ToQString(settings.FactoryName), ToQString(settings.ApplicationName)));
    FStatusCompany->setText(tr("名称：%1").arg(ToQString(settings.UserInfo.UserName)));
    FStatusOperator->setText(tr("操作员：%1").arg(ToQString(settings.UserInfo.LoginAccount)));
    FStatusVerNo->setText(tr("版本号：%1").arg(ToQString(settings.ApplicationVerNo)));

    // The host and the file are data; what is wrong is said in the language of the windows.
    QStringList warnings;
    for (const RTrawlixWarning& warning :
         TrawlixSettingsWarningList(settings.TrawlixWebService->IniFileName())) {
        const QString subject = QString::fromStdString(warning.Subject);
        warnings.push_back(
            warning.Kind == TTrawlixWarning::PlainService
                ? tr("目录服务经明文 http:// 访问 %1，它不在本机：帐号和报头密码以明文传输；"
                     "请在 Trawlix.ini 中为 Service 填写 https:// 地址")
                      .arg(subject)
                : tr("%1 可被其他用户读取或修改，而其中存有目录密码和受信任的插件密钥："
                     "请对它执行 \"chmod 600\"")
                      .arg(subject));
    }
    // The pane is narrow; the tip holds the whole text.
    FStatusWarning->setText(warnings.join(QStringLiteral("; ")));
    FStatusWarning->setToolTip(warnings.join(QLatin1Char('\n')));
    FStatusWarning->setVisible(!warnings.isEmpty());
}

void TfrmMain::showEvent(QShowEvent* Event) {
    TfrmModel::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow() {
    InitStatusBar();
    for (const RScreenCommand& command : FScreenCommands) {
        command.Action->trigger();
    }
    if (FfrmTab->count() > 0) {
        FfrmTab->setCurrentIndex(0);
        frmTabChange(0);
    }
}

void TfrmMain::frmTabChange(int Index) {
    const int32_t id = Index >= 0 ? FfrmTab->tabData(Index).toInt() : 0;
    for (const RFormRecord& record : _FormShowManger->FormRecordList) {
        if (record.mFormId != id || record.mForm == nullptr) {
            continue;
        }
        QWidget* screen = record.mForm.data();
        FPanelStack->setCurrentWidget(screen);
        screen->show();
        if (auto* showModel = qobject_cast<TfrmShowModel*>(screen)) {
            showModel->FormShow();
        }
        ShowTitle(screen->windowTitle());
        break;
    }
}

void TfrmMain::PanelMainPaint() {
    if (FfrmTab->count() == 0) {
        ShowTitle({});
    }
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FPanelMain && Event->type() == QEvent::Paint) {
        PanelMainPaint();
    }
    return TfrmModel::eventFilter(Watched, Event);
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
    if (GSystemconst->MsgBox(FromQString(tr("是否要退出系统？")), GSystemconst->ApplicationName,
                             kMsgAskDefaultNo) == IDNO) {
        Event->ignore();
        return;
    }
    TfrmModel::closeEvent(Event);
}

}  // namespace mercaro
