#include "screens/ut_SearchRowsModel.h"

#include <array>
#include <stdexcept>
#include <utility>

#include <QStringList>

#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"

#include "shell/ut_QtText.h"
#include "shell/ut_ShownText.h"

namespace mercaro {

namespace {

constexpr std::array<RSearchGridColumn, 12> kColumns{{
    {u"CompanyName", u"公司名称", 186, true},
    {u"Title", u"标题", 171, true},
    {u"Url", u"网址", 210, true},
    {u"CompanyRemark", u"描述", 327, true},
    // A directory's contacts and the engines that found a site show beside the description.
    {u"SearchEngine", u"搜索引擎", 110, true},
    {u"EMail", u"Email", 160, true},
    {u"LXRName", u"Contact", 56, false},
    {u"LXRZW", u"Positions", 56, false},
    {u"Tel", u"电话", 112, true},
    {u"MobileTel", u"Mobile", 78, false},
    {u"Fax", u"", 113, false},
    {u"Address", u"地址", 0, true},
}};

// The grid's titles (kColumns), shown translated.
constexpr const char* kTitleSources[] = {
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "公司名称"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "标题"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "网址"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "描述"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "搜索引擎"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "Email"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "电话"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "地址"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "Contact"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "Positions"),
    QT_TRANSLATE_NOOP("mercaro::TSearchRowsModel", "Mobile"),
};
constexpr RShownTextTable kTitleTexts{"mercaro::TSearchRowsModel", kTitleSources};

// The row fields behind the columns, looked up once by name so that the rows' field table
// stays the one place that orders the fields.
const std::array<size_t, kColumns.size()>& ColumnFields() {
    static const std::array<size_t, kColumns.size()> fields = [] {
        std::array<size_t, kColumns.size()> result{};
        for (size_t i = 0; i < kColumns.size(); ++i) {
            const std::optional<size_t> field =
                TSearchResultRows::FieldIndex(kColumns[i].FieldName);
            if (!field) {
                throw std::logic_error("a grid column names no result field");
            }
            result[i] = *field;
        }
        return result;
    }();
    return fields;
}

size_t CompanyNameField() {
    static const size_t field = *TSearchResultRows::FieldIndex(u"CompanyName");
    return field;
}

}  // namespace

std::span<const RSearchGridColumn> TSearchRowsModel::Columns() {
    return kColumns;
}

size_t TSearchRowsModel::FieldOfColumn(int Column) {
    return ColumnFields().at(static_cast<size_t>(Column));
}

TSearchRowsModel::TSearchRowsModel(QObject* Parent) : QAbstractTableModel(Parent) {
    FRows.SetObserver(this);
    FBatchTimer.setSingleShot(true);
    FBatchTimer.setInterval(kBatchInterval);
    connect(&FBatchTimer, &QTimer::timeout, this, [this] { FlushInsertedRows(); });
}

TSearchRowsModel::~TSearchRowsModel() {
    FRows.SetObserver(nullptr);
}

void TSearchRowsModel::FlushInsertedRows() {
    FBatchTimer.stop();
    const auto total = static_cast<int>(FRows.RowCount());
    if (total <= FShownRows) {
        return;
    }
    // The rows below FShownRows are already in place: the view sees them appear only now.
    beginInsertRows({}, FShownRows, total - 1);
    FShownRows = total;
    endInsertRows();
}

size_t TSearchRowsModel::PendingRowCount() const {
    return FRows.RowCount() - static_cast<size_t>(FShownRows);
}

int TSearchRowsModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : FShownRows;
}

int TSearchRowsModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant TSearchRowsModel::data(const QModelIndex& Index, int Role) const {
    if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= FShownRows) {
        return {};
    }
    const auto row = static_cast<size_t>(Index.row());
    const size_t field = FieldOfColumn(Index.column());
    // The hit's title has a column of its own; a company cell holding only the title would
    // say the same twice and name no company. The harvest fills it from the site itself.
    if (field == CompanyNameField() && CompanyNameIsHitTitle(FRows.Row(row))) {
        return QString();
    }
    // The engine column names every engine that found the site, the one searched at least.
    static const size_t engineField = *TSearchResultRows::FieldIndex(u"SearchEngine");
    if (field == engineField) {
        return ShownEngines(RowEngines(FRows.Row(row)));
    }
    return ToQString(FRows.FieldText(row, field));
}

void TSearchRowsModel::SetEngineNames(std::map<std::u16string, QString, std::less<>> Names) {
    FEngineNames = std::move(Names);
    // Only the texts change: a reset would also forget the view's hidden and moved columns.
    if (FShownRows > 0) {
        emit dataChanged(index(0, 0), index(FShownRows - 1, columnCount() - 1), {Qt::DisplayRole});
    }
}

QString TSearchRowsModel::ShownEngines(const std::u16string& Engines) const {
    TStringList names;
    SplitText(names, Engines, u",");
    QStringList shown;
    for (const std::u16string& name : names) {
        const std::u16string trimmed(TrimText(name));
        const auto known = FEngineNames.find(trimmed);
        shown.push_back(known != FEngineNames.end() ? known->second : ToQString(trimmed));
    }
    return shown.join(QStringLiteral(", "));
}

QVariant TSearchRowsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= columnCount()) {
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    }
    const RSearchGridColumn& column = kColumns[static_cast<size_t>(Section)];
    switch (Role) {
        case Qt::DisplayRole:
            return column.Title.empty() ? ToQString(column.FieldName)
                                        : ShownText(kTitleTexts, column.Title);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

void TSearchRowsModel::RowsInserted(size_t /*First*/, size_t /*Last*/) {
    if (!FBatchTimer.isActive()) {
        FBatchTimer.start();
    }
}

void TSearchRowsModel::RowChanged(size_t Row) {
    if (static_cast<int>(Row) < FShownRows) {
        emit dataChanged(index(static_cast<int>(Row), 0),
                         index(static_cast<int>(Row), columnCount() - 1));
    }
}

void TSearchRowsModel::RowsAboutToBeReset() {
    FBatchTimer.stop();
    beginResetModel();
}

void TSearchRowsModel::RowsReset() {
    FShownRows = static_cast<int>(FRows.RowCount());
    endResetModel();
}

}  // namespace mercaro
