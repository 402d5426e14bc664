// The e-mail screen's grid as a Qt table model over the harvest's TEmailGrid: the title row
// is the header, grid row N (from 1) is model row N - 1. It shows the cells trimmed and gives
// each row the background of its state; the state column shows a failed site as failed, with
// the reason in its tool tip (TEmailGrid::ShownState, StateTip), and a site a stop left
// without a crawl (TEmailGrid::ROutcome::Stopped) as not crawled, in the neutral colour.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "results/ut_AddressVerdicts.h"
#include "results/ut_EmailGrid.h"

namespace mercaro {

// The seven cells of a grid row, in column order.
using TEmailGridRow = std::array<std::u16string, TEmailGrid::kColCount>;

// Appends a row with every cell as given (an empty state shows as pending); its row number.
int32_t AppendGridRow(TEmailGrid& Grid, const TEmailGridRow& Cells);
[[nodiscard]] TEmailGridRow GridRow(const TEmailGrid& Grid, int32_t Row);

// The grid without the data rows for which Drop (given the row number) is true; the rows
// kept keep their outcomes.
template <class TDrop>
TEmailGrid KeepRows(const TEmailGrid& Grid, TDrop&& Drop) {
    TEmailGrid kept;
    for (int32_t row = 1; row <= Grid.DataRowCount(); ++row) {
        if (!Drop(row)) {
            kept.AddRowFrom(Grid, row);
        }
    }
    return kept;
}

class TEmailGridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    // A model of a grid of its own.
    explicit TEmailGridModel(QObject* Parent = nullptr);
    // A model of Grid, which must outlive it (the e-mail screen's harvest session's rows).
    explicit TEmailGridModel(TEmailGrid& Grid, QObject* Parent = nullptr);

    // After the grid's columns: the row's verification state (RowVerdict), each address's
    // state and reason in its tool tip; empty for a row none of whose addresses was judged.
    static constexpr int32_t kVerdictCol = TEmailGrid::kColCount;

    [[nodiscard]] const TEmailGrid& Grid() const { return grid_; }
    // The verdicts the verification column shows, which must outlive the model (the e-mail
    // screen's); every row is repainted.
    void ShowVerdicts(const TAddressVerdicts* Verdicts);

    // The grid's changes, told to the views.
    void Reset(TEmailGrid Grid);
    // Rows are appended in batches: Begin with the number to come, then AddRow each.
    void BeginAppend(int32_t Count);
    // Returns the row's number (from 1).
    int32_t AddRow(const TEmailGridRow& Cells);
    // A directory's finds of the row AddRow appended last (TEmailGrid::AddDirectoryFinds).
    void AddDirectoryFinds(std::span<const RFind> Finds) {
        grid_.AddDirectoryFinds(grid_.DataRowCount(), Finds);
    }
    void MarkHitTitle(int32_t Row) { grid_.MarkHitTitle(Row); }
    void EndAppend();
    // A new harvest of every row (TEmailGrid::BeginHarvest).
    void BeginHarvest() { grid_.BeginHarvest(); }
    // The do-not-contact list (TEmailGrid::SetDoNotContact); DropListedEmails takes what it
    // now matches out of the shown rows.
    void SetDoNotContact(TDoNotContactList List) { grid_.SetDoNotContact(std::move(List)); }
    int32_t DropListedEmails();
    // The free-mail providers the addresses' labels are judged by (TEmailGrid::SetFreemailList).
    void SetFreemailList(TFreemailList List) { grid_.SetFreemailList(std::move(List)); }
    // Applies a harvest event (TEmailGrid::Apply); a changed row is repainted. Returns the
    // row changed, or 0.
    int32_t Apply(const THarvestEvent& Event);
    // Row of the grid changed outside the model (an event the session applied): it is
    // repainted.
    void RowChanged(int32_t Row);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    // The background of a data row of the tint (column 0 aside), and of one whose state
    // shows as given.
    static QColor StateColour(TRowTint Tint);
    static QColor StateColour(std::u16string_view State);

private:
    // An ended row whose crawl a stop cut short or never began.
    [[nodiscard]] bool NotCrawled(int32_t Row) const;
    [[nodiscard]] QString ShownStateText(int32_t Row) const;
    [[nodiscard]] QString StateTipText(int32_t Row) const;
    [[nodiscard]] QVariant VerdictData(int32_t Row, int Role) const;

    TEmailGrid ownGrid_;
    TEmailGrid& grid_;
    int32_t appending_ = 0;
    const TAddressVerdicts* verdicts_ = nullptr;
};

}  // namespace mercaro
