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

// Writes to standard output and flushes. On a terminal the text is shown as
// TerminalSafeText gives it, so that a page's text can neither colour nor retitle nor turn
// around what the user reads; to a file or a pipe it goes byte for byte, the format it is.
// Throws ECommandError when that fails.
void WriteOutput(std::string_view text);

// Writes Line and a line feed to standard error, as TerminalSafeText gives it wherever
// standard error goes: messages carry names and reasons from the web and from a team's
// queue, are read on terminals later too, and are no format. Flushes.
void WriteMessageLine(std::string_view Line);

// Writes each warning as a line "mercaro: warning: ..." to standard error.
void WriteWarnings(const std::vector<std::string>& warnings);

}  // namespace mercaro::app
