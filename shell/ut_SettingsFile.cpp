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

std::vector<std::string> ReadLines(const std::filesystem::path& FileName) {
    std::ifstream file(FileName, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

bool WriteIniString(const std::filesystem::path& FileName, std::u16string_view Section,
                    std::u16string_view Key, std::u16string_view Value) {
    std::vector<std::string> lines = ReadLines(FileName);
    const std::string entry = TextToUtf8(Key) + "=" + TextToUtf8(Value);

    std::optional<size_t> sectionStart;
    size_t sectionEnd = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name) {
            continue;
        }
        if (sectionStart) {
            sectionEnd = i;
            break;
        }
        if (SameTextAscii(Utf8ToText(*name), Section)) {
            sectionStart = i;
        }
    }

    if (!sectionStart) {
        if (!lines.empty() && !TrimAscii(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back("[" + TextToUtf8(Section) + "]");
        lines.push_back(entry);
    } else {
        bool replaced = false;
        size_t lastFilled = *sectionStart;
        for (size_t i = *sectionStart + 1; i < sectionEnd; ++i) {
            if (IsKeyLine(lines[i], Key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!TrimAscii(lines[i]).empty()) {
                lastFilled = i;
            }
        }
        if (!replaced) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), entry);
        }
    }

    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    try {
        WriteFileReplacing(FileName, bytes);
        return true;
    } catch (const EExportError&) {
        return false;
    }
}

}  // namespace mercaro
