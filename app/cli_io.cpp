#include "app/cli_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "app/commands.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"

namespace mercaro::app {

std::string ReadInput(const std::string& path) {
    if (path == "-") {
        if (::isatty(STDIN_FILENO) == 1) {
            // Otherwise a command started without input looks as if it hung.
            std::fputs(
                "mercaro: reading from the terminal; end the input with Ctrl-D, or give "
                "a file\n",
                stderr);
        }
        std::ostringstream text;
        text << std::cin.rdbuf();
        if (std::cin.bad()) {
            throw ECommandError("cannot read standard input");
        }
        return std::move(text).str();
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw ECommandError("cannot read '" + path + "': it is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ECommandError("cannot read '" + path + "': " + std::strerror(errno));
    }
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        throw ECommandError("cannot read '" + path + "': " + std::strerror(errno));
    }
    return text;
}

std::string EscapeTsvField(std::u16string_view field) {
    std::u16string escaped;
    escaped.reserve(field.size());
    for (const char16_t c : field) {
        switch (c) {
            case u'\\':
                escaped += u"\\\\";
                break;
            case u'\t':
                escaped += u"\\t";
                break;
            case u'\r':
                escaped += u"\\r";
                break;
            case u'\n':
                escaped += u"\\n";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return TextToUtf8(escaped);
}

std::string TsvLine(const std::vector<std::u16string_view>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line.push_back('\t');
        }
        line += EscapeTsvField(fields[i]);
    }
    line.push_back('\n');
    return line;
}

void WriteOutput(std::string_view text) {
    if (::isatty(STDOUT_FILENO) == 1) {
        const std::string shown = TerminalSafeText(text);
        std::cout.write(shown.data(), static_cast<std::streamsize>(shown.size()));
    } else {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::cout.flush();
    if (!std::cout) {
        throw ECommandError("cannot write to standard output");
    }
}

void WriteMessageLine(std::string_view Line) {
    const std::string shown = TerminalSafeText(Line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

void WriteWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        WriteMessageLine("mercaro: warning: " + warning);
    }
}

}  // namespace mercaro::app
