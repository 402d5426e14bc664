#include "screens/ut_HandOver.h"

#include "search/ut_SearchResultRows.h"

namespace mercaro {

namespace {

// The sizes of the hand-over's text columns, in characters; 0 for no limit.
constexpr std::array<size_t, kHandOverFieldCount> kFieldSizes = {50,  50, 0, 0,   0, 0,   0,  255,
                                                                 255, 0,  0, 255, 0, 255, 255};

std::u16string Cut(std::u16string_view Text, size_t Size) {
    if (Size == 0 || Text.size() <= Size) {
        return std::u16string(Text);
    }
    // Never half a surrogate pair.
    size_t end = Size;
    if (end > 0 && Text[end - 1] >= 0xD800 && Text[end - 1] <= 0xDBFF) {
        --end;
    }
    return std::u16string(Text.substr(0, end));
}

}  // namespace

const TStringList& HandOverFieldNames() {
    static const TStringList names = [] {
        TStringList list;
        for (size_t i = 0; i < kHandOverFieldCount; ++i) {
            list.push_back(u"Cell" + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                           std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
        }
        return list;
    }();
    return names;
}

THandOverTable MakeHandOverTable() {
    THandOverTable table;
    table.FieldNames = HandOverFieldNames();
    return table;
}

void AppendHandOverRow(THandOverTable& Table, const RSearchResultRow& Row) {
    const std::array<std::u16string, kHandOverFieldCount> values = {
        Row.CustomerCode.value_or(std::u16string()),
        std::u16string(),
        Row.CompanyName,
        Row.Url,
        std::u16string(),
        Row.EMail,
        Row.CompanyRemark,
        Row.LXRName,
        Row.LXRZW,
        Row.Tel,
        Row.Fax,
        IntToText(Row.SearchEngineType),
        Row.Address,
        Row.KeywordCode,
        Row.SearchEngineCode,
    };
    TStringList cells(Table.FieldNames.size());
    for (size_t i = 0; i < kHandOverFieldCount; ++i) {
        if (const auto column = Table.ExportFieldIndex(HandOverFieldNames()[i])) {
            cells[*column] = Cut(values[i], kFieldSizes[i]);
        }
    }
    Table.Rows.push_back(std::move(cells));
}

std::optional<THandOverReader> THandOverReader::Open(const THandOverTable& Table) {
    std::array<size_t, kHandOverGridColumns> columns{};
    for (size_t i = 0; i < kHandOverGridColumns; ++i) {
        const auto column = Table.ExportFieldIndex(HandOverFieldNames()[i]);
        if (!column) {
            return std::nullopt;
        }
        columns[i] = *column;
    }
    return THandOverReader(Table, columns);
}

THandOverGridRow THandOverReader::Row(size_t Index) const {
    const TStringList& cells = table_->Rows.at(Index);
    THandOverGridRow row;
    for (size_t i = 0; i < kHandOverGridColumns; ++i) {
        // A short row is a broken table: at() ends the load.
        row[i] = cells.at(columns_[i]);
    }
    return row;
}

}  // namespace mercaro
