#include "harvest/ut_SiteList.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::u16string DecodeUtf16(std::string_view Bytes, bool LittleEndian) {
    std::u16string text;
    text.reserve(Bytes.size() / 2);
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(Bytes[i]);
        const auto second = static_cast<unsigned char>(Bytes[i + 1]);
        text.push_back(LittleEndian ? static_cast<char16_t>(first | (second << 8))
                                    : static_cast<char16_t>((first << 8) | second));
    }
    return text;
}

std::u16string_view Trimmed(std::u16string_view Text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
    while (!Text.empty() && blank(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && blank(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

std::vector<std::u16string_view> SplitCells(std::u16string_view Line) {
    std::vector<std::u16string_view> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = Line.find(u'\t', start);
        cells.push_back(Trimmed(Line.substr(start, tab - start)));
        if (tab == std::u16string_view::npos) {
            return cells;
        }
        start = tab + 1;
    }
}

// Captions of the address and the company columns in the tables Mercaro writes (both
// languages) and in lists people make.
constexpr std::array<std::u16string_view, 7> kAddressCaptions = {
    u"网址", u"网站", u"website", u"url", u"http", u"site", u"address"};
constexpr std::array<std::u16string_view, 7> kCompanyCaptions = {
    u"公司名称", u"标题", u"company", u"company name", u"title", u"name", u"customername"};

std::optional<size_t> ColumnOf(const std::vector<std::u16string_view>& Cells,
                               std::span<const std::u16string_view> Captions) {
    for (size_t i = 0; i < Cells.size(); ++i) {
        const std::u16string cell = AsciiLowerCase(Cells[i]);
        if (std::find(Captions.begin(), Captions.end(), cell) != Captions.end()) {
            return i;
        }
    }
    return std::nullopt;
}

struct TColumns {
    size_t Website = 1;
    std::optional<size_t> Company = 0;
};

}  // namespace

std::u16string DecodeSiteListBytes(std::string_view Bytes) {
    if (Bytes.starts_with("\xFF\xFE")) {
        return DecodeUtf16(Bytes.substr(2), true);
    }
    if (Bytes.starts_with("\xFE\xFF")) {
        return DecodeUtf16(Bytes.substr(2), false);
    }
    if (Bytes.starts_with("\xEF\xBB\xBF")) {
        Bytes.remove_prefix(3);
    }
    return Utf8ToText(Bytes);
}

std::string BinarySiteListKind(std::string_view Bytes) {
    if (Bytes.starts_with("PK\x03\x04")) {
        return "a workbook (xlsx or another zip file)";
    }
    if (Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF")) {
        return {};
    }
    constexpr size_t kLooked = 4096;
    if (Bytes.substr(0, kLooked).find('\0') != std::string_view::npos) {
        return "a binary file";
    }
    return {};
}

std::u16string SiteKey(std::u16string_view Address) {
    Address = Trimmed(Address);
    std::u16string scheme = u"http";
    const size_t schemeEnd = Address.find(u"://");
    if (schemeEnd != std::u16string_view::npos) {
        scheme = AsciiLowerCase(Address.substr(0, schemeEnd));
        Address.remove_prefix(schemeEnd + 3);
    }
    const size_t authorityEnd = Address.find_first_of(u"/?#");
    std::u16string authority = AsciiLowerCase(Address.substr(0, authorityEnd));
    std::u16string_view rest = authorityEnd == std::u16string_view::npos
                                   ? std::u16string_view()
                                   : Address.substr(authorityEnd);
    // The port follows the last colon after an IPv6 literal's closing bracket.
    const size_t bracket = authority.rfind(u']');
    const size_t colon = authority.rfind(u':');
    if (colon != std::u16string::npos && (bracket == std::u16string::npos || colon > bracket)) {
        const std::u16string_view port = std::u16string_view(authority).substr(colon + 1);
        if (port.empty() || (scheme == u"http" && port == u"80") ||
            (scheme == u"https" && port == u"443")) {
            authority.resize(colon);
        }
    }
    if (rest.ends_with(u'/') && rest.find_first_of(u"?#") == std::u16string_view::npos) {
        rest.remove_suffix(1);
    }
    return scheme + u"://" + authority + std::u16string(rest);
}

RSiteList ReadSiteList(std::string_view Bytes) {
    const std::u16string text = DecodeSiteListBytes(Bytes);
    RSiteList list;
    std::unordered_map<std::u16string, size_t> seen;
    std::optional<TColumns> columns;
    bool firstLine = true;
    int32_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        std::u16string_view line = std::u16string_view(text).substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.ends_with(u'\r')) {
            line.remove_suffix(1);
        }
        if (Trimmed(line).empty()) {
            continue;
        }
        const std::vector<std::u16string_view> cells = SplitCells(line);
        if (firstLine) {
            firstLine = false;
            if (const std::optional<size_t> website = ColumnOf(cells, kAddressCaptions)) {
                columns = TColumns{*website, ColumnOf(cells, kCompanyCaptions)};
                list.HeaderFound = true;
                continue;
            }
        }
        RSiteEntry entry;
        entry.Line = lineNumber;
        if (columns) {
            if (columns->Website >= cells.size()) {
                continue;
            }
            entry.Website = cells[columns->Website];
            if (columns->Company && *columns->Company < cells.size()) {
                entry.Company = cells[*columns->Company];
            }
        } else if (cells.size() == 1) {
            entry.Website = cells[0];
        } else {
            // "company<TAB>address", and whatever follows is not part of the address.
            entry.Company = cells[0];
            entry.Website = cells[1];
        }
        if (entry.Website.empty()) {
            // A company without a site stays a row, which the harvest reports as failed.
            if (!entry.Company.empty()) {
                list.Sites.push_back(std::move(entry));
            }
            continue;
        }
        const auto [at, added] = seen.try_emplace(SiteKey(entry.Website), list.Sites.size());
        if (!added) {
            ++list.Merged;
            RSiteEntry& first = list.Sites[at->second];
            if (first.Company.empty()) {
                first.Company = std::move(entry.Company);
            }
            continue;
        }
        list.Sites.push_back(std::move(entry));
    }
    return list;
}

}  // namespace mercaro
