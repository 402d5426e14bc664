// Where a command-line tool gets an account's password: the environment variable
// MERCARO_PASSWORD (for scripts), the terminal with echo off, or (for the server's account
// tool) the first line of standard input. The password is never echoed or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mercaro {

inline constexpr char kPasswordVariable[] = "MERCARO_PASSWORD";

// The value of MERCARO_PASSWORD, when it is set.
std::optional<std::string> PasswordFromEnvironment();

// Shows Prompt on the controlling terminal and reads one line with echo off; nothing when
// the process has no terminal.
std::optional<std::string> ReadPasswordFromTerminal(std::string_view Prompt);

// The first line of standard input without its line end; with a terminal on standard input
// the line is read with echo off after Prompt. Nothing at end of input.
std::optional<std::string> ReadPasswordFromStdin(std::string_view Prompt);

// An account's password for a command: MERCARO_PASSWORD when set, else read from the
// terminal without echo. Throws std::runtime_error when neither is there.
std::string ReadAccountPassword(std::string_view Account);

// Overwrites the text's bytes before it goes.
void WipeText(std::string& Text);
void WipeText(std::u16string& Text);

}  // namespace mercaro
