#include "catalogue/ut_DataTable.h"

#include "core/ut_Text.h"

namespace mercaro {

std::u16string CutToFieldSize(std::u16string text, int32_t size) {
    if (size <= 0 || text.size() <= static_cast<size_t>(size)) {
        return text;
    }
    size_t keep = static_cast<size_t>(size);
    // A high surrogate at the cut would be left without its partner.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    text.resize(keep);
    return text;
}

void TDataTable::Close() {
    rows_.clear();
    current_.reset();
    active_ = false;
}

void TDataTable::ClearFieldDefs() {
    if (active_) {
        throw EDataTableError("the field definitions of an open table cannot change");
    }
    fieldDefs_.clear();
}

void TDataTable::AddFieldDef(TFieldDef Def) {
    if (active_) {
        throw EDataTableError("the field definitions of an open table cannot change");
    }
    fieldDefs_.push_back(std::move(Def));
}

void TDataTable::CreateDataSet() {
    if (fieldDefs_.empty()) {
        throw EDataTableError("a table needs at least one field");
    }
    for (size_t i = 0; i < fieldDefs_.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (SameTextAscii(fieldDefs_[i].Name, fieldDefs_[j].Name)) {
                throw EDataTableError("duplicate field name '" + TextToUtf8(fieldDefs_[i].Name) +
                                      "'");
            }
        }
    }
    rows_.clear();
    current_.reset();
    active_ = true;
}

size_t TDataTable::Append() {
    if (!active_) {
        throw EDataTableError("rows cannot be appended to a closed table");
    }
    rows_.emplace_back(fieldDefs_.size());
    current_ = rows_.size() - 1;
    return *current_;
}

std::optional<size_t> TDataTable::FieldIndex(std::u16string_view FieldName) const {
    for (size_t i = 0; i < fieldDefs_.size(); ++i) {
        if (SameTextAscii(fieldDefs_[i].Name, FieldName)) {
            return i;
        }
    }
    return std::nullopt;
}

size_t TDataTable::RequireField(std::u16string_view FieldName) const {
    const std::optional<size_t> index = FieldIndex(FieldName);
    if (!index) {
        throw EDataTableError("no field named '" + TextToUtf8(FieldName) + "'");
    }
    return *index;
}

void TDataTable::RequireRow(size_t Row) const {
    if (Row >= rows_.size()) {
        throw EDataTableError("row " + std::to_string(Row) + " does not exist");
    }
}

void TDataTable::SetFieldValue(size_t Row, std::u16string_view FieldName, TFieldValue Value) {
    RequireRow(Row);
    const size_t field = RequireField(FieldName);
    const TFieldDef& def = fieldDefs_[field];
    if (auto* text = std::get_if<std::u16string>(&Value)) {
        if (def.DataType != TFieldType::WideString) {
            throw EDataTableError("field '" + TextToUtf8(def.Name) + "' does not hold text");
        }
        Value = CutToFieldSize(std::move(*text), def.Size);
    } else if (std::holds_alternative<int32_t>(Value) && def.DataType != TFieldType::Integer) {
        throw EDataTableError("field '" + TextToUtf8(def.Name) + "' does not hold integers");
    }
    rows_[Row][field] = std::move(Value);
}

const TFieldValue& TDataTable::FieldValue(size_t Row, std::u16string_view FieldName) const {
    RequireRow(Row);
    return rows_[Row][RequireField(FieldName)];
}

std::u16string TDataTable::AsString(size_t Row, std::u16string_view FieldName) const {
    const TFieldValue& value = FieldValue(Row, FieldName);
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        return *text;
    }
    if (const auto* number = std::get_if<int32_t>(&value)) {
        return IntToText(*number);
    }
    return {};
}

int32_t TDataTable::AsInteger(size_t Row, std::u16string_view FieldName) const {
    const TFieldValue& value = FieldValue(Row, FieldName);
    if (const auto* number = std::get_if<int32_t>(&value)) {
        return *number;
    }
    if (std::holds_alternative<std::u16string>(value)) {
        throw EDataTableError("field '" + TextToUtf8(FieldName) + "' holds text");
    }
    return 0;
}

void TDataTable::First() {
    current_ = rows_.empty() ? std::nullopt : std::optional<size_t>(0);
}

}  // namespace mercaro
