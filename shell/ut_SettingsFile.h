// Updating a value in one of the program's ini files (they are read with TIniFile). Section
// and key names match without regard to ASCII letter case, as when they are read; the files
// are UTF-8.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace mercaro {

// Sets Key in Section, adding the section or key where missing and keeping every other line
// as it stands. The file is replaced in one step. False when it cannot be written.
bool WriteIniString(const std::filesystem::path& FileName, std::u16string_view Section,
                    std::u16string_view Key, std::u16string_view Value);

// One key of a section and its new value.
struct RIniValue {
    std::u16string Key;
    std::u16string Value;

    bool operator==(const RIniValue&) const = default;
};

// The text of an ini file (Bytes, UTF-8) with every value of Values set in Section, the
// section added where missing, every other line kept as it stands. A blank value removes its
// key instead of writing it empty, so that a cleared setting leaves nothing behind.
std::string WithIniValues(std::string_view Bytes, std::u16string_view Section,
                          std::span<const RIniValue> Values);

}  // namespace mercaro
