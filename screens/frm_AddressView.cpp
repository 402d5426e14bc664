#include "screens/frm_AddressView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/ut_ExportChoice.h"
#include "core/ut_Text.h"
#include "results/ut_EmailGrid.h"
#include "screens/ut_DialogLayout.h"
#include "screens/ut_ExportDialog.h"
#include "screens/ut_ScreenWidgets.h"
#include "screens/ut_ShownTexts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

// How a field's text is shown.
enum class TViewCell {
    Text,
    Label,    // "yes"/"no", shown as "是"/"否"
    Verdict,  // a verification's state word (ShownVerdictState)
    Reason,   // its reason word (ShownVerdictReason)
    Kind,     // a find's kind (FindKindName), shown by its name in the language
};

struct RViewColumn {
    const char16_t* Field;
    const char* Caption;  // translated where shown
    TViewCell Cell;
    bool Always;  // shown also when the table lacks the field
};

// The table's fields in the order shown; the kind only for a table that has it (finds of every
// kind, whose values the address column then holds), the verdicts only for a table that holds
// them.
constexpr char16_t kKindField[] = u"Kind";
constexpr char16_t kValueField[] = u"EMail";
constexpr std::array<RViewColumn, 11> kColumns = {{
    {u"CompanyName", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "标题"), TViewCell::Text, true},
    {u"Website", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "网址"), TViewCell::Text, true},
    {kKindField, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "类型"), TViewCell::Kind, false},
    {kValueField, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "Email"), TViewCell::Text, true},
    {u"Page", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "来源页面"), TViewCell::Text, true},
    {u"Role", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "角色邮箱"), TViewCell::Label, true},
    {u"Freemail", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "免费邮箱"), TViewCell::Label,
     true},
    {u"SameDomain", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "同域名"), TViewCell::Label,
     true},
    {u"State", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "状态"), TViewCell::Text, true},
    {u"EmailState", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "验证"), TViewCell::Verdict,
     false},
    {u"EmailReason", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "验证原因"), TViewCell::Reason,
     false},
}};

QString ShownCell(TViewCell Cell, const std::u16string& Text) {
    switch (Cell) {
        case TViewCell::Label:
            // A find that is no address has no labels.
            if (Text.empty()) {
                return {};
            }
            return Text == u"yes" ? QCoreApplication::translate("mercaro::TfrmAddressView", "是")
                                  : QCoreApplication::translate("mercaro::TfrmAddressView", "否");
        case TViewCell::Verdict:
            return ShownVerdictState(Text);
        case TViewCell::Reason:
            return ShownVerdictReason(Text);
        case TViewCell::Text:
        case TViewCell::Kind:
            break;
    }
    return ToQString(Text);
}

// A column opens as wide as its texts up to this (a long page address is cut, with its tool
// tip); the window as wide as its columns, up to this share of the screen.
constexpr int kColumnMaxWidth = 360;
constexpr double kScreenShare = 0.9;
constexpr int kOpeningHeight = 500;

// How the view names each kind of find.
constexpr std::array<std::pair<TFindKind, const char*>, kFindKinds.size()> kKindTexts = {{
    {TFindKind::Email, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "Email")},
    {TFindKind::Phone, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "电话")},
    {TFindKind::Fax, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "传真")},
    {TFindKind::WhatsApp, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "WhatsApp")},
    {TFindKind::LinkedIn, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "LinkedIn")},
    {TFindKind::Facebook, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "Facebook")},
    {TFindKind::Instagram, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "Instagram")},
    {TFindKind::X, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "X")},
    {TFindKind::YouTube, QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "YouTube")},
}};

QString KindText(std::u16string_view Name) {
    const std::optional<TFindKind> kind = FindKindFromName(TextToUtf8(Name));
    for (const auto& [each, text] : kKindTexts) {
        if (kind == each) {
            return QCoreApplication::translate("mercaro::TfrmAddressView", text);
        }
    }
    return ToQString(Name);
}

constexpr int kLabelAny = 0;
constexpr int kLabelYes = 1;
constexpr int kLabelNo = 2;

TLabelFilter LabelChoice(const QComboBox& Box) {
    switch (Box.currentIndex()) {
        case kLabelYes:
            return TLabelFilter::Yes;
        case kLabelNo:
            return TLabelFilter::No;
        default:
            return TLabelFilter::Any;
    }
}

// Rows the filter lets through, the filter read from the dialog's boxes at each question.
class TAddressProxy final : public QSortFilterProxyModel {
public:
    TAddressProxy(const TExportTable& Table, std::function<RAddressFilter()> Filter,
                  QObject* Parent)
        : QSortFilterProxyModel(Parent), table_(Table), filter_(std::move(Filter)) {}

    void Refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int SourceRow, const QModelIndex& /*SourceParent*/) const override {
        return AddressRowPasses(table_, static_cast<size_t>(SourceRow), filter_());
    }

private:
    const TExportTable& table_;
    std::function<RAddressFilter()> filter_;
};

QComboBox* MakeLabelBox(QWidget* Parent, const QString& Name) {
    auto* box = new QComboBox(Parent);
    box->setObjectName(Name);
    box->addItems({QCoreApplication::translate("mercaro::TfrmAddressView", "全部"),
                   QCoreApplication::translate("mercaro::TfrmAddressView", "是"),
                   QCoreApplication::translate("mercaro::TfrmAddressView", "否")});
    box->setCurrentIndex(kLabelAny);
    return box;
}

}  // namespace

TfrmAddressView::TfrmAddressView(TExportTable Addresses, QWidget* Parent)
    : TfrmModel(Parent), FAddresses(std::move(Addresses)) {
    setObjectName(QStringLiteral("frmAddressView"));
    setWindowTitle(tr("按地址查看"));
    setWindowFlags(Qt::Dialog);

    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout();
    EFind = new QLineEdit(this);
    EFind->setObjectName(QStringLiteral("EFind"));
    EFind->setPlaceholderText(tr("查找"));
    EFind->setClearButtonEnabled(true);
    cbRole = MakeLabelBox(this, QStringLiteral("cbRole"));
    cbFreemail = MakeLabelBox(this, QStringLiteral("cbFreemail"));
    cbSameDomain = MakeLabelBox(this, QStringLiteral("cbSameDomain"));
    filters->addWidget(EFind, 1);
    for (auto [caption, box] :
         {std::pair{tr("角色邮箱："), cbRole}, std::pair{tr("免费邮箱："), cbFreemail},
          std::pair{tr("同域名："), cbSameDomain}}) {
        filters->addWidget(new QLabel(caption, this));
        filters->addWidget(box);
    }
    layout->addLayout(filters);

    const bool kindField = FAddresses.ExportFieldIndex(kKindField).has_value();
    std::vector<RViewColumn> shownColumns;
    std::copy_if(kColumns.begin(), kColumns.end(), std::back_inserter(shownColumns),
                 [this](const RViewColumn& Column) {
                     return Column.Always || FAddresses.ExportFieldIndex(Column.Field);
                 });
    FModel = new QStandardItemModel(static_cast<int>(FAddresses.ExportRowCount()),
                                    static_cast<int>(shownColumns.size()), this);
    for (size_t c = 0; c < shownColumns.size(); ++c) {
        const RViewColumn& column = shownColumns[c];
        const bool value = std::u16string_view(column.Field) == kValueField;
        // With every kind in the table the column holds numbers and profiles too.
        FModel->setHorizontalHeaderItem(
            static_cast<int>(c),
            new QStandardItem(value && kindField ? tr("联系方式") : tr(column.Caption)));
        const std::optional<size_t> field = FAddresses.ExportFieldIndex(column.Field);
        for (size_t r = 0; r < FAddresses.ExportRowCount(); ++r) {
            const std::u16string text =
                field ? FAddresses.ExportFieldText(r, *field) : std::u16string();
            auto* item = new QStandardItem(
                column.Cell == TViewCell::Kind ? KindText(text) : ShownCell(column.Cell, text));
            item->setEditable(false);
            FModel->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    auto* proxy = new TAddressProxy(
        FAddresses, [this] { return Filter(); }, this);
    proxy->setSourceModel(FModel);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    FProxy = proxy;

    GridAddresses = new QTableView(this);
    GridAddresses->setObjectName(QStringLiteral("GridAddresses"));
    GridAddresses->setModel(FProxy);
    GridAddresses->setSortingEnabled(true);
    GridAddresses->sortByColumn(-1, Qt::AscendingOrder);  // the harvest's order until a click
    GridAddresses->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAddresses->verticalHeader()->hide();
    int columns = 0;
    for (int c = 0; c < FProxy->columnCount(); ++c) {
        GridAddresses->resizeColumnToContents(c);
        const int width = std::min(GridAddresses->columnWidth(c), kColumnMaxWidth);
        GridAddresses->setColumnWidth(c, width);
        columns += width;
    }
    // The last column is a short state word: it needs no share of the room beyond its own.
    FitGridColumns(*GridAddresses, 0.0);
    layout->addWidget(GridAddresses, 1);

    auto* buttons = new QHBoxLayout();
    btnExport = MakeDialogButton(this, QStringLiteral("btnExport"), tr("导出..."));
    btnClose = MakeDialogButton(this, QStringLiteral("btnClose"), tr("关闭"));
    buttons->addWidget(btnExport);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    const auto refilter = [proxy] { proxy->Refilter(); };
    connect(EFind, &QLineEdit::textChanged, this, refilter);
    for (QComboBox* box : {cbRole, cbFreemail, cbSameDomain}) {
        connect(box, &QComboBox::currentIndexChanged, this, refilter);
    }
    connect(btnExport, &QPushButton::clicked, this, [this] { ExportShownRows(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // A double click or Enter opens the find in the desktop's program for it: the mail
    // program, the telephone, WhatsApp or the browser.
    connect(GridAddresses, &QAbstractItemView::activated, this,
            [this](const QModelIndex& Index) { OpenFind(FProxy->mapToSource(Index).row()); });

    // Opens showing every column, as far as the screen has room.
    const QMargins margins = layout->contentsMargins();
    const int wanted = columns + 2 * GridAddresses->frameWidth() +
                       GridAddresses->verticalScrollBar()->sizeHint().width() + margins.left() +
                       margins.right();
    const QRect room = screen()->availableGeometry();
    resize(std::min(std::max(wanted, minimumSizeHint().width()),
                    static_cast<int>(room.width() * kScreenShare)),
           std::min(kOpeningHeight, static_cast<int>(room.height() * kScreenShare)));
}

TfrmAddressView::~TfrmAddressView() {
    // The proxy asks the boxes and reads the table, which go before the children do.
    GridAddresses->setModel(nullptr);
    FProxy->setSourceModel(nullptr);
}

QUrl TfrmAddressView::FindUrl(int Row) const {
    const std::optional<size_t> value = FAddresses.ExportFieldIndex(kValueField);
    if (Row < 0 || static_cast<size_t>(Row) >= FAddresses.ExportRowCount() || !value) {
        return {};
    }
    const std::optional<size_t> kindField = FAddresses.ExportFieldIndex(kKindField);
    const std::optional<TFindKind> kind =
        kindField ? FindKindFromName(TextToUtf8(
                        FAddresses.ExportFieldText(static_cast<size_t>(Row), *kindField)))
                  : std::optional(TFindKind::Email);
    if (!kind) {
        return {};
    }
    return QUrl(
        ToQString(FindLink(*kind, FAddresses.ExportFieldText(static_cast<size_t>(Row), *value))),
        QUrl::StrictMode);
}

bool TfrmAddressView::OpenFind(int Row) const {
    const QUrl url = FindUrl(Row);
    return url.isValid() && !url.isEmpty() && QDesktopServices::openUrl(url);
}

RAddressFilter TfrmAddressView::Filter() const {
    return {.Text = FromQString(EFind->text()),
            .Role = LabelChoice(*cbRole),
            .Freemail = LabelChoice(*cbFreemail),
            .SameDomain = LabelChoice(*cbSameDomain)};
}

std::vector<std::vector<std::u16string>> TfrmAddressView::ShownRows() const {
    std::vector<std::vector<std::u16string>> rows;
    for (int r = 0; r < FProxy->rowCount(); ++r) {
        std::vector<std::u16string> row;
        for (int c = 0; c < FProxy->columnCount(); ++c) {
            row.push_back(FromQString(FProxy->data(FProxy->index(r, c)).toString()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void TfrmAddressView::ExportShownRows() {
    TExportTable shown;
    shown.FieldNames = FAddresses.FieldNames;
    for (int r = 0; r < FProxy->rowCount(); ++r) {
        const int source = FProxy->mapToSource(FProxy->index(r, 0)).row();
        shown.Rows.push_back(FAddresses.Rows.at(static_cast<size_t>(source)));
    }
    if (shown.Rows.empty()) {
        GSystemconst->MsgBox(FromQString(tr("无数据导出")));
        return;
    }
    // The grid's columns under its own captions, keyed as the harvest's per-address rows.
    std::vector<RExportColumn> columns;
    TStringList fields;
    TStringList captions;
    const bool kindField = FAddresses.ExportFieldIndex(kKindField).has_value();
    for (const RViewColumn& column : kColumns) {
        // The columns the view shows, as it titles them.
        if (!column.Always && !FAddresses.ExportFieldIndex(column.Field)) {
            continue;
        }
        const std::u16string field = column.Field;
        const bool value = field == kValueField;
        const auto keyed =
            std::ranges::find(TEmailGrid::PerAddressColumns(), field, &RExportColumn::FieldName);
        columns.push_back(
            {field, FromQString(value && kindField ? tr("联系方式") : tr(column.Caption)),
             keyed != TEmailGrid::PerAddressColumns().end() ? keyed->Key : TextToUtf8(field)});
        fields.push_back(field);
        captions.push_back(columns.back().Caption);
    }
    const std::vector<RExportFilter> filters = ExportFilters(u"Excel File", u"csv", true);
    ExportThroughDialog(this, filters, shown, columns, [&](const std::filesystem::path& File) {
        ExportDataSetUnicode(shown, fields, captions, TExportCells::Spreadsheet, File);
    });
}

}  // namespace mercaro
