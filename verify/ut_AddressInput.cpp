#include "verify/ut_AddressInput.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"

namespace mercaro {

namespace {

constexpr std::array<std::string_view, 9> kEmailCaptions = {
    "email", "emails", "e-mail", "e-mails", "mail", "email address", "邮箱", "邮件", "电子邮件"};

std::string Trimmed(std::string_view Text) {
    const size_t first = Text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(Text.substr(first, Text.find_last_not_of(" \t\r") - first + 1));
}

// The records of the text, split at Separator with RFC 4180 quotes (a quoted field may hold
// the separator, line breaks and "" for a quote). Tab-separated text is read with the same
// rules, which leave fields without quotes as they are.
std::vector<std::vector<std::string>> Records(std::string_view Text, char Separator) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    bool fieldStarted = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (quoted) {
            if (c == '"' && i + 1 < Text.size() && Text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == Separator) {
            record.push_back(Trimmed(field));
            field.clear();
            fieldStarted = false;
        } else if (c == '\n') {
            record.push_back(Trimmed(field));
            records.push_back(std::move(record));
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = fieldStarted || (c != ' ' && c != '\t' && c != '\r');
        }
    }
    if (!field.empty() || !record.empty()) {
        record.push_back(Trimmed(field));
        records.push_back(std::move(record));
    }
    return records;
}

bool IsBlankRecord(const std::vector<std::string>& Record) {
    return std::all_of(Record.begin(), Record.end(),
                       [](const std::string& Field) { return Field.empty(); });
}

char SeparatorOf(std::string_view Text) {
    const std::string_view first = Text.substr(0, Text.find('\n'));
    if (first.find('\t') != std::string_view::npos) {
        return '\t';
    }
    return first.find(',') != std::string_view::npos ? ',' : '\t';
}

std::optional<size_t> EmailColumn(const std::vector<std::string>& Header) {
    for (size_t i = 0; i < Header.size(); ++i) {
        const std::string caption = AsciiLowerCase(Header[i]);
        if (std::find(kEmailCaptions.begin(), kEmailCaptions.end(), caption) !=
            kEmailCaptions.end()) {
            return i;
        }
    }
    return std::nullopt;
}

// The addresses of one cell: its pieces between commas, semicolons, blanks and line breaks
// (a quoted CSV cell may hold them) that hold "@".
template <typename TAdd>
void AddressesOf(std::string_view Cell, TAdd&& Add) {
    size_t start = 0;
    while (start < Cell.size()) {
        const size_t end = Cell.find_first_of(",; \t\r\n", start);
        const std::string_view piece = Cell.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.find('@') != std::string_view::npos) {
            Add(std::string(piece));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
}

}  // namespace

std::vector<std::string> ReadAddressInput(std::string_view Bytes) {
    const std::string text = TextToUtf8(DecodeSiteListBytes(Bytes));
    std::vector<std::vector<std::string>> records = Records(text, SeparatorOf(text));
    std::erase_if(records, IsBlankRecord);
    std::vector<std::string> addresses;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string Address) {
        if (seen.insert(AsciiLowerCase(Address)).second) {
            addresses.push_back(std::move(Address));
        }
    };
    std::optional<size_t> column;
    size_t first = 0;
    if (!records.empty()) {
        column = EmailColumn(records.front());
        first = column ? 1 : 0;
    }
    for (size_t i = first; i < records.size(); ++i) {
        if (column) {
            if (*column < records[i].size()) {
                AddressesOf(records[i][*column], add);
            }
            continue;
        }
        for (const std::string& cell : records[i]) {
            AddressesOf(cell, add);
        }
    }
    return addresses;
}

}  // namespace mercaro
