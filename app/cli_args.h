// The command line's option parser, shared by every mercaro command: "--name VALUE" (or
// "--name=VALUE") options, "--name" flags and positional arguments, with "--" ending the
// options and "-" passed through as a positional (standard input by convention).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mercaro::app {

// Bad arguments: the caller prints the message with the command's usage and exits with 2.
class ECliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one command accepts. Names are given without the leading "--".
struct TCliSyntax {
    std::vector<std::string> Options{};
    std::vector<std::string> Flags{};
    size_t MaxPositionals = 0;
    // Single-letter spellings of options: {"o", "output"} reads "-o FILE" as "--output FILE".
    std::vector<std::pair<std::string, std::string>> ShortNames{};
};

class TCliArgs {
public:
    // Throws ECliError for an unknown option, an option without its value, an option given
    // twice or more positionals than allowed. "--help" and "-h" are always accepted.
    TCliArgs(std::span<const std::string> args, const TCliSyntax& syntax);

    [[nodiscard]] bool HelpWanted() const { return help_; }
    [[nodiscard]] bool Flag(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> Value(std::string_view name) const;
    // Throws ECliError when the option is absent.
    [[nodiscard]] std::string Required(std::string_view name) const;
    // Throws ECliError when the value is not a whole number in 32-bit range.
    [[nodiscard]] int32_t Int(std::string_view name, int32_t fallback) const;
    // As Int, and a usage error outside Low..High.
    [[nodiscard]] int32_t Int(std::string_view name, int32_t fallback, int32_t low,
                              int32_t high) const;
    [[nodiscard]] const std::vector<std::string>& Positionals() const { return positionals_; }

private:
    std::map<std::string, std::string, std::less<>> values_;
    std::vector<std::string> flags_;
    std::vector<std::string> positionals_;
    bool help_ = false;
};

}  // namespace mercaro::app
