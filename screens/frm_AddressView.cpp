#include "screens/frm_AddressView.h"

#include <QComboBox>
#include <QCoreApplication>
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
#include <optional>
#include <utility>

#include "core/ut_ExportChoice.h"
#include "core/ut_Text.h"
#include "results/ut_EmailGrid.h"
#include "screens/ut_DialogLayout.h"
#include "screens/ut_ExportDialog.h"
#include "screens/ut_ScreenWidgets.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

struct RViewColumn {
    const char16_t* Field;
    const char* Caption;  // translated where shown
    bool Label;           // "yes"/"no", shown as "是"/"否"
};

// The table's fields in the order shown.
constexpr std::array<RViewColumn, 8> kColumns = {{
    {u"CompanyName", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "标题"), false},
    {u"Website", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "网址"), false},
    {u"EMail", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "Email"), false},
    {u"Page", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "来源页面"), false},
    {u"Role", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "角色邮箱"), true},
    {u"Freemail", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "免费邮箱"), true},
    {u"SameDomain", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "同域名"), true},
    {u"State", QT_TRANSLATE_NOOP("mercaro::TfrmAddressView", "状态"), false},
}};

// A column opens as wide as its texts up to this (a long page address is cut, with its tool
// tip); the window as wide as its columns, up to this share of the screen.
constexpr int kColumnMaxWidth = 360;
constexpr double kScreenShare = 0.9;
constexpr int kOpeningHeight = 500;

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

    FModel = new QStandardItemModel(static_cast<int>(FAddresses.ExportRowCount()),
                                    static_cast<int>(kColumns.size()), this);
    for (size_t c = 0; c < kColumns.size(); ++c) {
        FModel->setHorizontalHeaderItem(static_cast<int>(c),
                                        new QStandardItem(tr(kColumns[c].Caption)));
        const std::optional<size_t> field = FAddresses.ExportFieldIndex(kColumns[c].Field);
        for (size_t r = 0; r < FAddresses.ExportRowCount(); ++r) {
            const std::u16string text =
                field ? FAddresses.ExportFieldText(r, *field) : std::u16string();
            QString shown = ToQString(text);
            if (kColumns[c].Label) {
                shown = text == u"yes" ? tr("是") : tr("否");
            }
            auto* item = new QStandardItem(shown);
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
    for (const RViewColumn& column : kColumns) {
        const std::u16string field = column.Field;
        const auto keyed =
            std::ranges::find(TEmailGrid::PerAddressColumns(), field, &RExportColumn::FieldName);
        columns.push_back(
            {field, FromQString(tr(column.Caption)),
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
