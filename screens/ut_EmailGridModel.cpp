#include "screens/ut_EmailGridModel.h"

#include <QApplication>
#include <QPalette>

#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

const QColor kFinishedColour(226, 248, 216);
const QColor kFailedColour(252, 211, 252);

const std::array<const char16_t*, TEmailGrid::kColCount> kTitles = {
    u"", u"状态", u"标题", u"网址", u"搜索页面", u"EMail", u"描述"};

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

TEmailGridModel::TEmailGridModel(QObject* Parent) : QAbstractTableModel(Parent) {}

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

void TEmailGridModel::AddRow(const TEmailGridRow& Cells) {
    AppendGridRow(grid_, Cells);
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
    if (row >= 1 && row <= grid_.DataRowCount()) {
        emit dataChanged(index(row - 1, 0), index(row - 1, TEmailGrid::kColCount - 1));
    }
    return row;
}

int TEmailGridModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : grid_.DataRowCount();
}

int TEmailGridModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : TEmailGrid::kColCount;
}

QColor TEmailGridModel::StateColour(std::u16string_view State) {
    if (State == kShowTextPendingText || State == kShowTextExtractingText) {
        return QApplication::palette().color(QPalette::ToolTipBase);
    }
    if (State == kShowTextFinishedText) {
        return kFinishedColour;
    }
    if (State == kShowTextProcessFailedText || State.starts_with(kShowTextFailedText)) {
        return kFailedColour;
    }
    return QApplication::palette().color(QPalette::Base);
}

QVariant TEmailGridModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid()) {
        return {};
    }
    const int32_t row = Index.row() + 1;
    const bool stateCol = Index.column() == TEmailGrid::kStateCol;
    switch (Role) {
        case Qt::DisplayRole:
            if (stateCol) {
                return ToQString(grid_.ShownState(row));
            }
            return ToQString(TrimText(grid_.Cell(Index.column(), row)));
        case Qt::ToolTipRole:
            if (stateCol) {
                const std::u16string tip = grid_.StateTip(row);
                return ToQString(tip.empty() ? grid_.ShownState(row) : tip);
            }
            return ToQString(TrimText(grid_.Cell(Index.column(), row)));
        case Qt::BackgroundRole:
            if (Index.column() == TEmailGrid::kCodeCol) {
                return {};
            }
            return StateColour(grid_.ShownState(row));
        case Qt::ForegroundRole:
            return QApplication::palette().color(
                Index.column() == TEmailGrid::kCodeCol ? QPalette::Button : QPalette::WindowText);
        default:
            return {};
    }
}

QVariant TEmailGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= TEmailGrid::kColCount) {
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    }
    return ToQString(kTitles[static_cast<size_t>(Section)]);
}

}  // namespace mercaro
