// The hand-over: the rows the website search screen passes to the e-mail search screen, as
// one self-contained table of 15 named text columns "Cell00" to "Cell14". The e-mail screen
// reads "Cell00" to "Cell06" by name into its grid columns 0 to 6; the others travel along.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/ut_ExportText.h"
#include "core/ut_Text.h"

namespace mercaro {

struct RSearchResultRow;

using THandOverTable = TExportTable;

inline constexpr size_t kHandOverFieldCount = 15;
// The columns the e-mail grid takes, in grid column order.
inline constexpr size_t kHandOverGridColumns = 7;

// "Cell00" ... "Cell14".
const TStringList& HandOverFieldNames();

// An empty hand-over with its 15 columns.
THandOverTable MakeHandOverTable();

// Appends the hand-over row of one website result row: code, an empty state, company name,
// address, an empty page, e-mail, description, then contact, position, telephone, fax,
// engine type, postal address, keyword code and engine code. Texts are cut to the columns'
// sizes (50 characters for the first two, 255 for the short ones).
void AppendHandOverRow(THandOverTable& Table, const RSearchResultRow& Row);

// The grid columns of one hand-over row.
using THandOverGridRow = std::array<std::u16string, kHandOverGridColumns>;

// Reads the grid columns of a hand-over table; made only when the table has them all.
class THandOverReader {
public:
    static std::optional<THandOverReader> Open(const THandOverTable& Table);
    [[nodiscard]] size_t RowCount() const { return table_->Rows.size(); }
    [[nodiscard]] THandOverGridRow Row(size_t Index) const;

private:
    THandOverReader(const THandOverTable& Table, std::array<size_t, kHandOverGridColumns> Columns)
        : table_(&Table), columns_(Columns) {}
    const THandOverTable* table_;
    std::array<size_t, kHandOverGridColumns> columns_;
};

}  // namespace mercaro
