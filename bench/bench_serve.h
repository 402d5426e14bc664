// What the bench's loopback servers share: serving until their script lets go, and the body
// text of a company page.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace mercaro::bench {

// Returns once standard input ends (the script closed its end of the pipe) or MaxSeconds
// passed, whichever comes first, so that a server a script forgot never outlives it by long.
inline void ServeUntilInputEnds(int MaxSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(MaxSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        char buffer[256];
        if (left.count() <= 0 || ::poll(&input, 1, static_cast<int>(left.count())) == 0 ||
            ::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
            return;
        }
    }
}

// Body text that makes a page about the size of a small company page.
inline const std::string& CompanyPageFiller() {
    static const std::string text = [] {
        std::string filler;
        for (int i = 0; i < 60; ++i) {
            filler +=
                "<p>We manufacture quality products for customers in many countries, "
                "with certified processes and fast delivery.</p>\n";
        }
        return filler;
    }();
    return text;
}

}  // namespace mercaro::bench
