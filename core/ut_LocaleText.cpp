#include "core/ut_LocaleText.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

class TIconv {
public:
    explicit TIconv(const char* to) : cd_(::iconv_open(to, "UTF-8")) {}
    ~TIconv() {
        if (IsOpen()) {
            ::iconv_close(cd_);
        }
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open reports failure as (iconv_t)-1.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    [[nodiscard]] bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

bool IsUtf8Codeset(std::string_view name) {
    return name.empty() || name == "UTF-8" || name == "utf8" || name == "ANSI_X3.4-1968" ||
           name == "ASCII";
}

}  // namespace

std::string TextToLocaleCharset(std::u16string_view Text) {
    std::string utf8 = TextToUtf8(Text);
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || IsUtf8Codeset(codeset)) {
        return utf8;
    }
    const TIconv convert(codeset);
    if (!convert.IsOpen()) {
        return utf8;
    }
    std::string out;
    char* in = utf8.data();
    size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t rc = ::iconv(convert.Get(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A character the character set lacks: one "?" for its whole UTF-8 sequence.
            out.push_back('?');
            size_t skip = 1;
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) {
                ++skip;
            }
            in += skip;
            inLeft -= skip;
        }
    }
    return out;
}

}  // namespace mercaro
