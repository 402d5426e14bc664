// The harvest's input from users' files (plain lists, the search's TSV and CSV tables, the
// desktop's UTF-16 exports): every site read is one of the input's tab-separated fields, on
// the line it names, blanks trimmed; no two sites are one site; lines in input order; and a
// line gives at most one site.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "harvest/ut_SiteList.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

// The input's lines as the reader counts them: cut at LF, a CR before it dropped.
std::vector<std::u16string_view> Lines(std::u16string_view Text) {
    std::vector<std::u16string_view> lines;
    while (!Text.empty()) {
        const size_t end = Text.find(u'\n');
        std::u16string_view line = Text.substr(0, end);
        if (line.ends_with(u'\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        Text.remove_prefix(end == std::u16string_view::npos ? Text.size() : end + 1);
    }
    return lines;
}

// Whether Field stands between tabs (or the line's ends) in Line, with only blanks around it.
bool IsFieldOf(std::u16string_view Field, std::u16string_view Line) {
    for (size_t at = Line.find(Field); at != std::u16string_view::npos;
         at = Line.find(Field, at + 1)) {
        size_t before = at;
        while (before > 0 && IsBlank(Line[before - 1]) && Line[before - 1] != u'\t') {
            --before;
        }
        size_t after = at + Field.size();
        while (after < Line.size() && IsBlank(Line[after]) && Line[after] != u'\t') {
            ++after;
        }
        if ((before == 0 || Line[before - 1] == u'\t') &&
            (after == Line.size() || Line[after] == u'\t')) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const std::string_view bytes = fuzz::Bytes(Data, Size);
    const RSiteList list = ReadSiteList(bytes);
    const std::u16string text = DecodeSiteListBytes(bytes);
    const std::vector<std::u16string_view> lines = Lines(text);
    std::unordered_set<std::u16string> keys;
    int32_t lastLine = 0;
    for (const RSiteEntry& entry : list.Sites) {
        fuzz::Require(entry.Line > lastLine, "one site a line, lines in input order");
        lastLine = entry.Line;
        fuzz::Require(entry.Line >= 1 && static_cast<size_t>(entry.Line) <= lines.size(),
                      "a site names a line of the input");
        fuzz::Require(!entry.Website.empty() || !entry.Company.empty(), "no empty row");
        if (entry.Website.empty()) {
            continue;
        }
        const std::u16string_view line = lines[static_cast<size_t>(entry.Line) - 1];
        fuzz::Require(IsFieldOf(entry.Website, line), "a site is a field of its line");
        fuzz::Require(!IsBlank(entry.Website.front()) && !IsBlank(entry.Website.back()),
                      "a site is trimmed");
        fuzz::Require(keys.insert(SiteKey(entry.Website)).second, "each site once");
    }
    fuzz::Require(list.Sites.size() + list.Merged <= lines.size(), "a line gives one row at most");
    return 0;
}
