// Text in the locale's character set: where the system once used its ANSI code page
// (request addresses in a non-UTF-8 encoding, the plain address list export).
#pragma once

#include <string>
#include <string_view>

namespace mercaro {

// UTF-8 also for the C and POSIX locales; characters the character set lacks become "?".
std::string TextToLocaleCharset(std::u16string_view Text);

}  // namespace mercaro
