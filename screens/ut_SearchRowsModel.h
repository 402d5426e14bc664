// The result grid's table model: the rows of a website search in the grid's twelve columns.
// During a search the hits arrive one message at a time, thousands a second; the rows take
// each at once (so that the next hit is de-duplicated against it), but the view hears of them
// in batches, at most every kBatchInterval, so that its bookkeeping and repainting run a few
// times a second and not once per hit: a repaint of the grid costs more than a hundred hits.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "search/ut_SearchResultRows.h"

namespace mercaro {

struct RSearchGridColumn {
    std::u16string_view FieldName;
    std::u16string_view Title;  // empty: the field's name stands as the title
    int Width;                  // 0: the view's default width
    bool Visible;
};

class TSearchRowsModel final : public QAbstractTableModel, private TSearchResultRowsObserver {
    Q_OBJECT
public:
    // The grid's columns in their order.
    static std::span<const RSearchGridColumn> Columns();
    // Longest a new row waits before the view is told of it.
    static constexpr std::chrono::milliseconds kBatchInterval{100};

    explicit TSearchRowsModel(QObject* Parent = nullptr);
    ~TSearchRowsModel() override;

    // Every change goes through the rows themselves; the model follows.
    [[nodiscard]] TSearchResultRows& Rows() { return FRows; }
    [[nodiscard]] const TSearchResultRows& Rows() const { return FRows; }
    // The row field shown in a column.
    [[nodiscard]] static size_t FieldOfColumn(int Column);

    // How the engine column names an engine by its catalogue name: by its name in the
    // language shown (its node's text). A name not among them shows as it stands.
    void SetEngineNames(std::map<std::u16string, QString, std::less<>> Names);

    // Tells the view now of the rows appended since the last batch.
    void FlushInsertedRows();
    // Rows appended that the view has not been told of yet.
    [[nodiscard]] size_t PendingRowCount() const;

    // The rows the view knows of.
    [[nodiscard]] int rowCount(const QModelIndex& Parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& Parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& Index, int Role) const override;
    [[nodiscard]] QVariant headerData(int Section, Qt::Orientation Orientation,
                                      int Role) const override;

private:
    // A row's engines (RowEngines), each by its name in the language shown.
    [[nodiscard]] QString ShownEngines(const std::u16string& Engines) const;
    void RowsInserted(size_t First, size_t Last) override;
    void RowChanged(size_t Row) override;
    void RowsAboutToBeReset() override;
    void RowsReset() override;

    TSearchResultRows FRows;
    int FShownRows = 0;
    std::map<std::u16string, QString, std::less<>> FEngineNames;
    QTimer FBatchTimer;
};

}  // namespace mercaro
