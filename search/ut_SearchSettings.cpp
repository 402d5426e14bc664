#include "search/ut_SearchSettings.h"

#include <charconv>
#include <string>

#include "core/ut_Text.h"

namespace mercaro {

std::optional<int32_t> RSearchNumber::Accept(int64_t Value) const {
    if (Value < Low || Value > High) {
        return std::nullopt;
    }
    return static_cast<int32_t>(Value);
}

std::optional<int64_t> ParsePageMaxSize(std::u16string_view Text) {
    const std::string text = TextToUtf8(TrimText(Text));
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
        return std::nullopt;
    }
    return value;
}

}  // namespace mercaro
