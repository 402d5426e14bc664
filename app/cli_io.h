// Input and output helpers of the mercaro commands: whole-file input from a path or
// standard input, and tab-separated output lines in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mercaro::app {

// The whole file, or standard input for "-", as raw bytes; reading from a terminal first
// says so on standard error. Throws ECommandError with the reason in words.
std::string ReadInput(const std::string& path);

// The field with "\" "\t" "\r" "\n" written as \\ \t \r \n, so a line holds one record.
std::string EscapeTsvField(std::u16string_view field);

// The escaped fields joined by tabs, ending with a line feed.
std::string TsvLine(const std::vector<std::u16string_view>& fields);

// Writes to standard output and flushes. Throws ECommandError when that fails.
void WriteOutput(std::string_view text);

// Writes each warning as a line "mercaro: warning: ..." to standard error.
void WriteWarnings(const std::vector<std::string>& warnings);

}  // namespace mercaro::app
