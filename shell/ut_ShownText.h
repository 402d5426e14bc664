// The texts of the layers below the screens, which know no Qt, as the screens show them. Each
// table names the texts of one kind, marked for the translation files with QT_TRANSLATE_NOOP
// under the table's context, letter for letter as the lower layer sends them; a text of the
// table shows translated, any other text is data and shows as it stands.
#pragma once

#include <QString>

#include <span>
#include <string_view>

namespace mercaro {

struct RShownTextTable {
    const char* Context;
    std::span<const char* const> Sources;  // UTF-8
};

// The captions of the save dialog's filters, which the screens and the export choice give in
// English ("Excel File", "CSV, comma-separated, UTF-8").
extern const RShownTextTable kExportFilterTexts;

// Text translated when Table holds it, else Text unchanged.
QString ShownText(const RShownTextTable& Table, std::u16string_view Text);

}  // namespace mercaro
