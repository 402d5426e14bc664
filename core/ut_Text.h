// Text is UTF-16 throughout (std::u16string); these are the conversions at the edges
// (files, command line, libraries that speak UTF-8) and the ASCII-only case folding
// that every case-blind test of the system uses.
#pragma once

#include <string>
#include <string_view>

namespace mercaro {

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
std::u16string Utf8ToText(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string TextToUtf8(std::u16string_view text);

constexpr char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}
constexpr char16_t AsciiUpper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? c - 32 : c;
}
std::u16string AsciiLowerCase(std::u16string_view text);
// The 8-bit text (a host name, a protocol word) with A-Z lowered, other bytes as they are.
std::string AsciiLowerCase(std::string_view text);
std::u16string AsciiUpperCase(std::u16string_view text);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);

// Trims characters up to U+0020 (blanks and controls) at both ends.
std::u16string_view TrimText(std::u16string_view text);
// Trims the bytes of Blanks at both ends of an 8-bit text (a settings value, a protocol line).
std::string_view TrimAscii(std::string_view text, std::string_view blanks = " \t\r\n");
std::u16string IntToText(long long value);

}  // namespace mercaro

#include <vector>

namespace mercaro {
// The string list of the helpers and the plug-in host: items in order, duplicates allowed.
using TStringList = std::vector<std::u16string>;
}  // namespace mercaro
