// Plain text from an HTML fragment of a result page, as the reference plug-in decodes
// titles, addresses and descriptions. Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace mercaro::sengine_al {

// Block ends and line breaks become CR LF, every other tag goes, a fixed set of entities
// becomes its character (letter case ignored). The result is not trimmed.
std::u16string HtmlToText(std::u16string_view fragment);

}  // namespace mercaro::sengine_al
