#include "screens/ut_EmailGridModel.h"

#include <QApplication>
#include <QPalette>

#include "screens/ut_ShownTexts.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

const QColor kFinishedColour(226, 248, 216);
const QColor kFailedColour(252, 211, 252);

const std::array<const char*, TEmailGrid::kColCount> kTitles = {
    "",
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "状态"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "标题"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "网址"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "搜索页面"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "EMail"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "描述"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "电话"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "传真"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "WhatsApp"),
    QT_TRANSLATE_NOOP("mercaro::TEmailGridModel", "社交主页")};

}  // namespace

int32_t AppendGridRow(TEmailGrid& Grid, const TEmailGridRow& Cells) {
    return Grid.AddRow(Cells[TEmailGrid::kCodeCol], Cells[TEmailGrid::kTitleCol],
                       Cells[TEmailGrid::kWebsiteCol], Cells[TEmailGrid::kEMailsCol],
                       Cells[TEmailGrid::kStateCol], Cells[TEmailGrid::kRemarkCol],
                       Cells[TEmailGrid::kCurUrlCol]);
}

TEmailGridRow GridRow(const TEmailGrid& Grid, int32_t Row) {
    TEmailGridRow cells;
    for (int32_t col = 0; col < TEmailGrid::kColCount; ++col) {
        cells[static_cast<size_t>(col)] = Grid.Cell(col, Row);
    }
    return cells;
}

TEmailGridModel::TEmailGridModel(QObject* Parent) : QAbstractTableModel(Parent), grid_(ownGrid_) {}

TEmailGridModel::TEmailGridModel(TEmailGrid& Grid, QObject* Parent)
    : QAbstractTableModel(Parent), grid_(Grid) {}

void TEmailGridModel::Reset(TEmailGrid Grid) {
    beginResetModel();
    grid_ = std::move(Grid);
    endResetModel();
}

void TEmailGridModel::BeginAppend(int32_t Count) {
    appending_ = Count;
    if (Count > 0) {
        const int first = grid_.DataRowCount();
        beginInsertRows({}, first, first + Count - 1);
    }
}

int32_t TEmailGridModel::AddRow(const TEmailGridRow& Cells) {
    return AppendGridRow(grid_, Cells);
}

void TEmailGridModel::EndAppend() {
    if (appending_ > 0) {
        endInsertRows();
    }
    appending_ = 0;
}

int32_t TEmailGridModel::DropListedEmails() {
    const int32_t dropped = grid_.DropListedEmails();
    if (dropped > 0 && grid_.DataRowCount() > 0) {
        emit dataChanged(index(0, 0), index(grid_.DataRowCount() - 1, TEmailGrid::kColCount - 1));
    }
    return dropped;
}

int32_t TEmailGridModel::Apply(const THarvestEvent& Event) {
    const int32_t row = grid_.Apply(Event);
    RowChanged(row);
    return row;
}

void TEmailGridModel::RowChanged(int32_t Row) {
    if (Row >= 1 && Row <= grid_.DataRowCount()) {
        emit dataChanged(index(Row - 1, 0), index(Row - 1, TEmailGrid::kColCount - 1));
    }
}

int TEmailGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : grid_.DataRowCount();
}

int TEmailGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : kVerdictCol + 1;
}

void TEmailGridModel::ShowVerdicts(const TAddressVerdicts* Verdicts) {
    verdicts_ = Verdicts;
    if (grid_.DataRowCount() > 0) {
        emit dataChanged(index(0, kVerdictCol), index(grid_.DataRowCount() - 1, kVerdictCol));
    }
}

QVariant TEmailGridModel::VerdictData(int32_t Row, int Role) const {
    if (verdicts_ == nullptr || (Role != Qt::DisplayRole && Role != Qt::ToolTipRole)) {
        return {};
    }
    if (Role == Qt::DisplayRole) {
        const std::optional<store::RStoredVerdict> verdict = RowVerdict(grid_, Row, *verdicts_);
        return verdict ? ShownVerdictState(verdict->State) : QString();
    }
    QStringList lines;
    for (const RFind& find : grid_.RowFinds(Row)) {
        if (const store::RStoredVerdict* verdict = FindVerdict(*verdicts_, find.Value);
            find.Kind == TFindKind::Email && verdict != nullptr) {
            lines << tr("%1：%2（%3）")
                         .arg(ToQString(TrimText(find.Value)), ShownVerdictState(verdict->State),
                              ShownVerdictReason(verdict->Reason));
        }
    }
    return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
}

QColor TEmailGridModel::StateColour(TRowTint Tint) {
    switch (Tint) {
        case TRowTint::Working:
            return QApplication::palette().color(QPalette::ToolTipBase);
        case TRowTint::Done:
            return kFinishedColour;
        case TRowTint::Failed:
            return kFailedColour;
        case TRowTint::Plain:
            break;
    }
    return QApplication::palette().color(QPalette::Base);
}

QColor TEmailGridModel::StateColour(std::u16string_view State) {
    return StateColour(TintOfStateText(State));
}

QVariant TEmailGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) {
        return {};
    }
    const int32_t row = Index.row() + 1;
    if (Index.column() == kVerdictCol && Role != Qt::BackgroundRole) {
        return Role == Qt::ForegroundRole ? QApplication::palette().color(QPalette::WindowText)
                                          : VerdictData(row, Role);
    }
    const bool stateCol = Index.column() == TEmailGrid::kStateCol;
    switch (Role) {
        case Qt::DisplayRole:
            if (stateCol) {
                return ShownStateText(row);
            }
            return ToQString(TrimText(grid_.Cell(Index.column(), row)));
        case Qt::ToolTipRole:
            if (stateCol) {
                const QString tip = StateTipText(row);
                return tip.isEmpty() ? ShownStateText(row) : tip;
            }
            return ToQString(TrimText(grid_.Cell(Index.column(), row)));
        case Qt::BackgroundRole:
            if (Index.column() == TEmailGrid::kCodeCol) {
                return {};
            }
            return NotCrawled(row) ? QApplication::palette().color(QPalette::Base)
                                   : StateColour(grid_.RowTint(row));
        case Qt::ForegroundRole:
            return QApplication::palette().color(
                Index.column() == TEmailGrid::kCodeCol ? QPalette::Button : QPalette::WindowText);
        default:
            return {};
    }
}

QVariant TEmailGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section == kVerdictCol) {
        return tr("验证");
    }
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= TEmailGrid::kColCount) {
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    }
    const char* title = kTitles[static_cast<size_t>(Section)];
    return *title == '\0' ? QString() : tr(title);
}

bool TEmailGridModel::NotCrawled(int32_t Row) const {
    // Shown otherwise than its cell: ended, and failed.
    return grid_.ShownState(Row) != grid_.Cell(TEmailGrid::kStateCol, Row) &&
           grid_.RowOutcome(Row).Stopped();
}

// The grid's own texts with the translated pieces: a failed row's "失败（kind）", a row a
// stop left uncrawled "未抓取" (a stop is no failure of the site), any other row's state cell.
QString TEmailGridModel::ShownStateText(int32_t Row) const {
    const std::u16string cell = grid_.Cell(TEmailGrid::kStateCol, Row);
    const std::u16string shown = grid_.ShownState(Row);
    if (shown == cell) {
        return ShownText(kEmailGridStateTexts, shown);
    }
    if (NotCrawled(Row)) {
        return tr("未抓取");
    }
    const TEmailGrid::ROutcome outcome = grid_.RowOutcome(Row);
    return outcome.Kind.empty()
               ? ShownText(kEmailGridStateTexts, kShowTextFailedText)
               : tr("失败（%1）").arg(ShownText(kEmailGridFailureTexts, outcome.Kind));
}

// The failure's kind and the fetch layer's reason ("证书错误：self-signed"); the reason is
// data. Empty for a row that did not fail.
QString TEmailGridModel::StateTipText(int32_t Row) const {
    if (grid_.StateTip(Row).empty() || NotCrawled(Row)) {
        return {};
    }
    const TEmailGrid::ROutcome outcome = grid_.RowOutcome(Row);
    const QString kind =
        ShownText(outcome.Kind.empty() ? kEmailGridStateTexts : kEmailGridFailureTexts,
                  outcome.Kind.empty() ? kShowTextFailedText : outcome.Kind);
    return outcome.Reason.empty() ? kind : tr("%1：%2").arg(kind, ToQString(outcome.Reason));
}

}  // namespace mercaro
