#include "core/ut_EmailScan.h"

#include <cstring>

namespace mercaro::email_scan {

size_t FindAt(std::u16string_view text, size_t from) {
    // memchr is vectorised; a byte 0x40 is "@" only as the low byte of a unit whose high
    // byte is 0 (the text is in the machine's little-endian order).
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const size_t bytes = text.size() * 2;
    for (size_t offset = from * 2; offset < bytes;) {
        const void* hit = std::memchr(base + offset, 0x40, bytes - offset);
        if (hit == nullptr) {
            return std::u16string_view::npos;
        }
        const auto found = static_cast<size_t>(static_cast<const unsigned char*>(hit) - base);
        if (found % 2 == 0 && text[found / 2] == u'@') {
            return found / 2;
        }
        offset = found + 1;
    }
    return std::u16string_view::npos;
}

size_t MatchEnd(std::u16string_view text, size_t at) {
    const size_t n = text.size();
    size_t i = at + 1;
    while (i < n && IsLabelChar(text[i])) {
        ++i;
    }
    if (i == at + 1) {
        return 0;
    }
    size_t end = 0;
    // Each ".word" group is taken whole; at least one is needed.
    while (i + 1 < n && text[i] == u'.' && IsWordChar(text[i + 1])) {
        i += 2;
        while (i < n && IsWordChar(text[i])) {
            ++i;
        }
        end = i;
    }
    return end;
}

}  // namespace mercaro::email_scan
