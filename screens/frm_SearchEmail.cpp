#include "screens/frm_SearchEmail.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <variant>

#include "catalogue/ut_LocalCatalogue.h"
#include "core/ut_AddressLabels.h"
#include "core/ut_DoNotContact.h"
#include "core/ut_ExportText.h"
#include "core/ut_FileLimit.h"
#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"
#include "render/ut_Browser.h"
#include "results/ut_CrmExport.h"
#include "screens/frm_AddressView.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_EmailGridModel.h"
#include "screens/ut_EngineSettings.h"
#include "screens/ut_ExportDialog.h"
#include "screens/ut_ScreenWidgets.h"
#include "screens/ut_ShownTexts.h"
#include "shell/ut_QtMessageTarget.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

// The screen's texts, translated where they are shown (tr).
constexpr char kCaptionIdle[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchEmail", "空闲");
constexpr char kCaptionSearching[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchEmail", "正在搜索数据");
constexpr char kCaptionPaused[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchEmail", "已暂停");

constexpr char kCaptionVerifying[] = QT_TRANSLATE_NOOP("mercaro::TfrmSearchEmail", "正在验证地址");
// The key of the settings file that says the user has read what a probe may cost.
constexpr char16_t kProbeNoticeKey[] = u"ProbeNoticeShown";

// The desktop's verification: the settings file in use and the shipped disposable list.
RVerifySetup DesktopVerifySetup() {
    const std::optional<TIniFile> ini =
        TIniFile::Load(GSystemconst->TrawlixWebService->IniFileName());
    return ReadVerifySetup(ini ? &*ini : nullptr,
                           ShippedDataFolder(GSystemconst->Paths().ProgramFolder));
}

// A box of a harvest setting: its range and first value are the settings record's.
QSpinBox* HarvestBox(QWidget* Parent, const QString& Name, const RHarvestBound& Bound) {
    return MakeNumberBox(Parent, Name, Bound.Min, Bound.Max, Bound.Default);
}

}  // namespace

TfrmSearchEmail::TfrmSearchEmail(QWidget* Parent) : TfrmShowModel(Parent) {
    setObjectName(QStringLiteral("frmSearchEmail"));
    setWindowTitle(tr("搜索邮件"));
    VerifySetup = DesktopVerifySetup;
    FModel = new TEmailGridModel(FSession.Rows(), this);
    FModel->ShowVerdicts(&FVerdicts);
    ListenToSession();
    BuildControls();
    BuildActions();
    InitGrid();
}

TfrmSearchEmail::~TfrmSearchEmail() {
    FVerifyThread.request_stop();
    // A thread waiting for this window to take its message is let go first.
    if (FVerifyTarget) {
        FVerifyTarget->Close();
    }
    if (FVerifyThread.joinable()) {
        FVerifyThread.join();
    }
    StopSearch();
    // No harvest thread may wait for this window any more; the session's reaper then waits
    // for them.
    FSession.Retire();
}

void TfrmSearchEmail::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(4, 4, 4, 4);

    auto* left = new QWidget(this);
    left->setMinimumWidth(190);
    left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* form = new QFormLayout(left);
    form->setLabelAlignment(Qt::AlignRight);
    EEmails = new QLineEdit(QStringLiteral("0"), left);
    EEmails->setObjectName(QStringLiteral("EEmails"));
    EEmails->setReadOnly(true);
    EEmails->setAlignment(Qt::AlignRight);
    QFont bold = EEmails->font();
    bold.setBold(true);
    EEmails->setFont(bold);
    form->addRow(tr("邮件地址："), EEmails);
    EThreads = HarvestBox(left, QStringLiteral("EThreads"), kHarvestThreads);
    form->addRow(tr("线 程 数："), EThreads);
    ETimeOut = HarvestBox(left, QStringLiteral("ETimeOut"), kHarvestTimeOut);
    form->addRow(tr("超时(秒)："), ETimeOut);
    ELevel = HarvestBox(left, QStringLiteral("ELevel"), kHarvestDepth);
    form->addRow(tr("搜索层数："), ELevel);
    ckClassicCrawl = new QCheckBox(tr("只按链接抓取"), left);
    ckClassicCrawl->setObjectName(QStringLiteral("ckClassicCrawl"));
    ckClassicCrawl->setToolTip(tr("不读取网站地图，也不尝试常见的联系页和法律声明页地址"));
    ckClassicCrawl->setChecked(CurrentHarvestSettings().ClassicCrawl);
    form->addRow(ckClassicCrawl);
    ERender = new QComboBox(left);
    ERender->setObjectName(QStringLiteral("ERender"));
    ERender->addItem(tr("自动"), static_cast<int>(TRenderMode::Auto));
    ERender->addItem(tr("全部"), static_cast<int>(TRenderMode::Always));
    ERender->addItem(tr("从不"), static_cast<int>(TRenderMode::Never));
    ERender->setCurrentIndex(ERender->findData(static_cast<int>(CurrentHarvestSettings().Render)));
    ERender->setToolTip(tr("由脚本生成的网页在无界面浏览器中渲染后再提取"));
    form->addRow(tr("渲染网页："), ERender);
    btnStart = new QPushButton(tr("开始"), left);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnPause = new QPushButton(PauseCaption(false), left);
    btnPause->setObjectName(QStringLiteral("btnPause"));
    btnStop = new QPushButton(tr("停止"), left);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    form->addRow(btnStart);
    form->addRow(btnPause);
    form->addRow(btnStop);
    body->addWidget(left);

    GridCustomer = new QTableView(this);
    GridCustomer->setObjectName(QStringLiteral("GridCustomer"));
    GridCustomer->setModel(FModel);
    GridCustomer->setSelectionBehavior(QAbstractItemView::SelectItems);
    GridCustomer->setSelectionMode(QAbstractItemView::ContiguousSelection);
    GridCustomer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridCustomer->setShowGrid(true);
    GridCustomer->setWordWrap(false);
    GridCustomer->verticalHeader()->hide();
    GridCustomer->verticalHeader()->setDefaultSectionSize(22);
    GridCustomer->horizontalHeader()->setFixedHeight(17 + 4);
    GridCustomer->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    GridCustomer->horizontalHeader()->setHighlightSections(false);
    QPalette palette = GridCustomer->palette();
    palette.setColor(QPalette::Highlight, QColor(166, 202, 240));
    palette.setColor(QPalette::HighlightedText, palette.color(QPalette::WindowText));
    GridCustomer->setPalette(palette);
    const int widths[TEmailGrid::kColCount + 1] = {0, 80,  200, 200, 200, 400,
                                                   0, 100, 90,  100, 120, 90};
    for (int col = 0; col <= TEmailGrid::kColCount; ++col) {
        if (widths[col] == 0) {
            GridCustomer->setColumnHidden(col, true);
        } else {
            GridCustomer->setColumnWidth(col, widths[col]);
        }
    }
    // The verdict beside the site's state; the numbers and profiles show before the addresses,
    // which stay last: the last column takes the room left, so the addresses keep the widest.
    QHeaderView& header = *GridCustomer->horizontalHeader();
    header.moveSection(header.visualIndex(TEmailGridModel::kVerdictCol),
                       header.visualIndex(TEmailGrid::kStateCol) + 1);
    header.moveSection(header.visualIndex(TEmailGrid::kEMailsCol), header.count() - 1);
    FitGridColumns(*GridCustomer);
    connect(GridCustomer->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                FSelectRow = current.isValid() ? current.row() + 1 : 0;
                FSelectCol = current.isValid() ? current.column() : 0;
            });
    body->addWidget(GridCustomer, 1);
    layout->addLayout(body, 1);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    StatusPaneCaption = MakePane(status, QStringLiteral("StatusPaneCaption"), 239);
    StatusProgress = new QProgressBar(status);
    StatusProgress->setObjectName(QStringLiteral("StatusProgress"));
    StatusProgress->setTextVisible(true);
    // The sites finished out of all; the pane beside counts those started. Each figure says
    // which it is, or two fractions of one run would seem to disagree.
    StatusProgress->setFormat(tr("完成 %v/%m（%p%）"));
    StatusProgress->hide();
    StatuSearchCustomerCount = MakePane(status, QStringLiteral("StatuSearchCustomerCount"), 193);
    StatuSearchEmailCount = MakePane(status, QStringLiteral("StatuSearchEmailCount"), 161);
    status->addWidget(StatusPaneCaption);
    status->addWidget(StatusProgress, 1);
    status->addPermanentWidget(StatuSearchCustomerCount);
    status->addPermanentWidget(StatuSearchEmailCount);
    StatusPaneCaption->setText(tr(kCaptionIdle));
    layout->addWidget(status);
}

void TfrmSearchEmail::BuildActions() {
    const auto make = [this](const QString& Name, const QString& Caption,
                             std::function<void()> Run) {
        auto* action = new QAction(Caption, this);
        action->setObjectName(Name);
        // While a load or a delete lets the event loop turn, a second action waits its turn.
        connect(action, &QAction::triggered, this, [this, Run = std::move(Run)] {
            if (!FBusy) {
                Run();
            }
        });
        return action;
    };
    atnStart = make(QStringLiteral("atnStart"), tr("开始"), [this] { atnStartExecute(); });
    atnStop = make(QStringLiteral("atnStop"), tr("停止"), [this] { atnStopExecute(); });
    atnPause = make(QStringLiteral("atnPause"), PauseCaption(false), [this] { atnPauseExecute(); });
    atnDeleteCurrentRow = make(QStringLiteral("atnDeleteCurrentRow"), tr("删除当前数据"),
                               [this] { atnDeleteCurrentRowExecute(); });
    atnDeleteHaveEmail = make(QStringLiteral("atnDeleteHaveEmail"), tr("删除有Email的数据"),
                              [this] { DeleteRowsByEmail(true); });
    atnDeleteNoEmail = make(QStringLiteral("atnDeleteNoEmail"), tr("删除无Email的数据"),
                            [this] { DeleteRowsByEmail(false); });
    atnClear = make(QStringLiteral("atnClear"), tr("清空"), [this] { atnClearExecute(); });
    atnExportFileAllEmail = make(QStringLiteral("atnExportFileAllEmail"), tr("导出到文件"),
                                 [this] { atnExportFileAllEmailExecute(); });
    atnExportEmail = make(QStringLiteral("atnExportEmail"), tr("只导出Email"),
                          [this] { atnExportEmailExecute(); });
    atnDoNotContact = make(QStringLiteral("atnDoNotContact"), tr("加入禁止联系名单"),
                           [this] { atnDoNotContactExecute(); });
    atnAddressView = make(QStringLiteral("atnAddressView"), tr("按地址查看"),
                          [this] { atnAddressViewExecute(); });
    atnImportSites = make(QStringLiteral("atnImportSites"), tr("导入网址…"),
                          [this] { atnImportSitesExecute(); });
    atnVerify =
        make(QStringLiteral("atnVerify"), tr("验证地址"), [this] { StartVerification(false); });
    atnVerifyProbe = make(QStringLiteral("atnVerifyProbe"), tr("验证地址（探测邮件服务器）"),
                          [this] { StartVerification(true); });
    atnStopVerify = make(QStringLiteral("atnStopVerify"), tr("停止验证"),
                         [this] { FVerifyThread.request_stop(); });
    atnStopVerify->setEnabled(false);
    atnExportDeliverableOnly = new QAction(tr("导出时只含可送达地址"), this);
    atnExportDeliverableOnly->setObjectName(QStringLiteral("atnExportDeliverableOnly"));
    atnExportHideUndeliverable = new QAction(tr("导出时隐藏不可送达地址"), this);
    atnExportHideUndeliverable->setObjectName(QStringLiteral("atnExportHideUndeliverable"));
    auto* exportFilter = new QActionGroup(this);
    exportFilter->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* choice : {atnExportDeliverableOnly, atnExportHideUndeliverable}) {
        choice->setCheckable(true);
        exportFilter->addAction(choice);
    }

    connect(btnStart, &QPushButton::clicked, atnStart, &QAction::trigger);
    connect(btnStop, &QPushButton::clicked, atnStop, &QAction::trigger);
    connect(btnPause, &QPushButton::clicked, atnPause, &QAction::trigger);

    auto* separator = new QAction(this);
    separator->setSeparator(true);
    GridCustomer->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* listSeparator = new QAction(this);
    listSeparator->setSeparator(true);
    auto* importSeparator = new QAction(this);
    importSeparator->setSeparator(true);
    auto* verifySeparator = new QAction(this);
    verifySeparator->setSeparator(true);
    GridCustomer->addActions(
        {atnImportSites, importSeparator, atnDeleteCurrentRow, atnDeleteHaveEmail, atnDeleteNoEmail,
         atnClear, separator, atnExportFileAllEmail, atnExportEmail, atnExportDeliverableOnly,
         atnExportHideUndeliverable, listSeparator, atnAddressView, atnDoNotContact,
         verifySeparator, atnVerify, atnVerifyProbe, atnStopVerify});
    BuildKeyboard();
}

void TfrmSearchEmail::BuildKeyboard() {
    GiveKeys(*this, *atnStart, QKeySequence(Qt::Key_F5), btnStart);
    GiveKeys(*this, *atnPause, QKeySequence(Qt::Key_F6), btnPause);
    GiveKeys(*this, *atnStop, QKeySequence(Qt::SHIFT | Qt::Key_F5), btnStop);
    GiveKeys(*this, *atnExportFileAllEmail, QKeySequence(Qt::CTRL | Qt::Key_E));
    GiveKeys(*this, *atnExportEmail, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    GiveKeys(*this, *atnAddressView, QKeySequence(Qt::CTRL | Qt::Key_L));
    QWidget* const order[] = {EThreads, ETimeOut, ELevel,  ERender,
                              btnStart, btnPause, btnStop, GridCustomer};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    EEmails->setFocusPolicy(Qt::ClickFocus);
    EEmails->setAccessibleName(tr("邮件地址"));
    EThreads->setAccessibleName(tr("线程数"));
    ETimeOut->setAccessibleName(tr("超时(秒)"));
    ELevel->setAccessibleName(tr("搜索层数"));
    ERender->setAccessibleName(tr("渲染网页"));
    GridCustomer->setAccessibleName(tr("网站与邮件地址"));
    StatusProgress->setAccessibleName(tr("提取进度"));
}

const TEmailGrid& TfrmSearchEmail::Grid() const {
    return FModel->Grid();
}

int32_t TfrmSearchEmail::SearchEmailCount() const {
    return Grid().SearchEmailCount();
}

TStringList TfrmSearchEmail::GetEmailList() const {
    return Grid().GetEmailList();
}

bool TfrmSearchEmail::IsSearching() const {
    return FSession.Crawling();
}

void TfrmSearchEmail::SelectCell(int32_t Col, int32_t Row) {
    GridCustomer->setCurrentIndex(FModel->index(Row - 1, Col));
}

void TfrmSearchEmail::InitGrid() {
    // Harvests still winding down address rows by number: they must not reach the new grid.
    FSession.Retire();
    FModel->Reset(TEmailGrid());
    FSelectRow = 0;
    FSelectCol = 0;
}

// ---- harvest runs ----------------------------------------------------------------------

void TfrmSearchEmail::StopSearch() {
    // It still reports its end, which shows the finish notice.
    FSession.StopCrawl();
    ShowPauseCaption();
}

RHarvestSettings TfrmSearchEmail::HarvestSettings() const {
    RHarvestSettings settings = CurrentHarvestSettings();
    settings.Threads = EThreads->value();
    settings.TimeOut = static_cast<uint16_t>(ETimeOut->value());
    settings.Depth = ELevel->value();
    settings.ClassicCrawl = ckClassicCrawl->isChecked();
    settings.Render = static_cast<TRenderMode>(ERender->currentData().toInt());
    if (settings.Render != TRenderMode::Never) {
        settings.Browser = render::FindBrowser(settings.Browser);
        if (settings.Browser.empty()) {
            LogWorkerFailure("harvest render",
                             "no browser (chromium-headless-shell or chromium on PATH, or "
                             "[Harvest] Browser): pages are scanned as fetched");
            settings.Render = TRenderMode::Never;
        }
    }
    return settings;
}

void TfrmSearchEmail::StartNewHarvest() {
    FSession.Start(
        HarvestSettings(),
        [this](uint64_t Id) {
            auto target = std::make_shared<TQtMessageTarget>(
                this, [this, Id](TMessage& Msg) { FSession.HandleMessage(Id, Msg); });
            return THarvestSession::RCrawlTarget{.Target = target,
                                                 .Close = [target] { target->Close(); }};
        },
        Resolver);
}

void TfrmSearchEmail::WarnOfOpenFileLimit() {
    if (FFileLimitWarned) {
        return;
    }
    const std::string warning = OpenFileLimitWarning(EThreads->value());
    if (!warning.empty()) {
        FFileLimitWarned = true;
        GSystemconst->MsgBox(Utf8ToText(warning));
    }
}

// ---- actions ---------------------------------------------------------------------------

bool TfrmSearchEmail::RefuseWhileSearching(std::u16string_view Text) {
    if (!IsSearching()) {
        return false;
    }
    GSystemconst->MsgBox(Text);
    return true;
}

void TfrmSearchEmail::atnStartExecute() {
    const TOverrideCursor busy(Qt::WaitCursor);
    if (Grid().DataRowCount() == 0) {
        return;
    }
    if (FSession.Crawling() && !FSession.Paused()) {
        GSystemconst->MsgBox(FromQString(tr("正在搜索数据")));
        return;
    }

    StatusPaneCaption->setText(tr(kCaptionSearching));
    StatusProgress->setRange(0, std::max(1, Grid().DataRowCount()));
    StatusProgress->show();
    FSearchCustomerCount = 0;

    if (FSession.Paused()) {
        // Going on where it held: the rows ended so far and the addresses found stay counted.
        ShowProgress();
        FSession.Continue();
        ShowPauseCaption();
        return;
    }

    FModel->BeginHarvest();
    LoadDoNotContactList();
    BeginRecording();
    if (!FSession.CrawlRows().empty()) {
        StatusProgress->setRange(0, static_cast<int>(FSession.CrawlRows().size()));
    }
    ShowProgress();
    StatuSearchCustomerCount->clear();
    // The rows' addresses, kept until a row is crawled again.
    ShowEmailCount();
    WarnOfOpenFileLimit();
    StartNewHarvest();
}

void TfrmSearchEmail::atnStopExecute() {
    StatusProgress->hide();
    StopSearch();
    StatusPaneCaption->setText(tr(kCaptionIdle));
}

void TfrmSearchEmail::atnPauseExecute() {
    // One key holds the harvest and lets it go on, as the start action does.
    if (FSession.Paused()) {
        atnStartExecute();
        return;
    }
    if (!FSession.Pause()) {
        return;
    }
    StatusPaneCaption->setText(tr(kCaptionPaused));
    ShowPauseCaption();
}

void TfrmSearchEmail::ShowPauseCaption() {
    mercaro::ShowPauseCaption(*atnPause, *btnPause, FSession.Paused());
}

std::filesystem::path TfrmSearchEmail::DoNotContactFile() {
    return GSystemconst->Paths().DataFolder / kDoNotContactFileName;
}

void TfrmSearchEmail::LoadDoNotContactList() {
    std::string error;
    std::optional<TDoNotContactList> list = TDoNotContactList::Load(DoNotContactFile(), &error);
    if (!list) {
        // The harvest still runs; the user hears why the list did not hold.
        GSystemconst->MsgBox(
            FromQString(tr("读取禁止联系名单失败：%1").arg(QString::fromStdString(error))), {},
            MB_ICONWARNING);
        list.emplace();
    }
    FModel->SetDoNotContact(std::move(*list));
}

void TfrmSearchEmail::atnDoNotContactExecute() {
    const int32_t row = FSelectRow;
    if (row <= 0 || row >= Grid().RowCount()) {
        return;
    }
    std::vector<std::u16string> addresses;
    for (const RFind& find : Grid().RowFinds(row)) {
        if (const std::u16string_view address = TrimText(find.Value);
            find.Kind == TFindKind::Email && !address.empty()) {
            addresses.emplace_back(address);
        }
    }
    if (addresses.empty()) {
        GSystemconst->MsgBox(FromQString(tr("当前数据没有Email")));
        return;
    }
    std::string error;
    if (!AppendToDoNotContactList(DoNotContactFile(), addresses, &error)) {
        GSystemconst->MsgBox(
            FromQString(tr("保存禁止联系名单失败：%1").arg(QString::fromStdString(error))), {},
            MB_ICONWARNING);
        return;
    }
    if (store::TProjectWriter* writer = FProject != nullptr ? FProject->Writer() : nullptr) {
        for (const std::u16string& address : addresses) {
            writer->AddDoNotContact(address);
        }
    }
    LoadDoNotContactList();
    FModel->DropListedEmails();
    ShowEmailCount();
}

void TfrmSearchEmail::atnDeleteCurrentRowExecute() {
    if (RefuseWhileSearching(FromQString(tr(kCaptionSearching)))) {
        return;
    }
    const int32_t row = FSelectRow;
    if (row <= 0 || row >= Grid().RowCount()) {
        return;
    }
    if (GSystemconst->MsgBox(FromQString(tr("是否删除选择数据?")), {}, kMsgAskDefaultNo) == IDNO) {
        return;
    }
    RemoveRows([row](int32_t r) { return r == row; });
    SelectCell(FSelectCol, std::min(row, Grid().DataRowCount()));
}

void TfrmSearchEmail::DeleteRowsByEmail(bool HaveEmail) {
    if (RefuseWhileSearching(FromQString(tr(kCaptionSearching)))) {
        return;
    }
    if (GSystemconst->MsgBox(
            FromQString(HaveEmail ? tr("是否删除有Email的数据?") : tr("是否删除无Email的数据?")),
            {}, kMsgAskDefaultNo) == IDNO) {
        return;
    }
    const TEmailGrid& grid = Grid();
    RemoveRows([&](int32_t row) { return (grid.RowEmailCount(row) > 0) == HaveEmail; });
}

void TfrmSearchEmail::RemoveRows(const std::function<bool(int32_t Row)>& Drop) {
    const TOverrideCursor busy(Qt::WaitCursor);
    FBusy = true;
    // Harvests winding down address rows by number: the rows are about to move.
    FSession.Retire();
    ForgetResume();
    const TEmailGrid& grid = Grid();
    StatusProgress->setRange(0, std::max(1, grid.DataRowCount()));
    StatusProgress->setValue(0);
    StatusProgress->show();
    std::vector<int32_t> dropped;
    TEmailGrid kept = KeepRows(grid, [&](int32_t row) {
        if (row % kRowsPerTurn == 0) {
            StatusProgress->setValue(row);
            LetEventsRun();
        }
        const bool drop = Drop(row);
        if (drop) {
            dropped.push_back(row);
        }
        return drop;
    });
    ForgetStoredRows(dropped);
    FModel->Reset(std::move(kept));
    StatusProgress->setValue(0);
    if (!IsSearching()) {
        StatusProgress->hide();
    }
    FBusy = false;
}

void TfrmSearchEmail::atnClearExecute() {
    if (RefuseWhileSearching(FromQString(tr(kCaptionSearching)))) {
        return;
    }
    if (GSystemconst->MsgBox(FromQString(tr("是否清除所有数据?")), {}, kMsgAskDefaultNo) == IDNO) {
        return;
    }
    StopSearch();
    std::vector<int32_t> every(static_cast<size_t>(Grid().DataRowCount()));
    std::iota(every.begin(), every.end(), 1);
    ForgetStoredRows(every);
    InitGrid();
    EEmails->setText(QStringLiteral("0"));
    StatuSearchCustomerCount->clear();
    StatuSearchEmailCount->clear();
    StatusProgress->hide();
    StatusPaneCaption->setText(tr(kCaptionIdle));
}

void TfrmSearchEmail::TakeHandOver(const THandOverRows& Rows) {
    if (IsSearching()) {
        GSystemconst->MsgBox(
            FromQString(tr("正在进行邮件地址搜索,请当前搜索完成后再手动开始邮件地址搜索!")));
        return;
    }
    LoadFromFile_DataSet(Rows, true);
    atnStart->trigger();
}

void TfrmSearchEmail::atnImportSitesExecute() {
    if (IsSearching()) {
        GSystemconst->MsgBox(FromQString(tr("正在进行邮件地址搜索，请当前搜索完成后再导入网址！")));
        return;
    }
    const std::vector<RExportFilter> filters = {
        {FromQString(tr("网址列表（文本）")), u"txt"},
        {FromQString(tr("网址表格（CSV）")), u"csv"},
        {FromQString(tr("所有文件")), u"*"},
    };
    const std::optional<std::filesystem::path> file =
        GSystemconst->OpenFileDialog(this, filters, FromQString(tr("导入网址")));
    if (!file) {
        return;
    }
    const QString name = ToQString(PathToText(file->filename()));
    std::ifstream in(*file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        GSystemconst->MsgBox(FromQString(tr("无法读取文件“%1”。").arg(name)));
        return;
    }
    // The command line's rule: a workbook or another binary file is refused, not read as
    // names that each cost a look-up.
    if (const std::string kind = BinarySiteListKind(bytes); !kind.empty()) {
        GSystemconst->MsgBox(FromQString(
            tr("“%1”是 %2，不是网址列表：请把网址列另存为文本（每行一个网址）后再导入。")
                .arg(name, QString::fromStdString(kind))));
        return;
    }
    const RSiteList list = ReadSiteList(bytes);
    if (list.Sites.empty()) {
        GSystemconst->MsgBox(FromQString(tr("文件“%1”中没有网址。").arg(name)));
        return;
    }
    THandOverRows rows;
    rows.reserve(list.Sites.size());
    for (const RSiteEntry& site : list.Sites) {
        RHandOverRow& row = rows.emplace_back();
        row.CustomerCode = IntToText(site.Line);
        row.CompanyName = site.Company;
        row.Website = site.Website;
    }
    LoadFromFile_DataSet(rows, false);
}

void TfrmSearchEmail::LoadFromFile_DataSet(const THandOverRows& mData, bool mIsInitGrid) {
    // Rows taken in are no part of the project's stored harvest.
    ForgetResume();
    FShownHarvestId = 0;
    FRecordKeys.clear();
    if (mIsInitGrid) {
        StopSearch();
        InitGrid();
    }
    const TOverrideCursor busy(Qt::WaitCursor);
    FBusy = true;
    LetEventsRun();

    const auto total = static_cast<int32_t>(mData.size());
    StatusProgress->setRange(0, std::max(1, total));
    StatusProgress->setValue(0);
    StatusProgress->show();
    for (int32_t first = 0; first < total; first += kRowsPerTurn) {
        const int32_t end = std::min(total, first + kRowsPerTurn);
        FModel->BeginAppend(end - first);
        for (int32_t i = first; i < end; ++i) {
            const RHandOverRow& row = mData[static_cast<size_t>(i)];
            const int32_t added = FModel->AddRow({row.CustomerCode, row.State, row.CompanyName,
                                                  row.Website, row.CurUrl, row.EMail, row.Remark});
            FModel->AddDirectoryFinds(row.Finds);
            if (row.CompanyIsHitTitle) {
                FModel->MarkHitTitle(added);
            }
        }
        FModel->EndAppend();
        StatusProgress->setValue(end);
        LetEventsRun();
    }

    StatusProgress->setValue(0);
    if (!IsSearching()) {
        StatusProgress->hide();
    }
    FBusy = false;
    ShowEmailCount();
}

bool TfrmSearchEmail::CanExport() {
    if (IsSearching()) {
        GSystemconst->MsgBox(FromQString(tr("当前正在搜索数据")));
        return false;
    }
    if (Grid().DataRowCount() == 0) {
        GSystemconst->MsgBox(FromQString(tr("无数据导出")));
        return false;
    }
    return true;
}

void TfrmSearchEmail::atnExportFileAllEmailExecute() {
    if (!CanExport()) {
        return;
    }
    const std::vector<RExportFilter> filters = ExportFilters(u"Excel File", u"csv", true);
    LoadFreemailList();
    const TEmailGrid grid = ExportedGrid();
    TExportTable addresses = grid.PerAddressTable();
    std::vector<RExportColumn> columns(TEmailGrid::PerAddressColumns().begin(),
                                       TEmailGrid::PerAddressColumns().end());
    // Once addresses were judged, their verdicts go with them, as `harvest --verify` writes.
    if (!FVerdicts.empty()) {
        AddVerdictFields(addresses, FVerdicts);
        columns.insert(columns.end(), VerdictColumns().begin(), VerdictColumns().end());
    }
    const auto crm = [&grid](TCrmFormat Format) {
        return [&grid, Format](const std::filesystem::path& File) {
            ExportCrmFile(grid, Format, File);
        };
    };
    const RExportExtra extras[] = {
        {.Filter = {u"Addresses with source", u"csv", TExportFileFormat::Csv},
         .DataSet = &addresses,
         .Columns = columns,
         .Write = {}},
        {.Filter = {u"HubSpot import, CSV", u"csv", TExportFileFormat::Csv},
         .DataSet = nullptr,
         .Columns = {},
         .Write = crm(TCrmFormat::HubSpot)},
        {.Filter = {u"Salesforce import, CSV", u"csv", TExportFileFormat::Csv},
         .DataSet = nullptr,
         .Columns = {},
         .Write = crm(TCrmFormat::Salesforce)},
        {.Filter = {u"vCard 4.0", u"vcf", TExportFileFormat::Csv},
         .DataSet = nullptr,
         .Columns = {},
         .Write = crm(TCrmFormat::VCard)},
    };
    const std::vector<RExportColumn> shown = ShownExportColumns(TEmailGrid::AllEmailColumns());
    ExportThroughDialog(
        this, filters, grid.AllEmailTable(), shown,
        [&](const std::filesystem::path& File) { grid.ExportFileAllEmail(File, shown); }, extras);
}

// Read at each use, so that a list edited beside the program counts without a restart.
void TfrmSearchEmail::LoadFreemailList() {
    FModel->SetFreemailList(TFreemailList::Load(
        ShippedDataFolder(GSystemconst->Paths().ProgramFolder) / kFreemailFileName));
}

void TfrmSearchEmail::atnAddressViewExecute() {
    LoadFreemailList();
    TExportTable finds = Grid().PerFindTable();
    if (!FVerdicts.empty()) {
        AddVerdictFields(finds, FVerdicts);
    }
    TfrmAddressView view(std::move(finds), this);
    view.ShowModal();
}

void TfrmSearchEmail::atnExportEmailExecute() {
    if (!CanExport()) {
        return;
    }
    const std::vector<RExportFilter> filters = ExportFilters(u"Text File", u"txt", false);
    const TEmailGrid grid = ExportedGrid();
    ExportThroughDialog(this, filters, grid.EmailListTable(), TEmailGrid::EmailListColumns(),
                        [&grid](const std::filesystem::path& File) { grid.ExportEmail(File); });
}

TEmailGrid TfrmSearchEmail::ExportedGrid() const {
    const TVerdictFilter filter =
        atnExportDeliverableOnly->isChecked()
            ? TVerdictFilter::DeliverableOnly
            : (atnExportHideUndeliverable->isChecked() ? TVerdictFilter::HideUndeliverable
                                                       : TVerdictFilter::All);
    return FilterGridByVerdict(Grid(), filter, FVerdicts);
}

// ---- verification ----------------------------------------------------------------------

bool TfrmSearchEmail::AgreeToProbe() {
    const std::filesystem::path iniFile = GSystemconst->TrawlixWebService->IniFileName();
    const std::optional<TIniFile> ini = TIniFile::Load(iniFile);
    if (ini && ini->ReadString("Verify", TextToUtf8(kProbeNoticeKey), {}) == "1") {
        return true;
    }
    const int32_t answer = GSystemconst->MsgBox(
        FromQString(tr("探测会连接每个域名的邮件服务器（端口25），询问邮箱是否存在，但不发送邮件。"
                       "邮件服务器可能限制或屏蔽这样探测的发件方，而且许多网络封锁了端口25。"
                       "是否继续？")),
        {}, MB_OKCANCEL | MB_ICONWARNING);
    if (answer != IDOK) {
        return false;
    }
    const RIniValue shown[] = {{kProbeNoticeKey, u"1"}};
    std::string error;
    if (const std::optional<std::filesystem::path> written =
            SaveEngineSettings(GSystemconst->Paths(), iniFile, u"Verify", shown, &error)) {
        GSystemconst->UseTrawlixIniFile(*written);
    }
    return true;
}

void TfrmSearchEmail::StartVerification(bool Probe) {
    if (FVerifying || RefuseWhileSearching(FromQString(tr("正在搜索数据，请稍后再验证")))) {
        return;
    }
    std::vector<std::string> addresses = DistinctGridAddresses(Grid());
    if (addresses.empty()) {
        GSystemconst->MsgBox(FromQString(tr("没有可验证的地址")));
        return;
    }
    if (Probe && !AgreeToProbe()) {
        return;
    }
    RVerifySetup setup;
    try {
        setup = VerifySetup();
    } catch (const std::exception& e) {
        GSystemconst->MsgBox(Utf8ToText(e.what()), {}, MB_ICONWARNING);
        return;
    }
    setup.Settings.Probe = Probe;
    std::vector<store::RStoredDnsAnswer> known;
    if (const std::unique_ptr<store::TProjectReader> reader =
            FProject != nullptr ? FProject->Reader() : nullptr) {
        try {
            known = reader->DnsAnswers();
        } catch (const store::EProjectError&) {
            // Without the project's answers every name is asked again.
        }
    }
    FVerifying = true;
    atnStopVerify->setEnabled(true);
    StatusPaneCaption->setText(tr(kCaptionVerifying));
    StatusProgress->setFormat(tr("已验证 %v/%m（%p%）"));
    StatusProgress->setRange(0, static_cast<int>(addresses.size()));
    StatusProgress->setValue(0);
    StatusProgress->show();
    // The lookups and probes wait on the network for seconds: never on the GUI thread. What
    // the thread tells, it tells through the screen's target.
    if (!FVerifyTarget) {
        FVerifyTarget = std::make_shared<TQtMessageTarget>(this, [](TMessage& Msg) {
            if (const std::unique_ptr<std::function<void()>> work =
                    Msg.TakePayload<std::function<void()>>()) {
                (*work)();
            }
        });
    }
    FVerifyThread = std::jthread([this, target = FVerifyTarget, setup = std::move(setup),
                                  addresses = std::move(addresses),
                                  known = std::move(known)](std::stop_token Stop) mutable {
        const auto onGuiThread = [&target](std::function<void()> Work) {
            target->Send(MakeMessage(WM_SCREEN_WORK, std::move(Work)));
        };
        RVerification verification;
        std::string failure;
        try {
            verification = VerifyRecalling(
                std::move(setup), addresses, known, Stop,
                [this, &onGuiThread](size_t Done, size_t /*Total*/) {
                    onGuiThread([this, Done] { StatusProgress->setValue(static_cast<int>(Done)); });
                });
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const bool stopped = Stop.stop_requested();
        // The end joins this thread: it runs once the handler has let the thread go.
        onGuiThread([this, addresses = std::move(addresses), verification = std::move(verification),
                     failure = std::move(failure), stopped] {
            QTimer::singleShot(0, this, [this, addresses, verification, failure, stopped] {
                if (!failure.empty()) {
                    GSystemconst->MsgBox(Utf8ToText(failure), {}, MB_ICONWARNING);
                }
                VerificationEnded(addresses, verification, stopped || !failure.empty());
            });
        });
    });
}

void TfrmSearchEmail::VerificationEnded(const std::vector<std::string>& Addresses,
                                        const RVerification& Verification, bool Stopped) {
    if (FVerifyThread.joinable()) {
        FVerifyThread.join();
    }
    FVerifying = false;
    atnStopVerify->setEnabled(false);
    StatusProgress->hide();
    StatusProgress->setFormat(tr("完成 %v/%m（%p%）"));
    StatusPaneCaption->setText(tr(kCaptionIdle));
    // A verification cut short would put "unknown" over what an earlier one learnt.
    if (Stopped) {
        return;
    }
    for (size_t i = 0; i < Addresses.size() && i < Verification.Verdicts.size(); ++i) {
        FVerdicts[VerdictKey(Addresses[i])] = StoredVerdict(Addresses[i], Verification.Verdicts[i]);
    }
    FModel->ShowVerdicts(&FVerdicts);
    if (store::TProjectWriter* writer = FProject != nullptr ? FProject->Writer() : nullptr) {
        try {
            KeepVerification(*writer, Addresses, Verification);
            writer->Flush();
        } catch (const store::EProjectError& e) {
            GSystemconst->MsgBox(Utf8ToText(e.what()), {}, MB_ICONWARNING);
        }
    }
}

// ---- harvest messages ------------------------------------------------------------------

void TfrmSearchEmail::ListenToSession() {
    THarvestSession::REvents& events = FSession.Events;
    events.RowChanged = [this](int32_t Row) { FModel->RowChanged(Row); };
    events.RowState = [this](int32_t /*Row*/, bool /*Ended*/) { ShowProgress(); };
    // An address of the do-not-contact list is no address found.
    events.Address = [this](int32_t /*Row*/, bool /*Kept*/) { ShowEmailCount(); };
    events.RowsHandled = [this](int32_t Handled) { WMEmailCustomerCount(Handled); };
    events.Finished = [this] { WMEmailFinished(FSession.DeliveringCrawl()); };
    events.RecordFailed = [this](const store::EProjectError& Error) {
        if (FProject != nullptr) {
            FProject->WriteFailed(Error);
        }
    };
}

void TfrmSearchEmail::ShowEmailCount() {
    const QString count = QString::number(Grid().SearchEmailCount());
    QString text = tr("本次搜索邮件数量：%1").arg(count);
    if (const int32_t dropped = Grid().DroppedEmailCount(); dropped > 0) {
        text += tr("（略过禁止联系 %1）").arg(dropped);
    }
    StatuSearchEmailCount->setText(text);
    EEmails->setText(count);
}

void TfrmSearchEmail::WMEmailCustomerCount(std::intptr_t Handled) {
    StatuSearchCustomerCount->setText(tr("已开始 %1/%2")
                                          .arg(static_cast<qint64>(Handled) + FSearchCustomerCount)
                                          .arg(Grid().DataRowCount()));
}

void TfrmSearchEmail::WMEmailFinished(uint64_t RunId) {
    if (FSession.CurrentCrawl() == RunId) {
        // Ended by itself, not stopped: the project's harvest is complete.
        if (const THarvestRecorder* recorder = FSession.Recorder();
            recorder != nullptr && FProject != nullptr && FProject->Writer() != nullptr) {
            FProject->Writer()->FinishHarvest(recorder->HarvestId());
        }
        StopSearch();
    }
    StatusProgress->setValue(StatusProgress->maximum());
    StatusProgress->hide();
    StatusPaneCaption->setText(tr(kCaptionIdle));
    // Gone once this handler has returned and the harvest's thread with it.
    QMetaObject::invokeMethod(
        this, [this, RunId] { FSession.Dispose(RunId); }, Qt::QueuedConnection);
    GSystemconst->MsgBox(FromQString(tr("搜索完毕！")));
}

void TfrmSearchEmail::ShowProgress() {
    // The sites finished, done or failed: a site started is not yet progress.
    StatusProgress->setValue(std::min(Grid().EndedRowCount(), StatusProgress->maximum()));
}

// ---- the project -------------------------------------------------------------------------

void TfrmSearchEmail::UseProject(TDesktopProject* Project) {
    if (FProject != nullptr) {
        disconnect(FProject, nullptr, this, nullptr);
    }
    FProject = Project;
    if (Project == nullptr) {
        FSession.SetRecorder(nullptr);
        ForgetResume();
        return;
    }
    connect(Project, &TDesktopProject::Closing, this, [this] {
        FSession.SetRecorder(nullptr);
        ForgetResume();
    });
    connect(Project, &TDesktopProject::WriterMoved, this, [this] {
        if (const THarvestRecorder* recorder = FSession.Recorder();
            recorder != nullptr && FProject->Writer() != nullptr) {
            FSession.SetRecorder(std::make_unique<THarvestRecorder>(
                *FProject->Writer(), recorder->HarvestId(), FRecordKeys,
                TFreemailList::Load(ShippedDataFolder(GSystemconst->Paths().ProgramFolder) /
                                    kFreemailFileName)));
        }
    });
    connect(Project, &TDesktopProject::Opened, this, [this] { RestoreFromProject(); });
    RestoreFromProject();
}

void TfrmSearchEmail::ForgetStoredRows(const std::vector<int32_t>& Rows) {
    // The grid's rows are those of the project's harvest (its recorder's or the one restored)
    // when a key is kept for every row; rows taken in since are not.
    const int64_t harvest =
        FSession.Recorder() != nullptr ? FSession.Recorder()->HarvestId() : FShownHarvestId;
    store::TProjectWriter* writer = FProject != nullptr ? FProject->Writer() : nullptr;
    if (writer == nullptr || harvest == 0 ||
        FRecordKeys.size() != static_cast<size_t>(Grid().DataRowCount())) {
        return;
    }
    // One pass over the keys, whatever the number of rows dropped: the keys kept follow the
    // grid's rows even when the project refuses the removal.
    std::vector<bool> dropped(FRecordKeys.size(), false);
    for (const int32_t row : Rows) {
        dropped[static_cast<size_t>(row - 1)] = true;
    }
    std::vector<std::u16string> kept;
    std::vector<std::u16string> removed;
    kept.reserve(FRecordKeys.size() - Rows.size());
    removed.reserve(Rows.size());
    for (size_t i = 0; i < FRecordKeys.size(); ++i) {
        (dropped[i] ? removed : kept).push_back(std::move(FRecordKeys[i]));
    }
    FRecordKeys = std::move(kept);
    try {
        for (const std::u16string& site : removed) {
            writer->RemoveSite(harvest, site);
        }
    } catch (const store::EProjectError& e) {
        FProject->WriteFailed(e);
    }
    // The rows move: a recorder keyed by the old rows must not write on.
    FSession.SetRecorder(nullptr);
    FShownHarvestId = harvest;
}

void TfrmSearchEmail::ForgetResume() {
    FResumeId = 0;
    FResumeRows.clear();
}

void TfrmSearchEmail::RestoreFromProject() {
    // A verification of the rows that go keeps nothing, in this project or the next.
    FVerifyThread.request_stop();
    StopSearch();
    InitGrid();
    FSession.SetRecorder(nullptr);
    FShownHarvestId = 0;
    FRecordKeys.clear();
    ForgetResume();
    StatuSearchCustomerCount->clear();
    StatuSearchEmailCount->clear();
    EEmails->setText(QStringLiteral("0"));
    StatusProgress->hide();
    StatusPaneCaption->setText(tr(kCaptionIdle));
    const std::unique_ptr<store::TProjectReader> reader =
        FProject != nullptr ? FProject->Reader() : nullptr;
    if (reader == nullptr) {
        return;
    }
    std::optional<store::RStoredHarvest> last;
    try {
        last = reader->LastHarvest();
        FVerdicts = VerdictsByAddress(reader->Verdicts());
        FModel->ShowVerdicts(&FVerdicts);
    } catch (const store::EProjectError& e) {
        GSystemconst->MsgBox(Utf8ToText(e.what()), {}, MB_ICONWARNING);
        return;
    }
    if (!last) {
        return;
    }
    // Through the session's own restore, as a resumed harvest of the command line; the sites
    // not finished read "stopped" until "开始" crawls them.
    FModel->BeginAppend(static_cast<int32_t>(last->Sites.size()));
    std::vector<int32_t> unfinished = FSession.Restore(*last, TUnfinishedSite::AsStopped);
    FModel->EndAppend();
    FRecordKeys = StoredSiteKeys(*last);
    FResumeId = last->Id;
    FShownHarvestId = last->Id;
    FResumeRows = std::move(unfinished);
    ShowEmailCount();
}

void TfrmSearchEmail::BeginRecording() {
    FSession.SetCrawlRows({});
    FSession.SetRecorder(nullptr);
    const int64_t resumeId = FResumeId;
    if (resumeId != 0) {
        std::vector<int32_t> rows = std::move(FResumeRows);
        std::sort(rows.begin(), rows.end());
        FSession.SetCrawlRows(std::move(rows));
    }
    ForgetResume();
    store::TProjectWriter* writer = FProject != nullptr ? FProject->Writer() : nullptr;
    if (writer == nullptr) {
        return;
    }
    TFreemailList freemail = TFreemailList::Load(
        ShippedDataFolder(GSystemconst->Paths().ProgramFolder) / kFreemailFileName);
    try {
        if (!FSession.CrawlRows().empty()) {
            FSession.SetRecorder(std::make_unique<THarvestRecorder>(*writer, resumeId, FRecordKeys,
                                                                    std::move(freemail)));
            FShownHarvestId = resumeId;
            return;
        }
        FRecordKeys.clear();
        for (int32_t row = 1; row <= Grid().DataRowCount(); ++row) {
            FRecordKeys.push_back(ProjectSiteKey(Grid(), row));
        }
        FSession.RecordNew(*writer, std::move(freemail));
        FShownHarvestId = FSession.Recorder()->HarvestId();
    } catch (const store::EProjectError& e) {
        FProject->WriteFailed(e);
    }
}

}  // namespace mercaro
