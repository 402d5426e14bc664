// What every fuzz target needs besides its entry point: the input as text and in lines, and
// a property check that libFuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace mercaro::fuzz {

inline std::string_view Bytes(const uint8_t* Data, size_t Size) {
    return {reinterpret_cast<const char*>(Data), Size};
}

// The input up to its first line break, which is taken off Input with the line.
inline std::string_view TakeLine(std::string_view& Input) {
    const size_t end = Input.find('\n');
    const std::string_view line = Input.substr(0, end);
    Input.remove_prefix(end == std::string_view::npos ? Input.size() : end + 1);
    return line;
}

// A broken property is a finding like a crash: the trap makes libFuzzer keep the input.
inline void Require(bool Holds, const char* Property) {
    if (!Holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", Property);
        __builtin_trap();
    }
}

// The value of a capital hex digit of a percent escape, or -1.
inline int HexDigit(char16_t Ch) {
    if (Ch >= u'0' && Ch <= u'9') {
        return Ch - u'0';
    }
    if (Ch >= u'A' && Ch <= u'F') {
        return Ch - u'A' + 10;
    }
    return -1;
}

}  // namespace mercaro::fuzz
