// "Trawlix.ini" and the catalogue server's configuration, read as the Windows ini API reads
// them: for every section and key the input names, the value is the first of the key's
// values, the same under any ASCII letter case of the names, trimmed, on one line, and no
// longer than the line it came from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string SwapCase(std::string_view Text) {
    std::string out(Text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && IsBlank(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::string_view input = fuzz::Bytes(Data, Size);
    const TIniFile ini = TIniFile::Parse(input);
    // The names as the input writes them: "[section]" lines and the "key" of "key=value".
    std::string section;
    size_t asked = 0;
    while (!input.empty() && asked < 64) {
        const std::string_view line = Trim(fuzz::TakeLine(input));
        if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
            section = std::string(Trim(line.substr(1, line.find(']') - 1)));
            continue;
        }
        const size_t equals = line.find_first_of("=:");
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string key(Trim(line.substr(0, equals)));
        ++asked;
        const std::optional<std::string> value = ini.Value(section, key);
        const std::vector<std::string> values = ini.Values(section, key);
        fuzz::Require(value.has_value() == !values.empty(), "a value is there when values are");
        if (!value) {
            continue;
        }
        fuzz::Require(*value == Trim(values.front()), "the first value counts");
        fuzz::Require(ini.Value(SwapCase(section), SwapCase(key)) == value,
                      "names match in any letter case");
        fuzz::Require(ini.ReadString(section, key, "-") == *value, "ReadString reads the value");
        fuzz::Require(Trim(*value) == *value, "a value is trimmed");
        fuzz::Require(value->find('\n') == std::string::npos, "a value is one line");
        fuzz::Require(value->size() <= kIniMaxLine, "a value fits in a line read");
    }
    return 0;
}
