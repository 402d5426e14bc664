#include "shell/ut_SettingsFile.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/ut_ExportText.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::string_view TrimAscii(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
        text.remove_suffix(1);
    }
    return text;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = TrimAscii(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimAscii(line.substr(1, close - 1));
}

bool IsKeyLine(std::string_view line, std::u16string_view key) {
    line = TrimAscii(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return false;
    }
    const size_t sep = line.find_first_of("=:");
    return sep != std::string_view::npos &&
           SameTextAscii(Utf8ToText(TrimAscii(line.substr(0, sep))), key);
}

std::vector<std::string> SplitLines(std::string_view Bytes) {
    std::vector<std::string> lines;
    while (!Bytes.empty()) {
        const size_t end = Bytes.find('\n');
        std::string_view line = Bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        Bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::filesystem::path& FileName) {
    std::ifstream file(FileName, std::ios::binary);
    return SplitLines(std::string(std::istreambuf_iterator<char>(file), {}));
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

// Where Section's lines are: its header line and the line after its last one; nothing when
// the file has no such section.
std::optional<std::pair<size_t, size_t>> FindSection(const std::vector<std::string>& lines,
                                                     std::u16string_view Section) {
    std::optional<size_t> sectionStart;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name) {
            continue;
        }
        if (sectionStart) {
            return std::pair{*sectionStart, i};
        }
        if (SameTextAscii(Utf8ToText(*name), Section)) {
            sectionStart = i;
        }
    }
    if (sectionStart) {
        return std::pair{*sectionStart, lines.size()};
    }
    return std::nullopt;
}

// Sets (or, with Remove, deletes) Key in Section of lines.
void SetIniLine(std::vector<std::string>& lines, std::u16string_view Section,
                std::u16string_view Key, std::u16string_view Value, bool Remove) {
    const std::string entry = TextToUtf8(Key) + "=" + TextToUtf8(Value);
    const auto section = FindSection(lines, Section);
    if (!section) {
        if (Remove) {
            return;
        }
        if (!lines.empty() && !TrimAscii(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back("[" + TextToUtf8(Section) + "]");
        lines.push_back(entry);
        return;
    }
    const auto [sectionStart, sectionEnd] = *section;
    size_t lastFilled = sectionStart;
    for (size_t i = sectionStart + 1; i < sectionEnd; ++i) {
        if (IsKeyLine(lines[i], Key)) {
            if (Remove) {
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                lines[i] = entry;
            }
            return;
        }
        if (!TrimAscii(lines[i]).empty()) {
            lastFilled = i;
        }
    }
    if (!Remove) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), entry);
    }
}

}  // namespace

bool WriteIniString(const std::filesystem::path& FileName, std::u16string_view Section,
                    std::u16string_view Key, std::u16string_view Value) {
    std::vector<std::string> lines = ReadLines(FileName);
    SetIniLine(lines, Section, Key, Value, false);
    try {
        WriteFileReplacing(FileName, JoinLines(lines));
        return true;
    } catch (const EExportError&) {
        return false;
    }
}

std::string WithIniValues(std::string_view Bytes, std::u16string_view Section,
                          std::span<const RIniValue> Values) {
    std::vector<std::string> lines = SplitLines(Bytes);
    for (const RIniValue& value : Values) {
        SetIniLine(lines, Section, value.Key, value.Value, TrimText(value.Value).empty());
    }
    return JoinLines(lines);
}

}  // namespace mercaro
