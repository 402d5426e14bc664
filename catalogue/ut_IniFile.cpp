#include "catalogue/ut_IniFile.h"

#include <ini.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mercaro {

namespace {

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Feeds inih one line at a time from memory. A line that does not fit inih's buffer is
// handed over as an empty line: inih would otherwise cut it and read the rest as a line of
// its own, turning a long value silently into a shorter, wrong one.
struct TLineSource {
    std::string_view Text;
    size_t Pos = 0;
};

char* ReadLine(char* buffer, int size, void* stream) {
    auto* source = static_cast<TLineSource*>(stream);
    if (source->Pos >= source->Text.size() || size < 2) {
        return nullptr;
    }
    const std::string_view rest = source->Text.substr(source->Pos);
    const size_t newline = rest.find('\n');
    const size_t lineLength = newline == std::string_view::npos ? rest.size() : newline + 1;
    source->Pos += lineLength;
    std::string_view line = rest.substr(0, lineLength);
    if (line.size() > static_cast<size_t>(size - 1) || line.size() > kIniMaxLine + 1) {
        line = "\n";
    }
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    return buffer;
}

}  // namespace

int IniHandler(void* user, const char* section, const char* name, const char* value) {
    auto* file = static_cast<TIniFile*>(user);
    file->entries_.push_back({section, name, value});
    return 1;
}

TIniFile TIniFile::Parse(std::string_view Text) {
    TIniFile file;
    // A NUL inside would end inih's line early; such a file is not text.
    Text = Text.substr(0, Text.find('\0'));
    TLineSource source{Text};
    // Lines with errors are skipped and the rest is read, as the Windows API does.
    ini_parse_stream(&ReadLine, &source, &IniHandler, &file);
    return file;
}

std::optional<TIniFile> TIniFile::Load(const std::filesystem::path& FileName) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(FileName, error)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(FileName, error);
    if (error || size > kIniMaxFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(FileName, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        return std::nullopt;
    }
    return Parse(text);
}

std::optional<std::string> TIniFile::Value(std::string_view Section, std::string_view Key) const {
    for (const TEntry& entry : entries_) {
        if (SameAsciiNoCase(entry.Section, Section) && SameAsciiNoCase(entry.Key, Key)) {
            return entry.Value;
        }
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Key,
                                 std::string_view Default) const {
    return Value(Section, Key).value_or(std::string(Default));
}

std::vector<std::string> TIniFile::Values(std::string_view Section, std::string_view Key) const {
    std::vector<std::string> values;
    for (const TEntry& entry : entries_) {
        if (SameAsciiNoCase(entry.Section, Section) && SameAsciiNoCase(entry.Key, Key)) {
            values.push_back(entry.Value);
        }
    }
    return values;
}

}  // namespace mercaro
