// The charset table: a charset name as written in HTML and HTTP mapped to a Windows code
// page number, and the decoder from a code page's bytes to text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mercaro {

struct RHtmlCodePage {
    int32_t CodePage = 0;
    std::u16string CharSet;
    std::u16string ShowName;
};

class TsHtmlCodePage {
public:
    static constexpr size_t kRowCount = 140;
    static constexpr int32_t kUtf8 = 65001;

    // Fills the table; runs once, later calls do nothing. Safe to call from any thread.
    static void InitHtmlCodePageList();
    // The code page of a charset name (ASCII case-blind, exact, last row wins); 65001
    // when the name is not in the table.
    static int32_t GetCodePageByCharSet(std::u16string_view mCharSet);
    // The table in its order (positions 1..140 are indexes 0..139).
    static const std::array<RHtmlCodePage, kRowCount>& Rows();
};

// True when this machine can decode the code page itself (not through the fallback).
bool HasCodePageDecoder(int32_t codePage);

// Decodes bytes of a code page into text; invalid or incomplete sequences become U+FFFD.
// A code page this machine has no converter for is decoded as UTF-8, the table's own
// default. A byte-order mark is kept: callers that skip it use SkipByteOrderMark first.
std::u16string DecodeCodePage(int32_t codePage, std::string_view bytes);

// The bytes without a leading byte-order mark of the code page's own encoding
// (UTF-8, UTF-16 LE/BE, UTF-32 LE/BE, GB18030).
std::string_view SkipByteOrderMark(int32_t codePage, std::string_view bytes);

}  // namespace mercaro
