// Windows-style ini files ("Trawlix.ini", the catalogue server's configuration), read with
// inih under the reading rules of the Windows ini API: section and key names match without
// regard to ASCII letter case, and the first occurrence of a key is the one that counts.
//
// inih's limits stay visible: a line longer than kIniMaxLine characters is ignored as a
// whole (rather than cut short into a wrong value), " ;" starts a comment, and an indented
// line continues the value of the key before it (Values() returns each piece).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

inline constexpr size_t kIniMaxLine = 198;
inline constexpr size_t kIniMaxFileBytes = 1 << 20;

class TIniFile {
public:
    // The parsed file, or nothing when it does not exist, is not a regular file, cannot be
    // read or is larger than kIniMaxFileBytes.
    static std::optional<TIniFile> Load(const std::filesystem::path& FileName);
    static TIniFile Parse(std::string_view Text);

    // The value of the first occurrence of the key in the section (the first section of that
    // name that has it), as UTF-8 with blanks trimmed at both ends.
    [[nodiscard]] std::optional<std::string> Value(std::string_view Section,
                                                   std::string_view Key) const;
    [[nodiscard]] std::string ReadString(std::string_view Section, std::string_view Key,
                                         std::string_view Default) const;
    // Every value given for the key in the section, in file order.
    [[nodiscard]] std::vector<std::string> Values(std::string_view Section,
                                                  std::string_view Key) const;

private:
    struct TEntry {
        std::string Section;
        std::string Key;
        std::string Value;
    };
    friend int IniHandler(void*, const char*, const char*, const char*);
    std::vector<TEntry> entries_;
};

}  // namespace mercaro
