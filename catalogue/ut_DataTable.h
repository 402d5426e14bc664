// An in-memory table with named, typed fields and rows in the order they were appended: the
// catalogue table of TTrawlixFac's fill routine. The program itself carries the catalogue as
// typed records (ut_CatalogueNode.h); the table's field sizes are the ones those keep.
// Like the client datasets it stands in for, a table is either closed (no rows, only its
// field definitions) or open; fields are looked up by name, without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mercaro {

enum class TFieldType { WideString, Integer };

struct TFieldDef {
    std::u16string Name;
    TFieldType DataType = TFieldType::WideString;
    // Longest text a WideString field keeps, in UTF-16 code units; 0 for other types.
    int32_t Size = 0;

    bool operator==(const TFieldDef&) const = default;
};

// A field's value: null (never set), a text or an integer.
using TFieldValue = std::variant<std::monostate, std::u16string, int32_t>;

// Misuse of a table: a closed table written to, an unknown field, a value of the wrong type.
class EDataTableError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Text cut to Size UTF-16 code units (never inside a surrogate pair); Size 0 keeps it whole.
std::u16string CutToFieldSize(std::u16string Text, int32_t Size);

class TDataTable {
public:
    [[nodiscard]] bool Active() const { return active_; }
    // Drops the rows; the field definitions stay.
    void Close();

    [[nodiscard]] const std::vector<TFieldDef>& FieldDefs() const { return fieldDefs_; }
    // Changing the structure needs a closed table.
    void ClearFieldDefs();
    void AddFieldDef(TFieldDef Def);
    // Opens the table, empty, with the current field definitions (at least one, unique names).
    void CreateDataSet();

    // Appends a row whose fields are all null and makes it the current row; returns its index.
    size_t Append();
    // A text longer than the field's size is cut at that size (never inside a surrogate pair).
    void SetFieldValue(size_t Row, std::u16string_view FieldName, TFieldValue Value);

    [[nodiscard]] size_t RecordCount() const { return rows_.size(); }
    // The field's index, or nothing when the table has no field of that name.
    [[nodiscard]] std::optional<size_t> FieldIndex(std::u16string_view FieldName) const;
    [[nodiscard]] const TFieldValue& FieldValue(size_t Row, std::u16string_view FieldName) const;
    // Null reads as the empty text and as 0.
    [[nodiscard]] std::u16string AsString(size_t Row, std::u16string_view FieldName) const;
    [[nodiscard]] int32_t AsInteger(size_t Row, std::u16string_view FieldName) const;

    // The cursor: the current row, or nothing on an empty or closed table.
    void First();
    [[nodiscard]] std::optional<size_t> CurrentRow() const { return current_; }

private:
    size_t RequireField(std::u16string_view FieldName) const;
    void RequireRow(size_t Row) const;

    std::vector<TFieldDef> fieldDefs_;
    std::vector<std::vector<TFieldValue>> rows_;
    std::optional<size_t> current_;
    bool active_ = false;
};

}  // namespace mercaro
