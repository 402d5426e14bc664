#include "core/ut_Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace mercaro {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u16string Utf8ToText(std::string_view utf8) {
    // Every byte gives at most one unit (a 4-byte sequence gives 2), so the output fits in
    // as many units as there are bytes; pages are mostly ASCII, taken 8 bytes at a time.
    std::u16string out(utf8.size(), u'\0');
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            for (size_t k = 0; k < 8; ++k) {
                o[k] = p[i + k];
            }
            o += 8;
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            *o++ = kReplacement;
            ++i;
            continue;
        }
        size_t taken = 1;
        for (; taken < len && i + taken < n; ++taken) {
            const unsigned char c = p[i + taken];
            if ((c & 0xC0) != 0x80) {
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            // Reject overlong and surrogate forms as soon as the second byte shows them.
            if (taken == 1) {
                const char32_t partial = cp << (6 * (len - 2));
                if ((len == 3 && (partial < 0x800 || (partial >= 0xD800 && partial <= 0xDFFF))) ||
                    (len == 4 && (partial < 0x10000 || partial > 0x10FFFF))) {
                    break;
                }
            }
        }
        if (taken == len && cp >= min) {
            if (cp < 0x10000) {
                *o++ = static_cast<char16_t>(cp);
            } else {
                cp -= 0x10000;
                *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            }
            i += len;
        } else {
            *o++ = kReplacement;
            i += std::max(taken, size_t{1});
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string TextToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::u16string AsciiLowerCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::u16string AsciiUpperCase(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = AsciiUpper(c);
    }
    return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string_view TrimAscii(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::u16string_view TrimText(std::u16string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] <= u' ') {
        ++b;
    }
    while (e > b && text[e - 1] <= u' ') {
        --e;
    }
    return text.substr(b, e - b);
}

std::u16string IntToText(long long value) {
    const std::string s = std::to_string(value);
    return {s.begin(), s.end()};
}

}  // namespace mercaro
