#include "catalogue/ut_PasswordInput.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace mercaro {

namespace {

// Echo off on a terminal for as long as this object lives.
class TEchoOff {
public:
    explicit TEchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) {
            return;
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff() {
        if (active_) {
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// One line from fd, byte by byte so that nothing after it is consumed.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line += c;
    }
    if (!any) {
        WipeText(line);
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> PromptAndRead(int fd, int promptFd, std::string_view prompt) {
    WriteAll(promptFd, prompt);
    const TEchoOff quiet(fd);
    return ReadLine(fd);
}

}  // namespace

std::optional<std::string> PasswordFromEnvironment() {
    const char* value = std::getenv(kPasswordVariable);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> ReadPasswordFromTerminal(std::string_view Prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> password = PromptAndRead(fd, fd, Prompt);
    ::close(fd);
    return password;
}

std::optional<std::string> ReadPasswordFromStdin(std::string_view Prompt) {
    if (::isatty(STDIN_FILENO) == 1) {
        return PromptAndRead(STDIN_FILENO, STDERR_FILENO, Prompt);
    }
    return ReadLine(STDIN_FILENO);
}

std::string ReadAccountPassword(std::string_view Account) {
    if (std::optional<std::string> password = PasswordFromEnvironment()) {
        return std::move(*password);
    }
    const std::string prompt = "Password for " + std::string(Account) + ": ";
    if (std::optional<std::string> password = ReadPasswordFromTerminal(prompt)) {
        return std::move(*password);
    }
    throw std::runtime_error(std::string("no password: set ") + kPasswordVariable +
                             " or run in a terminal");
}

void WipeText(std::string& Text) {
    if (!Text.empty()) {
        sodium_memzero(Text.data(), Text.size());
    }
    Text.clear();
}

void WipeText(std::u16string& Text) {
    if (!Text.empty()) {
        sodium_memzero(Text.data(), Text.size() * sizeof(char16_t));
    }
    Text.clear();
}

}  // namespace mercaro
