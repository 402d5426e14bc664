#include "results/ut_AddressFilter.h"

#include <optional>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

bool LabelPasses(const TExportTable& Table, size_t Row, std::u16string_view Field,
                 TLabelFilter Filter) {
    if (Filter == TLabelFilter::Any) {
        return true;
    }
    const std::optional<size_t> column = Table.ExportFieldIndex(Field);
    if (!column) {
        return false;
    }
    const std::u16string label = Table.ExportFieldText(Row, *column);
    if (label.empty()) {
        // A number or a profile has no labels: neither yes nor no.
        return false;
    }
    const bool yes = label == u"yes";
    return yes == (Filter == TLabelFilter::Yes);
}

}  // namespace

bool AddressRowPasses(const TExportTable& Table, size_t Row, const RAddressFilter& Filter) {
    if (Row >= Table.ExportRowCount()) {
        return false;
    }
    if (!LabelPasses(Table, Row, u"Role", Filter.Role) ||
        !LabelPasses(Table, Row, u"Freemail", Filter.Freemail) ||
        !LabelPasses(Table, Row, u"SameDomain", Filter.SameDomain)) {
        return false;
    }
    const std::u16string text = AsciiLowerCase(TrimText(Filter.Text));
    if (text.empty()) {
        return true;
    }
    for (size_t field = 0; field < Table.FieldNames.size(); ++field) {
        if (AsciiLowerCase(Table.ExportFieldText(Row, field)).find(text) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace mercaro
