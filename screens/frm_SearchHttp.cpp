/*
 * Lets the user tick search engines, enter keywords, run the searches and work on the websites
 * found. The constructor builds the widgets, the model and the run, then loads the engine tree. A
 * start turns the ticked nodes into jobs for FRun; its messages arrive through FSearchWindow and
 * come back as the events wired in MakeSearchRun, which add rows and move the status bar. When a
 * run ends, a short timer leads to FinishRun, which reports failures and may hand the rows over
 * for mail extraction. FBusy holds actions off during a hand-over, and FRecorder mirrors a run
 * into the open project.
 */
#include "screens/frm_SearchHttp.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_SearchSetup.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "fetch/ut_Http.h"
#include "results/ut_ProjectSearch.h"
#include "screens/frm_EngineSettings.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_HttpFilter.h"
#include "screens/sfcDBTree.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_EngineSettings.h"
#include "screens/ut_ExportDialog.h"
#include "screens/ut_ScreenWidgets.h"
#include "screens/ut_SearchRowsModel.h"
#include "screens/ut_ShownTexts.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchResultRows.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtMessageTarget.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

// The screen's texts, translated where they are shown (tr).
constexpr char kStatusIdle[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "空闲");
// Told when a start comes while FRun is still busy, and by RefuseWhileSearching to the actions on
// the rows.
constexpr char kMsgSearching[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "当前正在搜索数据");
// The answer to a stop or a pause when there is no run it could act on.
constexpr char kMsgNotSearching[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "未进行搜索");
constexpr char kStatusPaused[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "已暂停");
constexpr char kMsgNoEngineTicked[] =
    QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "请先在左侧勾选至少一个搜索引擎，再开始搜索。");
// A new search over rows already found: replace them (Yes, the old way), keep them and add
// the new ones (No), or do not start (Cancel).
constexpr char kMsgReplaceRows[] = QT_TRANSLATE_NOOP(
    "mercaro::TfrmSearchHttp",
    "结果表中已有 %1 条记录。\n是：清空后重新搜索；否：保留，新记录追加在后面；取消：不开始搜索。");
// The catalogue's group, data: never translated.
constexpr std::u16string_view kRootEngineGroup = u"通用搜索引擎";
// The engine settings: the tree's menu entry ("Settings…"), and why an engine shows none:
// "choose an engine, not a group", "the settings of this engine can only be read once its
// plug-in is installed", "this engine has no settings", "cannot read the engine's settings: ",
// "cannot save the engine's settings: ".
constexpr char kEngineSettingsItem[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "设置...");
constexpr char kMsgSettingsOfEngineOnly[] =
    QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "请选择一个搜索引擎，而不是分组");
constexpr char kMsgSettingsNeedPlugin[] =
    QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "该搜索引擎的设置只能在其插件安装后读取");
constexpr char kMsgNoSettings[] =
    QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "该搜索引擎没有可设置的项目");
// The time between the run's last event (ShowRunFinishing) and FinishRun, in which the full
// progress bar can be seen.
constexpr std::chrono::milliseconds kFinishPause{1000};
// The engine tree's pane at least.
constexpr int kEngineTreeWidth = 200;

// The arrow with the hourglass, for the length of a user action.
class TBusyCursor final : public TOverrideCursor {
public:
    TBusyCursor() : TOverrideCursor(Qt::BusyCursor) {}
};

// Range and default come from the search settings, so the limits of a number box are set in the
// ini file's reader and not on the screen.
QSpinBox* MakeNumberEdit(QWidget* Parent, const QString& Name, const RSearchNumber& Number) {
    return MakeNumberBox(Parent, Name, Number.Low, Number.High, Number.Default);
}

// An expanded node shows just its direct children, so each level below is expanded by recursion.
void ExpandWithDescendants(QTreeWidgetItem* Node) {
    Node->setExpanded(true);
    for (int i = 0; i < Node->childCount(); ++i) {
        ExpandWithDescendants(Node->child(i));
    }
}

// The address a row's website opens at: a bare host gets "http://" in front; an address
// that names a scheme must name http or https, so that a hit's text can never make the
// desktop run anything but the browser.
std::optional<QUrl> WebsiteAddress(std::u16string_view Url) {
    // Surrounding blanks are cut first, so a text of blanks alone counts as no address.
    const std::u16string_view text = TrimText(Url);
    if (text.empty()) {
        return std::nullopt;
    }
    // The lower-case copy serves the comparisons alone. The address itself keeps its case, since
    // the path after the host may depend on it.
    const std::u16string lower = AsciiLowerCase(text);
    std::u16string address(text);
    if (lower.find(u"://") == std::u16string::npos) {
        address = u"http://" + address;
    } else if (!lower.starts_with(u"http://") && !lower.starts_with(u"https://")) {
        return std::nullopt;
    }
    QUrl url(ToQString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return std::nullopt;
    }
    return url;
}

// The first text that is not empty wins: the text made for showing, then the keyword, then the key
// group. ShowJobStarting uses it, so that the box names the job's keyword even where no text for
// showing was set.
std::u16string KeywordBoxText(const RKeywordInfo& Keyword) {
    if (!Keyword.ShowText.empty()) {
        return Keyword.ShowText;
    }
    return Keyword.Keyword.empty() ? Keyword.KeyGroup : Keyword.Keyword;
}

// The icons of the jobs' ends, by the end's number: the desktop's theme where it has the icon,
// else the style's own. A success, an information for no hits, a warning for an engine that
// could not be used or failed part-way, an error where it refused or the set-up failed, a stop.
std::vector<QIcon> MakeJobEndIcons() {
    const auto icon = [](const char* Theme, QStyle::StandardPixmap Fallback) {
        return QIcon::fromTheme(QString::fromLatin1(Theme),
                                QApplication::style()->standardIcon(Fallback));
    };
    // PartlyFailed gives the size, so it has to be the highest of the ends set below. An end of a
    // higher number would be written past the vector; JobEndIcon answers such a number with an
    // empty icon.
    std::vector<QIcon> icons(static_cast<size_t>(TSearchJobEnd::PartlyFailed) + 1);
    const auto set = [&](TSearchJobEnd End, QIcon Icon) {
        icons[static_cast<size_t>(End)] = std::move(Icon);
    };
    set(TSearchJobEnd::Found, icon("emblem-default", QStyle::SP_DialogApplyButton));
    set(TSearchJobEnd::NoHits, icon("dialog-information", QStyle::SP_MessageBoxInformation));
    // One icon shared by three ends: the job's tooltip, not its icon, tells them apart.
    const QIcon warning = icon("dialog-warning", QStyle::SP_MessageBoxWarning);
    set(TSearchJobEnd::NotReachable, warning);
    set(TSearchJobEnd::Unreadable, warning);
    set(TSearchJobEnd::PartlyFailed, warning);
    const QIcon error = icon("dialog-error", QStyle::SP_MessageBoxCritical);
    set(TSearchJobEnd::Refused, error);
    set(TSearchJobEnd::Failed, error);
    set(TSearchJobEnd::Stopped, icon("process-stop", QStyle::SP_BrowserStop));
    return icons;
}

// Section and key under which the closed welcome panel is remembered. The button in
// MakeWelcomePanel writes "1" and LoadSearchEngineTree compares with the same "1", so both places
// must change together.
constexpr std::u16string_view kGeneralSection = u"General";
constexpr std::u16string_view kWelcomeClosedKey = u"WelcomeClosed";

// Builds the panel hidden. LoadSearchEngineTree decides whether it shows, once it knows whether
// the service was asked and whether a user is logged in.
QFrame* MakeWelcomePanel(QWidget* Parent) {
    auto* panel = new QFrame(Parent);
    panel->setObjectName(QStringLiteral("PanelWelcome"));
    panel->setFrameShape(QFrame::StyledPanel);
    // Without this a child widget leaves its background to its parent, and the palette's colour
    // set below would not be painted.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xDC));
    panel->setPalette(palette);
    auto* layout = new QHBoxLayout(panel);
    auto* text = new QLabel(
        QCoreApplication::translate(
            "mercaro::TfrmSearchHttp",
            "欢迎使用！左侧是本机的搜索引擎目录，无需帐号。1. 勾选搜索引擎（需要密钥的引擎："
            "右键“设置...”填写）；2. 点击“输入关键词”填写关键词；3. 点击“开始”。"
            "找到的网站可交给“搜索邮件”提取邮件地址。"),
        panel);
    text->setObjectName(QStringLiteral("lblWelcome"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close =
        new QPushButton(QCoreApplication::translate("mercaro::TfrmSearchHttp", "知道了"), panel);
    close->setObjectName(QStringLiteral("btnWelcomeClose"));
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    // The panel is also the connection's context, so the handler that captures it cannot run after
    // the panel is gone.
    QObject::connect(close, &QPushButton::clicked, panel, [panel] {
        panel->hide();
        GSystemconst->WriteSetting(kGeneralSection, kWelcomeClosedKey, u"1");
    });
    panel->hide();
    return panel;
}

}  // namespace

// The order matters: the model and the run exist before the controls are built, BuildGrid needs
// the table view from BuildControls, and BuildActions needs its buttons and the grid. The tree is
// loaded last because it fills widgets and gives the model its engine names.
TfrmSearchHttp::TfrmSearchHttp(QWidget* Parent) : TfrmShowModel(Parent) {
    const TBusyCursor busy;
    setObjectName(QStringLiteral("frmSearchHttp"));
    setWindowTitle(tr("搜索公司网站"));
    resize(982, height());
    // Held as a function so that the way an address is opened can be replaced. atnGoWebsiteExecute
    // does nothing when it is empty.
    OpenUrl = [](const QUrl& Url) { QDesktopServices::openUrl(Url); };
    // The context object of the connections from the tree, the model and the grid. Deleting it
    // cuts them all at once, which the destructor does before the widgets go.
    FViewEvents = new QObject(this);
    FJobEndIcons = MakeJobEndIcons();
    FModel = new TSearchRowsModel(this);
    // The handler looks at FRun when a message is handled, not now, so the target can be made
    // first; MakeSearchRun needs it ready to pass on to the run.
    FSearchWindow = std::make_shared<TQtMessageTarget>(
        this, [this](TMessage& Msg) { FRun->HandleMessage(Msg); });
    FRun = MakeSearchRun();
    FFinishTimer = new QTimer(this);
    FFinishTimer->setSingleShot(true);
    FFinishTimer->setInterval(kFinishPause);
    connect(FFinishTimer, &QTimer::timeout, this, [this] { FinishRun(); });
    FRowHeightTimer = new QTimer(this);
    FRowHeightTimer->setSingleShot(true);
    // An interval of 0 fires once the event loop is back, so many requests made in one turn end in
    // a single fitting of the rows.
    FRowHeightTimer->setInterval(0);
    connect(FRowHeightTimer, &QTimer::timeout, this, [this] { FitVisibleRowHeights(); });

    BuildControls();
    BuildGrid();
    BuildActions();

    // The words in front of the row count in the status bar. ShowRecordCount joins the two, so the
    // text must be set before a count is shown.
    _ShowTextSearchRecordCount = FromQString(tr("本次搜索记录数量:"));
    LoadSearchEngineTree();
}

// The run's events capture this form and touch its widgets and FRecorder. The run is therefore
// ended here by hand, while all of them still exist, and not left to the destruction of the
// members.
TfrmSearchHttp::~TfrmSearchHttp() {
    // The widgets still signal while the base class takes them down; this class is gone then.
    delete FViewEvents;
    // First no thread may wait for this window any more; then the driver can wait for them.
    FSearchWindow->Close();
    // The run stops its preparation (the download ends at once) and its driver, and waits.
    FRun.reset();
}

// ---- building ----------------------------------------------------------------------------

void TfrmSearchHttp::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // Kept for FitEngineTreeWidth, which moves the divider once the names' width is known.
    FEngineSplitter = splitter;
    splitter->setChildrenCollapsible(false);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    PanelSearchEngineTreeCaption =
        MakeCaptionBar(left, QStringLiteral("PanelSearchEngineTreeCaption"), tr("搜索引擎列表"));
    treeSearchEngine = new TsfcDBTree(left);
    treeSearchEngine->setObjectName(QStringLiteral("treeSearchEngine"));
    leftLayout->addWidget(PanelSearchEngineTreeCaption);
    leftLayout->addWidget(treeSearchEngine, 1);

    auto* body = new QWidget(splitter);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    PanelOptionCaption =
        MakeCaptionBar(body, QStringLiteral("PanelOptionCaption"), tr("搜索选项及结果"));
    bodyLayout->addWidget(PanelOptionCaption);
    PanelWelcome = MakeWelcomePanel(body);
    bodyLayout->addWidget(PanelWelcome);

    auto* options = new QWidget(body);
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(6, 6, 6, 6);
    EKeyWord = MakeReadOnlyEdit(options, QStringLiteral("EKeyWord"));
    // The keyword is built in its dialog (main keyword, phrase, any, all, none); the box only
    // shows it, and says so while it is empty.
    EKeyWord->setPlaceholderText(tr("点击“输入关键词”填写关键词"));
    KeepTextInSight(*EKeyWord, EKeyWord->placeholderText());
    RzBitBtn5 = new QPushButton(tr("输入关键词"), options);
    RzBitBtn5->setObjectName(QStringLiteral("RzBitBtn5"));
    ESearchEngine = MakeReadOnlyEdit(options, QStringLiteral("ESearchEngine"));
    EUrls = MakeReadOnlyEdit(options, QStringLiteral("EUrls"));
    EUrls->setAlignment(Qt::AlignRight);
    EUrls->setText(QStringLiteral("0"));
    // Read once, while the boxes are built: each of the four numbers brings its own range and
    // default. A change to the file reaches the boxes only when the screen is built again.
    const RSearchSettings settings =
        ReadSearchSettings(GSystemconst->TrawlixWebService->IniFileName());
    ESearchStartRecord =
        MakeNumberEdit(options, QStringLiteral("ESearchStartRecord"), settings.StartRecord);
    ESearchEndRecord =
        MakeNumberEdit(options, QStringLiteral("ESearchEndRecord"), settings.EndRecord);
    ckAutoExtract = new QCheckBox(tr("自动抓取邮件"), options);
    ckAutoExtract->setObjectName(QStringLiteral("ckAutoExtract"));
    RzBitBtn1 = new QPushButton(tr("开始"), options);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn3 = new QPushButton(tr("停止"), options);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    btnPause = new QPushButton(PauseCaption(false), options);
    btnPause->setObjectName(QStringLiteral("btnPause"));
    // Hidden below, yet TickedSearchEngines still copies its value into each job, as it does with
    // the time-out.
    EThreads = MakeNumberEdit(options, QStringLiteral("EThreads"), settings.Threads);
    ETimeOut = MakeNumberEdit(options, QStringLiteral("ETimeOut"), settings.TimeOut);

    grid->addWidget(MakeLabel(options, tr("关键词："), EKeyWord), 0, 0);
    grid->addWidget(EKeyWord, 0, 1, 1, 2);
    grid->addWidget(RzBitBtn5, 0, 3);
    grid->addWidget(MakeLabel(options, tr("搜索引擎："), ESearchEngine), 0, 4);
    grid->addWidget(ESearchEngine, 0, 5);
    grid->addWidget(MakeLabel(options, tr("客户网站： "), EUrls), 0, 6);
    grid->addWidget(EUrls, 0, 7);
    grid->addWidget(MakeLabel(options, tr("搜索范围："), ESearchStartRecord), 1, 0);
    grid->addWidget(ESearchStartRecord, 1, 1);
    grid->addWidget(ESearchEndRecord, 1, 2);
    grid->addWidget(ckAutoExtract, 1, 3);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn3);
    buttons->addWidget(btnPause);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 4, 1, 4);
    // Kept for the jobs, not shown: the engine's plug-in decides its own worker limit.
    auto* threadsLabel = MakeLabel(options, tr("Threads:"), EThreads);
    auto* timeOutLabel = MakeLabel(options, tr("Time Out:"), ETimeOut);
    ETimeOut->setSuffix(tr(" Seconds"));
    grid->addWidget(threadsLabel, 2, 0);
    grid->addWidget(EThreads, 2, 1);
    grid->addWidget(timeOutLabel, 2, 2);
    grid->addWidget(ETimeOut, 2, 3);
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{threadsLabel, EThreads, timeOutLabel, ETimeOut}) {
        hidden->hide();
    }
    EUrls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A fixed width with room for seven digits and 16 pixels more, so that a growing count does
    // not shift the boxes beside it.
    EUrls->setFixedWidth(EUrls->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    ESearchEngine->setMinimumWidth(
        ESearchEngine->fontMetrics().horizontalAdvance(QStringLiteral("演示搜索引擎")) + 16);
    // Spare width goes to columns 2 and 5. The keyword box spans columns 1 and 2 and the engine
    // box sits in column 5, so these two grow and the number boxes' column 1 does not.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    bodyLayout->addWidget(options);

    GridSearchRecord = new QTableView(body);
    GridSearchRecord->setObjectName(QStringLiteral("GridSearchRecord"));
    bodyLayout->addWidget(GridSearchRecord, 1);

    splitter->addWidget(left);
    splitter->addWidget(body);
    // The right pane takes the width gained when the window grows; the tree keeps its own.
    splitter->setStretchFactor(1, 1);
    // 200 for the tree and 782 for the body make up the 982 the constructor gives the window.
    // FitEngineTreeWidth corrects the split later.
    splitter->setSizes({kEngineTreeWidth, 782});
    layout->addWidget(splitter, 1);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPaneCaption = MakePane(status, QStringLiteral("StatusPaneCaption"), 239);
    StatusProgress = new QProgressBar(status);
    StatusProgress->setObjectName(QStringLiteral("StatusProgress"));
    StatusProgress->setTextVisible(true);
    StatusProgress->setFormat(QStringLiteral("%p%"));
    // A range of 0 to 0 is Qt's busy display. It is not seen, because the bar stays hidden until
    // ShowJobStarting sets a real range.
    StatusProgress->setRange(0, 0);
    StatusProgress->setValue(0);
    StatusProgress->hide();
    StatuSearchCount = MakePane(status, QStringLiteral("StatuSearchCount"), 161);
    status->addWidget(StatusPaneCaption);
    status->addWidget(StatusProgress, 1);
    status->addPermanentWidget(StatuSearchCount);
    layout->addWidget(status);

    connect(treeSearchEngine, &TsfcDBTree::NodeCheckToggled, FViewEvents,
            [this](QTreeWidgetItem* Node) { treeSearchEngineToggleCheckbox(Node); });
    treeSearchEngine->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treeSearchEngine, &QWidget::customContextMenuRequested, FViewEvents,
            [this](const QPoint& Pos) {
                // exec returns when the menu has closed, so the menu lives exactly as long as this
                // handler needs it and is freed at its end.
                const std::unique_ptr<QMenu> menu = EngineTreeMenu(Pos);
                // The position is in the viewport's coordinates, as a scroll area reports it, so
                // the viewport has to translate it. The tree's own mapping would be off by its
                // frame.
                menu->exec(treeSearchEngine->viewport()->mapToGlobal(Pos));
            });
}

void TfrmSearchHttp::BuildGrid() {
    QTableView& grid = *GridSearchRecord;
    grid.setModel(FModel);
    grid.setProperty(kDataAwareGridProperty, true);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setShowGrid(true);
    grid.setWordWrap(true);
    // Rows are counted, not measured, so that fitting the rows in sight moves nothing else.
    grid.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid.verticalHeader()->hide();
    // Heights are set row by row in FitVisibleRowHeights. A mode that sizes rows to their contents
    // would have the header measure them itself.
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + 8);
    QHeaderView& header = *grid.horizontalHeader();
    header.setSectionsMovable(true);
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setStretchLastSection(true);
    header.setDefaultAlignment(Qt::AlignCenter);
    const auto columns = TSearchRowsModel::Columns();
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
        const RSearchGridColumn& column = columns[static_cast<size_t>(col)];
        // A width of 0 or less leaves the column at the header's default width.
        if (column.Width > 0) {
            grid.setColumnWidth(col, column.Width);
        }
        grid.setColumnHidden(col, !column.Visible);
    }
    FitGridColumns(grid);

    // The marks of rows already fitted stay valid here; FitVisibleRowHeights lengthens the list
    // for the new ones.
    connect(FModel, &QAbstractItemModel::rowsInserted, FViewEvents, [this] {
        dsSearchRecordDataChange();
        ScheduleRowHeights();
    });
    // After a reset a row number may stand for another row, so no mark of a fitted height can be
    // kept.
    connect(FModel, &QAbstractItemModel::modelReset, FViewEvents, [this] {
        FRowFitted.clear();
        dsSearchRecordDataChange();
        ScheduleRowHeights();
    });
    // Has to come after setModel, which gives the view a new selection model; a connection made
    // before it would listen to the old one.
    connect(grid.selectionModel(), &QItemSelectionModel::currentRowChanged, FViewEvents,
            [this] { dsSearchRecordDataChange(); });
    // Scrolling brings rows into sight that may not have been fitted yet.
    connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, FViewEvents,
            [this] { ScheduleRowHeights(); });
    // A column's width decides where its text wraps, so every height fitted so far is void. The
    // connection is made after the loop above has set the widths, which keeps that set-up from
    // triggering it.
    connect(&header, &QHeaderView::sectionResized, FViewEvents, [this] {
        FRowFitted.clear();
        ScheduleRowHeights();
    });
    connect(&header, &QHeaderView::geometriesChanged, FViewEvents, [this] {
        FRowFitted.clear();
        ScheduleRowHeights();
    });
}

// Makes an action owned by the form, with a name to find it by, that runs one of the form's own
// methods. Whatever triggers it, menu, button or key, passes the same test of FBusy.
QAction* TfrmSearchHttp::MakeAction(const QString& Name, const QString& Caption,
                                    void (TfrmSearchHttp::*Run)()) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(Name);
    // While the hand-over lets the event loop turn, another action waits its turn.
    connect(action, &QAction::triggered, this, [this, Run] {
        // BuildHandOverData sets the flag while it walks over the rows. A trigger that comes in
        // that time is dropped; nothing stores it to be run afterwards.
        if (!FBusy) {
            (this->*Run)();
        }
    });
    return action;
}

void TfrmSearchHttp::BuildActions() {
    atnEnterKeywords = MakeAction(QStringLiteral("atnEnterKeywords"), tr("输入关键词"),
                                  &TfrmSearchHttp::atnEnterKeywordsExecute);
    atnStart = MakeAction(QStringLiteral("atnStart"), tr("开始"), &TfrmSearchHttp::atnStartExecute);
    atnStop = MakeAction(QStringLiteral("atnStop"), tr("停止"), &TfrmSearchHttp::atnStopExecute);
    atnPause = MakeAction(QStringLiteral("atnPause"), PauseCaption(false),
                          &TfrmSearchHttp::atnPauseExecute);
    atnFilter =
        MakeAction(QStringLiteral("atnFilter"), tr("过滤"), &TfrmSearchHttp::atnFilterExecute);
    atnDelete =
        MakeAction(QStringLiteral("atnDelete"), tr("删除"), &TfrmSearchHttp::atnDeleteExecute);
    atnClear = MakeAction(QStringLiteral("atnClear"), tr("清空"), &TfrmSearchHttp::atnClearExecute);
    atnGoWebsite = MakeAction(QStringLiteral("atnGoWebsite"), tr("浏览网页"),
                              &TfrmSearchHttp::atnGoWebsiteExecute);
    atnExtractSelected = MakeAction(QStringLiteral("atnExtractSelected"),
                                    tr("Extract e-mail address from selected websites"),
                                    &TfrmSearchHttp::atnExtractSelectedExecute);
    atnExtractAll = MakeAction(QStringLiteral("atnExtractAll"), tr("抓取邮件地址"),
                               &TfrmSearchHttp::atnExtractAllExecute);
    atnExportFile = MakeAction(QStringLiteral("atnExportFile"), tr("导出到文件"),
                               &TfrmSearchHttp::atnExportFileExecute);
    atnExportUrl = MakeAction(QStringLiteral("atnExportUrl"), tr("只导出网址"),
                              &TfrmSearchHttp::atnExportUrlExecute);

    // The buttons trigger the actions instead of calling the methods, so the FBusy test covers
    // them, and a disabled action stays without effect from its button too.
    connect(RzBitBtn5, &QPushButton::clicked, atnEnterKeywords, &QAction::trigger);
    connect(RzBitBtn1, &QPushButton::clicked, atnStart, &QAction::trigger);
    connect(RzBitBtn3, &QPushButton::clicked, atnStop, &QAction::trigger);
    connect(btnPause, &QPushButton::clicked, atnPause, &QAction::trigger);

    // Makes a new separator on each call, because one action can stand at just one place in a
    // widget's list.
    const auto separator = [this] {
        auto* action = new QAction(this);
        action->setSeparator(true);
        return action;
    };
    // With this policy the grid shows its own list of actions as its context menu, in the order
    // they are added below.
    GridSearchRecord->setContextMenuPolicy(Qt::ActionsContextMenu);
    GridSearchRecord->addActions({atnFilter, atnDelete, atnClear, atnGoWebsite, separator(),
                                  atnExportFile, atnExportUrl, separator(), atnExtractAll,
                                  atnExtractSelected});
    BuildKeyboard();
}

void TfrmSearchHttp::BuildKeyboard() {
    GiveKeys(*this, *atnEnterKeywords, QKeySequence(Qt::CTRL | Qt::Key_K), RzBitBtn5);
    GiveKeys(*this, *atnStart, QKeySequence(Qt::Key_F5), RzBitBtn1);
    GiveKeys(*this, *atnStop, QKeySequence(Qt::SHIFT | Qt::Key_F5), RzBitBtn3);
    GiveKeys(*this, *atnPause, QKeySequence(Qt::Key_F6), btnPause);
    GiveKeys(*this, *atnExportFile, QKeySequence(Qt::CTRL | Qt::Key_E));
    GiveKeys(*this, *atnExportUrl, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // The order a user reads the screen in: engines, keyword, range, start and stop, rows.
    QWidget* const order[] = {treeSearchEngine, RzBitBtn5,     ESearchStartRecord,
                              ESearchEndRecord, ckAutoExtract, RzBitBtn1,
                              RzBitBtn3,        btnPause,      GridSearchRecord};
    // setTabOrder links two widgets at a time, so the chain is laid pair by pair from the front. A
    // widget new to the screen belongs in the array above, at its place in the reading order.
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // These boxes only show values. Tab passes them by, but a click still gives them the focus, so
    // their text can be selected and copied.
    for (QLineEdit* shown : {EKeyWord, ESearchEngine, EUrls}) {
        shown->setFocusPolicy(Qt::ClickFocus);
    }
    treeSearchEngine->setAccessibleName(tr("搜索引擎列表"));
    EKeyWord->setAccessibleName(tr("关键词"));
    ESearchEngine->setAccessibleName(tr("搜索引擎"));
    EUrls->setAccessibleName(tr("客户网站"));
    ESearchStartRecord->setAccessibleName(tr("搜索范围：从"));
    ESearchEndRecord->setAccessibleName(tr("搜索范围：到"));
    GridSearchRecord->setAccessibleName(tr("搜索结果"));
    StatusProgress->setAccessibleName(tr("搜索进度"));
}

// ---- the engine tree -----------------------------------------------------------------------

void TfrmSearchHttp::LoadSearchEngineTree() {
    // Loads the catalogue, tells of failed sources, fills the tree and passes the shown engine
    // names to the grid's model. At the end the root group is chosen and opened. The fields named
    // here and below tell the tree which catalogue values it takes as key, parent, name and engine
    // data.
    treeSearchEngine->DisplayFields = u"CatalogName";
    REngineCatalogue catalogue;
    {
        // The wait cursor lasts for this block alone, so the messages about failed sources below
        // appear with the normal one. The catalogue is declared outside for that reason.
        const TOverrideCursor wait(Qt::WaitCursor);
        const TSystemconst& settings = *GSystemconst;
        // The user's data goes along in the "CRM" application alone; otherwise the loader gets a
        // null pointer.
        catalogue = LoadEngineCatalogue(
            settings.Paths(), settings.TrawlixWebService->IniFileName(),
            settings.ApplicationVerType == u"CRM" ? &settings.UserInfo : nullptr,
            settings.ApplicationVerNo);
    }
    // Each source that failed is named; the other one still shows.
    const bool firstStart = !catalogue.ServiceAsked &&
                            GSystemconst->UserInfo.LoginAccount.empty() &&
                            GSystemconst->ReadSetting(kGeneralSection, kWelcomeClosedKey) != u"1";
    // Shown when the service was not asked, no account is logged in and the panel has not been
    // closed before. One of these failing keeps it hidden.
    PanelWelcome->setVisible(firstStart);
    for (const std::string& failure : {catalogue.ServiceFailure, catalogue.LocalFailure}) {
        if (!failure.empty()) {
            GSystemconst->MsgBox(
                FromQString(tr("读取搜索引擎列表失败：%1").arg(QString::fromStdString(failure))),
                {}, MB_ICONWARNING);
        }
    }

    treeSearchEngine->KeyField = u"CatalogCode";
    treeSearchEngine->UpKeyField = u"ParentCatalogCode";
    treeSearchEngine->DisplayFields = u"CatalogName";
    treeSearchEngine->PreferredDisplayField =
        ShownLanguage() == TLanguage::English ? u"CatalogNameE" : u"";
    // An engine's code becomes the node's first string. Groups have none, and that is how the rest
    // of the screen tells the two apart: an empty StringData1 means a group.
    treeSearchEngine->String1Field = u"SearchEngineCode";
    treeSearchEngine->String2Field = u"SearchEngineFile";
    // The nodes are moved into the tree, so from here on they are read through SearchEngineTree
    // and no longer from the local catalogue.
    treeSearchEngine->SetDataSource(std::move(catalogue.Nodes));
    treeSearchEngine->ShowCheckBoxes();
    // Rows name their engines by the catalogue's own names; the grid shows them as the tree does.
    std::map<std::u16string, QString, std::less<>> engineNames;
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        const std::optional<size_t> record = treeSearchEngine->NodeRecord(node);
        if (record && *record < SearchEngineTree().size() &&
            !treeSearchEngine->StringData1(node).empty()) {
            // emplace keeps the first entry, so where two engine nodes share a catalogue name, the
            // first one in tree order gives the shown name.
            engineNames.emplace(SearchEngineTree()[*record].CatalogName, node->text(0));
        }
    }
    FModel->SetEngineNames(std::move(engineNames));
    // The first node of that name is made current and opened with everything below it, and the
    // search ends there. Without such a node the tree stays as it was loaded.
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        // By the catalogue's own name, which the English one does not replace.
        const std::optional<size_t> record = treeSearchEngine->NodeRecord(node);
        if (record && *record < SearchEngineTree().size() &&
            SearchEngineTree()[*record].CatalogName == kRootEngineGroup) {
            treeSearchEngine->setCurrentItem(node);
            ExpandWithDescendants(node);
            break;
        }
    }
    // Once the window is laid out and styled: the names' width depends on both.
    QTimer::singleShot(0, this, [this] { FitEngineTreeWidth(); });
}

// Widens the tree's pane until the names fit, within limits, and takes the difference from the
// body.
void TfrmSearchHttp::FitEngineTreeWidth() {
    const QList<int> sizes = FEngineSplitter->sizes();
    if (sizes.size() != 2) {
        return;
    }
    TsfcDBTree& tree = *treeSearchEngine;
    // The widest name plus all that stands beside it: an icon, one step of indentation, the frame
    // on both sides and the vertical scroll bar, which is counted even when it does not show.
    const int needed = tree.NamesWidth() + tree.iconSize().width() + tree.indentation() +
                       2 * tree.frameWidth() + tree.verticalScrollBar()->sizeHint().width();
    const QScreen* screen = this->screen();
    // At most a quarter of the screen, but never below the least width, since std::clamp needs its
    // lower bound not to exceed the upper. A screen 1920 wide gives 480, so a need of 300 stays
    // 300 and one of 600 becomes 480; a screen 700 wide gives 175, which is raised to 200.
    const int most =
        std::max(kEngineTreeWidth,
                 screen != nullptr ? screen->availableGeometry().width() / 4 : kEngineTreeWidth);
    const int left = std::clamp(needed, kEngineTreeWidth, most);
    if (left != sizes[0]) {
        // The sum of both panes is kept: 200 and 782 with a new left of 300 become 300 and 682.
        // The body keeps at least 1, so its size stays positive in a narrow window.
        FEngineSplitter->setSizes({left, std::max(sizes[0] + sizes[1] - left, 1)});
    }
}

const std::vector<RCatalogueNode>& TfrmSearchHttp::SearchEngineTree() const {
    return treeSearchEngine->DataSource();
}

void TfrmSearchHttp::treeSearchEngineToggleCheckbox(QTreeWidgetItem* Node) {
    // Groups have passed their mark on already; an engine ticked names itself.
    if (!treeSearchEngine->StringData1(Node).empty() && Node->checkState(0) == Qt::Checked) {
        // The box shows the engine ticked last. Taking a tick away leaves its text as it is.
        ESearchEngine->setText(Node->text(0));
        // A name longer than the box would otherwise show its end; the tooltip holds it whole.
        ESearchEngine->setCursorPosition(0);
        ESearchEngine->setToolTip(Node->text(0));
    }
}

std::unique_ptr<QMenu> TfrmSearchHttp::EngineTreeMenu(const QPoint& Pos) {
    // Without a parent: the caller's pointer is its one owner.
    auto menu = std::make_unique<QMenu>();
    QAction* settings = menu->addAction(tr(kEngineSettingsItem));
    settings->setObjectName(QStringLiteral("atnEngineSettings"));
    QTreeWidgetItem* node = treeSearchEngine->itemAt(Pos);
    // A click beside the nodes still opens the menu, but with its entry disabled.
    settings->setEnabled(node != nullptr);
    if (node != nullptr) {
        // By key, not by item: the tree may have been rebuilt before the entry is chosen.
        const std::u16string key = treeSearchEngine->NodeRec(node).Key;
        connect(settings, &QAction::triggered, this, [this, key] {
            // This action is not made by MakeAction, so it has to test FBusy itself.
            if (!FBusy) {
                // The key may no longer be in the tree. The search then yields no node, and
                // EditEngineSettings answers that with its message.
                EditEngineSettings(treeSearchEngine->FindNodeByKey(key));
            }
        });
    }
    return menu;
}

// Goes from the node to its catalogue entry, from there to the installed plug-in and the form it
// asks for, then shows the dialog and saves what was entered. Each step that cannot go on tells
// the user why and returns, so nothing is written before the dialog was accepted.
void TfrmSearchHttp::EditEngineSettings(QTreeWidgetItem* Node) {
    const std::optional<size_t> record =
        Node != nullptr ? treeSearchEngine->NodeRecord(Node) : std::nullopt;
    // Points into the tree's own data, which a reload would replace. It is last used while the
    // dialog is being prepared; after ShowModal only the entered form and the local path are read.
    const RCatalogueNode* engine =
        record && *record < SearchEngineTree().size() ? &SearchEngineTree()[*record] : nullptr;
    if (engine == nullptr || !engine->IsEngine()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgSettingsOfEngineOnly)), {}, MB_ICONINFORMATION);
        return;
    }
    // Only the program's own plug-in is loaded just to read what it asks for: a plug-in of the
    // service or of the user's folder runs only after the search checked its signature.
    const std::shared_ptr<const TPluginFile> plugin =
        engine->Local ? FindInstalledPlugin(GSystemconst->Paths(), engine->SearchEngineFile)
                      : nullptr;
    // Two cases end here alike: an engine that is not local, for which no plug-in was looked up,
    // and a local one whose plug-in is not installed.
    if (plugin == nullptr) {
        GSystemconst->MsgBox(FromQString(tr(kMsgSettingsNeedPlugin)), {}, MB_ICONINFORMATION);
        return;
    }
    const std::filesystem::path iniFile = GSystemconst->TrawlixWebService->IniFileName();
    std::string failure;
    // The checked file itself, through its descriptor's name while it is held open here.
    std::optional<TEngineSettingsForm> form = ReadEngineSettingsForm(
        plugin->LoadPath(), engine->SearchEngineCode, EngineSettingsLookup(iniFile), &failure,
        ShownLanguage() == TLanguage::English ? TSettingCaptions::English
                                              : TSettingCaptions::Chinese);
    if (!form) {
        GSystemconst->MsgBox(
            FromQString(tr("读取搜索引擎设置失败：%1").arg(QString::fromStdString(failure))), {},
            MB_ICONWARNING);
        return;
    }
    if (form->Fields().empty()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgNoSettings)), {}, MB_ICONINFORMATION);
        return;
    }
    TfrmEngineSettings dialog(std::move(*form), engine->CatalogName, this);
    RSearchEngineInfo tested = CatalogueEngineInfo(*engine);
    // The test in the dialog runs with the same time-out as a search started from this screen
    // would.
    tested.TimeOut = ETimeOut->value();
    dialog.EnableTest(std::move(tested), MakePreparePlugin(), EngineSettingsLookup(iniFile));
    // Nothing has been saved up to here, so closing the dialog in another way leaves the settings
    // as they were.
    if (dialog.ShowModal() != TfrmModel::mrOk) {
        return;
    }
    const TEngineSettingsForm entered = dialog.EnteredForm();
    // The reason names the file and the system's error, never a value typed.
    std::string error;
    const std::optional<std::filesystem::path> written = SaveEngineSettings(
        GSystemconst->Paths(), iniFile, entered.EngineCode(), entered.ValuesToSave(), &error);
    // After a failed save the program goes on with the ini file it used before.
    if (!written) {
        GSystemconst->MsgBox(
            FromQString(tr("保存搜索引擎设置失败：%1").arg(QString::fromStdString(error))), {},
            MB_ICONWARNING);
        return;
    }
    // The user's copy holds every setting now; the next job reads its values from there.
    GSystemconst->UseTrawlixIniFile(*written);
}

// Takes the current node if it is an engine, else the first ticked engine in tree order. With
// neither, the node stays a group or null, and EditEngineSettings asks the user to choose an
// engine.
void TfrmSearchHttp::EditChosenEngineSettings() {
    QTreeWidgetItem* node = treeSearchEngine->currentItem();
    if (node == nullptr || treeSearchEngine->StringData1(node).empty()) {
        for (QTreeWidgetItem* candidate : treeSearchEngine->NodesInOrder()) {
            if (!treeSearchEngine->StringData1(candidate).empty() &&
                candidate->checkState(0) == Qt::Checked) {
                node = candidate;
                break;
            }
        }
    }
    EditEngineSettings(node);
}

QIcon TfrmSearchHttp::JobEndIcon(TSearchJobEnd End) const {
    const auto index = static_cast<size_t>(End);
    return index < FJobEndIcons.size() ? FJobEndIcons[index] : QIcon();
}

// Turns the ticks into the list of engines for a run. Groups are passed over, because they carry
// no code; their ticks count through the engines below them.
std::vector<RSearchEngineInfo> TfrmSearchHttp::TickedSearchEngines() const {
    std::vector<RSearchEngineInfo> engines;
    const std::vector<RCatalogueNode>& catalogue = SearchEngineTree();
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        const std::u16string code = treeSearchEngine->StringData1(node);
        // An engine may stand in more than one group. Its code is taken once, so two ticked nodes
        // with the same code give one job and not two.
        if (node->checkState(0) != Qt::Checked || code.empty() ||
            std::any_of(engines.begin(), engines.end(),
                        [&](const RSearchEngineInfo& e) { return e.SearchEngineCode == code; })) {
            continue;
        }
        // The first node of that engine names it, whichever of its nodes was ticked.
        const RCatalogueNode* found = FindCatalogueEngine(catalogue, code);
        if (found == nullptr) {
            continue;
        }
        RSearchEngineInfo engine = CatalogueEngineInfo(*found);
        // The numbers on the screen are laid over those of the catalogue entry, so every engine of
        // a run gets the same time-out, range and thread count.
        engine.TimeOut = ETimeOut->value();
        engine.SearchStartRecord = ESearchStartRecord->value();
        engine.SearchEndRecord = ESearchEndRecord->value();
        engine.ThreadCount = EThreads->value();
        engines.push_back(std::move(engine));
    }
    return engines;
}

// ---- status and counts ---------------------------------------------------------------------

void TfrmSearchHttp::SetStatusText(std::u16string_view Text) {
    // The text is put into the shown language first, so the pane and the listeners of the signal
    // get the same words.
    const QString text = ShownText(kSearchRunStatusTexts, Text);
    StatusPaneCaption->setText(text);
    emit StatusTextChanged(text);
}

void TfrmSearchHttp::dsSearchRecordDataChange() {
    ShowRecordCount();
}

void TfrmSearchHttp::ShowRecordCount() {
    // The count goes to two places, the status bar and the box of websites. ShowJobStarting
    // empties both, and the next change of the rows fills them again here.
    const QString count = QString::number(FModel->Rows().RowCount());
    StatuSearchCount->setText(ToQString(_ShowTextSearchRecordCount) + count);
    EUrls->setText(count);
}

const TSearchResultRows& TfrmSearchHttp::SearchRecords() const {
    return FModel->Rows();
}

std::shared_ptr<TMessageTarget> TfrmSearchHttp::SearchWindow() const {
    return FSearchWindow;
}

void TfrmSearchHttp::SetKeywordInfo(const RKeywordInfo& Value) {
    // The filter is part of the keyword set, so a new set brings its own filter and replaces the
    // one atnFilterExecute stored.
    FKeywordInfo = Value;
    EKeyWord->setText(ToQString(FKeywordInfo.ShowText));
}

// ---- row heights ---------------------------------------------------------------------------

void TfrmSearchHttp::ScheduleRowHeights() {
    // A timer already waiting is left alone: however many rows come in one turn, the fitting runs
    // once.
    if (!FRowHeightTimer->isActive()) {
        FRowHeightTimer->start();
    }
}

// Only the rows in sight are fitted to their text, each once for the current column widths:
// fitting a hundred thousand rows up front would stall the window for seconds, and rows out
// of sight do not show their height.
void TfrmSearchHttp::FitVisibleRowHeights() {
    QTableView& grid = *GridSearchRecord;
    const int rows = FModel->rowCount();
    // rowAt gives -1 when no row lies at the top of the viewport, so an empty grid ends here.
    const int top = grid.rowAt(0);
    if (top < 0 || rows == 0) {
        return;
    }
    // The list of marks only grows here. It is emptied where marks lose their meaning, on a model
    // reset and on a change of the columns' layout.
    if (FRowFitted.size() < static_cast<size_t>(rows)) {
        FRowFitted.resize(static_cast<size_t>(rows), false);
    }
    const int height = grid.viewport()->height();
    // Starts at 0 because scrolling by whole rows keeps the top row's upper edge at the
    // viewport's. With a viewport 100 high and rows of 25, four rows are visited and the loop
    // stops at y = 100.
    int y = 0;
    for (int row = top; row < rows && y < height; ++row) {
        if (!FRowFitted[static_cast<size_t>(row)]) {
            grid.resizeRowToContents(row);
            FRowFitted[static_cast<size_t>(row)] = true;
        }
        // Read after the fitting, so a row that has just grown counts with its new height and
        // fewer rows are needed to fill the view.
        y += grid.rowHeight(row);
    }
}

// ---- the search run ------------------------------------------------------------------------

std::unique_ptr<TSearchRun> TfrmSearchHttp::MakeSearchRun() {
    // Connects the run to the screen: each event is a small function that calls one of the form's
    // methods. All but the one that looks up settings capture the form, so the run must not
    // outlive it.
    RSearchRunEvents events;
    events.Status = [this](TSearchRunStatus Status) { SetStatusText(SearchRunStatusText(Status)); };
    events.JobStarting = [this](const RSearchJobState& Job) { ShowJobStarting(Job); };
    events.PageTotal = [this](std::intptr_t Pages) { WMSearchPageTotal(Pages); };
    events.PageStarted = [this](std::intptr_t Page) { WMSearchPageDone(Page); };
    events.Hit = [this](std::unique_ptr<RSearchRecord> Hit) { WMSearchRecord(std::move(Hit)); };
    events.RunFinished = [this] { ShowRunFinishing(); };
    events.JobEnded = [this](const RSearchJobState& Job) { ShowJobEnd(Job); };
    // Read again for every job, so that a setting changed meanwhile counts.
    events.EngineSetting = [](std::u16string_view Engine, std::u16string_view Name) {
        return EngineSettingsLookup(GSystemconst->TrawlixWebService->IniFileName())(Engine, Name);
    };
    // Puts work off until the event loop is back. The form is the timer's context, so work still
    // waiting is dropped when the form is destroyed.
    events.Later = [this](std::function<void()> Work) {
        QTimer::singleShot(0, this, std::move(Work));
    };
    return std::make_unique<TSearchRun>(FSearchWindow, MakePreparePlugin(), std::move(events));
}

TPreparePlugin TfrmSearchHttp::MakePreparePlugin() {
    // The settings are read here, on the screen's thread, not on the preparation's.
    return
        [paths = GSystemconst->Paths(), iniFile = GSystemconst->TrawlixWebService->IniFileName()](
            const RSearchEngineInfo& Engine, const std::function<void(TSearchRunStatus)>& OnStatus,
            std::stop_token Stop) {
            return PrepareEnginePlugin(paths, iniFile, Engine, OnStatus, std::move(Stop));
        };
}

bool TfrmSearchHttp::IsSearching() const {
    return FRun->IsSearching();
}

size_t TfrmSearchHttp::PendingJobCount() const {
    return FRun->PendingJobCount();
}

void TfrmSearchHttp::atnStartExecute() {
    const TBusyCursor busy;
    // A stopped job still winds down until its end message; the next may start only after.
    if (FRun->IsBusy()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgSearching)));
        return;
    }
    // Without an engine a run would end at once and say nothing: the user hears why, and the
    // rows of the last run stay.
    const std::vector<RSearchEngineInfo> engines = TickedSearchEngines();
    if (engines.empty()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgNoEngineTicked)), {}, MB_ICONINFORMATION);
        return;
    }
    // Rows are the user's work: a new search asks before it drops them.
    FModel->FlushInsertedRows();
    if (const size_t rows = FModel->Rows().RowCount(); rows > 0) {
        const int32_t answer = GSystemconst->MsgBox(
            FromQString(tr(kMsgReplaceRows).arg(static_cast<qulonglong>(rows))), {},
            MB_YESNOCANCEL | MB_ICONQUESTION);
        // Cancel leaves before the timer, the rules, the icons or the recorder are touched. No
        // needs no branch: the rows stay and the new hits are added to them.
        if (answer == IDCANCEL) {
            return;
        }
        if (answer == IDYES) {
            FModel->Rows().Clear();
        }
    }
    // The pause of the previous run's end: its rows go now anyway.
    FFinishTimer->stop();

    // The rules of which hits are companies are read for each run, so an edited list counts.
    FModel->Rows().SetCompanyRules(
        ReadCompanyRules(GSystemconst->TrawlixWebService->IniFileName(),
                         ShippedDataFolder(GSystemconst->Paths().ProgramFolder)));
    StatusPaneCaption->setToolTip({});
    // The icons tell of the last run; this one has not ended anywhere yet.
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        node->setIcon(0, {});
    }
    FRun->SetPageMaxSize(
        ReadSearchSettings(GSystemconst->TrawlixWebService->IniFileName()).PageMaxSize);
    // Jobs left behind by a run that stopped on a failed job belong to that run.
    FRecorder.reset();
    // The recorder is made inside the write, so without a project it stays empty and the later
    // events record nothing. It has to exist before Start, or the first hits would have nowhere to
    // go.
    WriteToProject([&](store::TProjectWriter& Writer) {
        FRecorder = TSearchRecorder::BeginNew(
            Writer, FKeywordInfo, engines, ESearchStartRecord->value(), ESearchEndRecord->value());
        // Rows kept from before are this run's first, so that the project shows them again.
        for (size_t row = 0; row < FModel->Rows().RowCount(); ++row) {
            FRecorder->Row(Writer, FModel->Rows(), row);
        }
    });
    // Last of all: from here on events may come in, and they count on the rows, the rules and the
    // recorder set up above.
    FRun->Start(engines, {FKeywordInfo});
}

void TfrmSearchHttp::atnStopExecute() {
    const TBusyCursor busy;
    // Stop answers false when there was nothing to stop, and the user is told so.
    if (!FRun->Stop()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgNotSearching)));
        return;
    }
    // Shown at once, although the stopped job may still be ending; until it has, atnStartExecute
    // refuses a new run.
    SetStatusText(FromQString(tr(kStatusIdle)));
}

void TfrmSearchHttp::atnPauseExecute() {
    if (!FRun->IsSearching()) {
        GSystemconst->MsgBox(FromQString(tr(kMsgNotSearching)));
        return;
    }
    FRun->SetPaused(!FRun->Paused());
    // The state is read back from the run after the switch, so status and caption show what the
    // run really does.
    if (FRun->Paused()) {
        SetStatusText(FromQString(tr(kStatusPaused)));
    } else {
        SetStatusText(SearchRunStatusText(TSearchRunStatus::Searching));
    }
    ShowPauseCaption();
}

void TfrmSearchHttp::ShowPauseCaption() {
    // Named with its namespace, since the plain name would find this method itself and not the
    // function that sets the caption on both the action and the button.
    mercaro::ShowPauseCaption(*atnPause, *btnPause, FRun->Paused());
}

void TfrmSearchHttp::ShowJobStarting(const RSearchJobState& Job) {
    // A provisional range: the number of pages is unknown until the page total arrives and
    // WMSearchPageTotal sets the real one.
    StatusProgress->setRange(0, 100);
    StatusProgress->setValue(0);
    StatusProgress->show();
    StatuSearchCount->clear();
    EUrls->clear();
    // Named as its node is, in the language shown; the job's name is the catalogue's own.
    QString engine = ToQString(Job.SearchEngineInfo.SearchEngineName);
    // The first node with the job's code gives the name. If the tree has none, the job's own name
    // stays.
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        if (treeSearchEngine->StringData1(node) == Job.SearchEngineInfo.SearchEngineCode) {
            engine = node->text(0);
            break;
        }
    }
    ESearchEngine->setText(engine);
    ESearchEngine->setCursorPosition(0);
    ESearchEngine->setToolTip(ESearchEngine->text());
    EKeyWord->setText(ToQString(KeywordBoxText(Job.KeywordInfo)));
}

void TfrmSearchHttp::ShowRunFinishing() {
    // A stop or the run's end ends its pause.
    ShowPauseCaption();
    // Fills the bar whatever page was reached, also after a stop.
    StatusProgress->setValue(StatusProgress->maximum());
    // The full bar stays a moment, without holding the window.
    FFinishTimer->start();
}

void TfrmSearchHttp::ShowJobEnd(const RSearchJobState& Job) {
    if (FRecorder) {
        WriteToProject([&](store::TProjectWriter& Writer) { FRecorder->JobEnded(Writer, Job); });
    }
    // The engine's node tells how its last search went.
    for (QTreeWidgetItem* node : treeSearchEngine->NodesInOrder()) {
        if (treeSearchEngine->StringData1(node) == Job.SearchEngineInfo.SearchEngineCode) {
            node->setToolTip(0, JobEndCaption(Job));
            node->setIcon(0, JobEndIcon(Job.End));
        }
    }
}

void TfrmSearchHttp::FinishRun() {
    // Closes the record first, before the messages below let the user do something else. A failed
    // write may already have emptied the recorder inside the call; the second reset then does no
    // harm.
    if (FRecorder) {
        WriteToProject([&](store::TProjectWriter& Writer) { FRecorder->Finish(Writer); });
        FRecorder.reset();
    }
    FModel->FlushInsertedRows();
    StatusProgress->hide();
    SetStatusText(FromQString(tr(kStatusIdle)));
    // A search whose every engine failed says so, instead of a count of 0 as if the web had
    // nothing; one where some engine failed, or lost pages on the way, says which, so that
    // its rows never pass for everything the engines had.
    QString ends;
    // Starts as false for a run without jobs, which would otherwise be reported as failed in all
    // its engines.
    bool everyEngineFailed = !FRun->Jobs().empty();
    bool someEngineFailed = false;
    for (const RSearchJobState& job : FRun->Jobs()) {
        // One failed job beside a good one turns this false and the next flag true, which gives
        // the second message. If all failed, both are true, so the message for all is tested
        // first.
        everyEngineFailed = everyEngineFailed && IsFailedEnd(job.End);
        someEngineFailed =
            someEngineFailed || IsFailedEnd(job.End) || job.End == TSearchJobEnd::PartlyFailed;
        // A line for each job, the successful ones too, so the tooltip and the message give the
        // whole outcome of the run.
        ends += ToQString(job.SearchEngineInfo.SearchEngineName) + QStringLiteral(": ") +
                JobEndCaption(job) + QLatin1Char('\n');
    }
    StatusPaneCaption->setToolTip(ends);
    if (everyEngineFailed) {
        GSystemconst->MsgBox(FromQString(tr("所有搜索引擎都失败了：\n%1").arg(ends)), {},
                             MB_ICONWARNING);
    } else if (someEngineFailed) {
        GSystemconst->MsgBox(FromQString(tr("部分搜索引擎未能完成搜索：\n%1").arg(ends)), {},
                             MB_ICONWARNING);
    }
    ShowRecordCount();

    if (FModel->Rows().RowCount() > 0) {
        if (isVisible()) {
            ESearchStartRecord->setFocus();
        }
        // A tick in the box answers the question in advance: the message is not even shown then.
        if (ckAutoExtract->isChecked() ||
            GSystemconst->MsgBox(FromQString(tr("是否开始提取邮件地址")), {}, kMsgAsk) == IDYES) {
            // BuildHandOverData collects the selected rows, so all are selected for the call. The
            // selection is cleared again afterwards, and one the user had made is lost with it.
            GridSearchRecord->selectAll();
            const THandOverRows handOver = BuildHandOverData();
            GridSearchRecord->clearSelection();
            HandOverToSearchEmail(handOver);
        }
    }
    // Sent last, after the messages and the hand-over, and also when the run found nothing.
    emit SearchRunEnded();
}

// ---- messages ------------------------------------------------------------------------------

void TfrmSearchHttp::WMSearchRecord(std::unique_ptr<RSearchRecord> Hit) {
    // The order of the tests counts: the hit is added whether or not a project records the run,
    // and a hit the results did not take is not recorded either.
    if (Hit != nullptr && FModel->Rows().AddSearchRecord(*Hit) && FRecorder) {
        WriteToProject([&](store::TProjectWriter& Writer) {
            // The row just added is the last one, so its number is the count less one.
            FRecorder->Row(Writer, FModel->Rows(), FModel->Rows().RowCount() - 1);
        });
    }
}

void TfrmSearchHttp::WMSearchPageTotal(std::intptr_t Pages) {
    // The upper bound leaves room for the one added below, so the sum cannot overflow an int.
    const auto total = static_cast<int>(std::clamp<std::intptr_t>(Pages, 0, INT_MAX - 1));
    // One step more than there are pages: with 12 pages the range is 0 to 13, so the last page
    // does not fill the bar and ShowRunFinishing does. With 0 pages it is 0 to 1, which avoids the
    // busy display of an empty range.
    StatusProgress->setRange(0, total + 1);
}

void TfrmSearchHttp::WMSearchPageDone(std::intptr_t Page) {
    // A progress bar ignores a value outside its range. A page number above the expected total is
    // cut to the maximum instead, so the bar still moves.
    StatusProgress->setValue(
        static_cast<int>(std::clamp<std::intptr_t>(Page, 0, StatusProgress->maximum())));
}

// ---- the keyword set and the rows ----------------------------------------------------------

void TfrmSearchHttp::atnEnterKeywordsExecute() {
    TfrmEnterKeywords dialog(this);
    // The dialog starts from the present set, and the set is replaced only if the dialog is
    // accepted.
    dialog.SetKeywordInfo(FKeywordInfo);
    if (dialog.ShowModal() == TfrmModel::mrOk) {
        SetKeywordInfo(dialog.GetKeywordInfo());
    }
}

// Returns true after telling the user that a search is running; the caller then has just to
// return. It asks IsSearching, whereas a new start asks IsBusy.
bool TfrmSearchHttp::RefuseWhileSearching() {
    if (!IsSearching()) {
        return false;
    }
    GSystemconst->MsgBox(FromQString(tr(kMsgSearching)));
    return true;
}

void TfrmSearchHttp::atnFilterExecute() {
    if (RefuseWhileSearching()) {
        return;
    }
    TfrmHttpFilter dialog(this);
    dialog.SetFilterInfo(FKeywordInfo.FilterInfo);
    if (dialog.ShowModal() != TfrmModel::mrOk) {
        return;
    }
    // Stored with the keywords, so the next run carries the same filter, and then applied to the
    // rows already found.
    FKeywordInfo.FilterInfo = dialog.GetFilterInfo();
    ApplyHttpFilter(FKeywordInfo.FilterInfo);
}

void TfrmSearchHttp::ApplyHttpFilter(const RHttpFilterInfo& Filter) {
    const TBusyCursor busy;
    // atnFilterExecute has asked before it opened its dialog; this test covers a call that comes
    // without it.
    if (RefuseWhileSearching()) {
        return;
    }
    FModel->FlushInsertedRows();
    FModel->Rows().ApplyHttpFilter(Filter);
}

void TfrmSearchHttp::atnDeleteExecute() {
    if (RefuseWhileSearching()) {
        return;
    }
    FModel->FlushInsertedRows();
    if (FModel->Rows().RowCount() == 0) {
        return;
    }
    if (GSystemconst->MsgBox(FromQString(tr("是否删除所选择的数据?")), {}, kMsgAskDefaultNo) !=
        IDYES) {
        return;
    }
    const TBusyCursor busy;
    std::vector<size_t> rows;
    // Collected after the question has been answered, so the numbers fit the rows as they are at
    // the moment of deleting.
    for (const QModelIndex& index : GridSearchRecord->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<size_t>(index.row()));
    }
    // Without a selection the current row is meant. If there is none either, the list stays empty.
    if (rows.empty() && GridSearchRecord->currentIndex().isValid()) {
        rows.push_back(static_cast<size_t>(GridSearchRecord->currentIndex().row()));
    }
    FModel->Rows().DeleteRows(std::move(rows));
}

void TfrmSearchHttp::atnClearExecute() {
    if (RefuseWhileSearching()) {
        return;
    }
    FModel->FlushInsertedRows();
    if (FModel->Rows().RowCount() == 0) {
        return;
    }
    if (GSystemconst->MsgBox(FromQString(tr("是否清除所有数据?")), {}, kMsgAskDefaultNo) != IDYES) {
        return;
    }
    const TBusyCursor busy;
    FModel->Rows().Clear();
}

void TfrmSearchHttp::atnGoWebsiteExecute() {
    const QModelIndex current = GridSearchRecord->currentIndex();
    // An index can be valid and still lie beyond the rows held, so its row is compared with the
    // count before it is used.
    if (!current.isValid() || static_cast<size_t>(current.row()) >= FModel->Rows().RowCount()) {
        return;
    }
    const std::optional<QUrl> url =
        WebsiteAddress(FModel->Rows().Row(static_cast<size_t>(current.row())).Url);
    // An address that WebsiteAddress refuses is passed over without a message.
    if (url && OpenUrl) {
        OpenUrl(*url);
    }
}

// Copies the selected rows for the mail search, in the order of the table. The event loop turns
// now and then so that the window stays alive, and FBusy keeps the actions from changing the rows
// meanwhile.
THandOverRows TfrmSearchHttp::BuildHandOverData() {
    FModel->FlushInsertedRows();
    THandOverRows handOver;
    const TSearchResultRows& rows = FModel->Rows();
    const size_t count = rows.RowCount();
    if (count == 0) {
        return handOver;
    }
    // A mark for each row and not a list of numbers: ranges in any order come out sorted and
    // without repeats. Ranges 5 to 7 and 2 to 3 give rows 2, 3, 5, 6 and 7. A selection of all
    // rows is read as ranges, without an index for each cell.
    std::vector<bool> selected(count, false);
    for (const QItemSelectionRange& range : GridSearchRecord->selectionModel()->selection()) {
        for (int row = std::max(range.top(), 0); row <= range.bottom(); ++row) {
            if (static_cast<size_t>(row) < count) {
                selected[static_cast<size_t>(row)] = true;
            }
        }
    }

    const TBusyCursor busy;
    // Set after the early return for an empty table, which therefore has nothing to reset. From
    // here to the end of the loop MakeAction's handlers and the engine menu do nothing.
    FBusy = true;
    const bool progressShown = StatusProgress->isVisible();
    StatusProgress->setRange(0, static_cast<int>(count));
    StatusProgress->setValue(0);
    StatusProgress->show();
    for (size_t row = 0; row < count; ++row) {
        if (selected[row]) {
            handOver.push_back(MakeHandOverRow(rows.Row(row)));
        }
        // One is added so that the first turn comes after a full batch and not at row 0. Letting
        // events run after each row would slow the copying down.
        if ((row + 1) % kHandOverRowsPerTurn == 0) {
            StatusProgress->setValue(static_cast<int>(row + 1));
            LetEventsRun();
        }
    }
    StatusProgress->setValue(StatusProgress->maximum());
    // The bar goes back to the state it was found in, so one that was visible before stays so.
    StatusProgress->setVisible(progressShown);
    FBusy = false;
    return handOver;
}

void TfrmSearchHttp::HandOverToSearchEmail(const THandOverRows& Rows) {
    // Without rows no signal is sent, so the receiver is not called for nothing.
    if (Rows.empty()) {
        return;
    }
    emit HandOverRows(Rows);
}

void TfrmSearchHttp::atnExtractSelectedExecute() {
    if (RefuseWhileSearching()) {
        return;
    }
    // Works on the selection as it stands. With no row selected the list is empty and nothing is
    // handed over.
    HandOverToSearchEmail(BuildHandOverData());
}

void TfrmSearchHttp::atnExtractAllExecute() {
    if (RefuseWhileSearching()) {
        return;
    }
    FModel->FlushInsertedRows();
    // Unlike in FinishRun, the selection is not cleared afterwards, so the user sees which rows
    // were handed over.
    GridSearchRecord->selectAll();
    HandOverToSearchEmail(BuildHandOverData());
}

void TfrmSearchHttp::atnExportFileExecute() {
    ExportRows(false);
}

void TfrmSearchHttp::atnExportUrlExecute() {
    ExportRows(true);
}

// Serves both export actions. The flag chooses the file types offered, the fields and the
// captions, and the way the screen's own file is written.
void TfrmSearchHttp::ExportRows(bool UrlsOnly) {
    if (RefuseWhileSearching()) {
        return;
    }
    FModel->FlushInsertedRows();
    if (FModel->Rows().RowCount() == 0) {
        GSystemconst->MsgBox(FromQString(tr("无数据导出")));
        return;
    }
    const std::vector<RExportFilter> filters = UrlsOnly
                                                   ? ExportFilters(u"Text File", u"txt", false)
                                                   : ExportFilters(u"Excel File", u"csv", true);
    const TStringList& fields = UrlsOnly ? SearchUrlExportFieldNames() : SearchExportFieldNames();
    const TStringList captions =
        ShownExportCaptions(UrlsOnly ? SearchUrlExportCaptions() : SearchExportCaptions());
    const TSearchResultRows& rows = FModel->Rows();
    std::vector<RExportColumn> columns = ExportColumns(fields, captions);
    // The hit's title rides along where a format has room for a column more than the
    // screen's own file.
    if (!UrlsOnly) {
        // Added to the columns alone and not to fields and captions, so the callback below, which
        // writes from those two, leaves the title out.
        columns.push_back({u"Title", ShownExportCaptions({u"标题"}).front(), "Title"});
    }
    ExportThroughDialog(this, filters, rows, columns, [&](const std::filesystem::path& File) {
        // The address list is written as UTF-8 with plain cells, the full table in the spreadsheet
        // manner. The cell mode must fit the writer's purpose, so the two are chosen together.
        if (UrlsOnly) {
            ExportDataSetUtf8(rows, fields, captions, TExportCells::PlainList, File);
        } else {
            ExportDataSetUnicode(rows, fields, captions, TExportCells::Spreadsheet, File);
        }
    });
}

// ---- the project ---------------------------------------------------------------------------

template <typename TWrite>
void TfrmSearchHttp::WriteToProject(TWrite&& Write) {
    // Without a project, or with one that gives no writer, the call does nothing. Callers
    // therefore need not ask whether a project is open.
    store::TProjectWriter* writer = FProject != nullptr ? FProject->Writer() : nullptr;
    if (writer == nullptr) {
        return;
    }
    try {
        Write(*writer);
    } catch (const store::EProjectError& e) {
        // Reset before the failure is reported, so that the rest of the run records nothing more.
        // The search itself goes on and its rows stay on the screen. Exceptions of other types are
        // passed on to the caller.
        FRecorder.reset();
        FProject->WriteFailed(e);
    }
}

void TfrmSearchHttp::UseProject(TDesktopProject* Project) {
    // Cuts the old project's signals to this form; otherwise its closing or opening would still
    // act on the recorder and the rows here.
    if (FProject != nullptr) {
        disconnect(FProject, nullptr, this, nullptr);
    }
    FProject = Project;
    FRecorder.reset();
    if (Project == nullptr) {
        return;
    }
    // A run goes on in the copy a save as makes: its id is the same there.
    connect(Project, &TDesktopProject::Closing, this, [this] { FRecorder.reset(); });
    connect(Project, &TDesktopProject::Opened, this, [this] { RestoreFromProject(); });
    // The project is not owned here. When it is destroyed, the pointer is cleared, so that neither
    // WriteToProject nor the next UseProject touches it again.
    connect(Project, &QObject::destroyed, this, [this] {
        FProject = nullptr;
        FRecorder.reset();
    });
    // A project given now may already be open, and its signal for that has then passed, so the
    // rows are fetched at once.
    RestoreFromProject();
}

// Replaces the table with the last run stored in the project. The running search is stopped and
// its recorder dropped first, so that its later events write nothing into the project now open.
void TfrmSearchHttp::RestoreFromProject() {
    if (FRun->IsBusy()) {
        FRun->Stop();
    }
    // Keeps the FinishRun of an earlier run from reporting on, or handing over, the rows restored
    // below.
    FFinishTimer->stop();
    FRecorder.reset();
    FModel->Rows().Clear();
    const std::unique_ptr<store::TProjectReader> reader =
        FProject != nullptr ? FProject->Reader() : nullptr;
    if (reader != nullptr) {
        try {
            // A project without a stored run gives no value, and the table stays empty.
            if (const std::optional<store::RStoredSearchRun> run = reader->LastSearchRun()) {
                FillRows(*run, FModel->Rows());
            }
        } catch (const store::EProjectError& e) {
            GSystemconst->MsgBox(Utf8ToText(e.what()), {}, MB_ICONWARNING);
        }
    }
    FModel->FlushInsertedRows();
    // Shows the count in any case, also when no reader was there or reading failed.
    ShowRecordCount();
}

}  // namespace mercaro
