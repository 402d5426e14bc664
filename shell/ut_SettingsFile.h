// Updating a value in one of the program's ini files (they are read with TIniFile). Section
// and key names match without regard to ASCII letter case, as when they are read; the files
// are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mercaro {

// Sets Key in Section, adding the section or key where missing and keeping every other line
// as it stands. The file is replaced in one step. False when it cannot be written.
bool WriteIniString(const std::filesystem::path& FileName, std::u16string_view Section,
                    std::u16string_view Key, std::u16string_view Value);

}  // namespace mercaro
