#include "core/ut_UrlHelper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/ut_Resolve.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

// ---- URL parsing -------------------------------------------------------------------------

struct THostSpan {
    std::u16string Url;  // the address as parsed, "http://" put in front where it had none
    size_t Pos = 0;
    size_t Length = 0;
};

// Locates the host the way an HTTP URI parser does: after the first "://", up to the end of
// the authority ("/", "?" or "#"), without user information and port.
THostSpan FindHost(std::u16string_view Url) {
    THostSpan span;
    const std::u16string upper = AsciiUpperCase(Url);
    const bool hasScheme = upper.find(u"HTTP://") != std::u16string::npos ||
                           upper.find(u"HTTPS://") != std::u16string::npos;
    span.Url = hasScheme ? std::u16string(Url) : u"http://" + std::u16string(Url);

    const std::u16string_view url = span.Url;
    const size_t schemeEnd = url.find(u"://");
    if (schemeEnd == std::u16string_view::npos) {
        return span;
    }
    const size_t authorityPos = schemeEnd + 3;
    size_t authorityEnd = url.find_first_of(u"/?#", authorityPos);
    if (authorityEnd == std::u16string_view::npos) {
        authorityEnd = url.size();
    }
    const std::u16string_view authority = url.substr(authorityPos, authorityEnd - authorityPos);

    const size_t userEnd = authority.rfind(u'@');
    const size_t hostPos = userEnd == std::u16string_view::npos ? 0 : userEnd + 1;
    const std::u16string_view hostAndPort = authority.substr(hostPos);
    size_t hostLength = 0;
    if (!hostAndPort.empty() && hostAndPort.front() == u'[') {
        const size_t close = hostAndPort.find(u']');
        hostLength = close == std::u16string_view::npos ? hostAndPort.size() : close + 1;
    } else {
        hostLength = std::min(hostAndPort.find(u':'), hostAndPort.size());
    }
    span.Pos = authorityPos + hostPos;
    span.Length = hostLength;
    return span;
}

// ---- percent-encoding --------------------------------------------------------------------

constexpr bool IsCopiedAsIs(char32_t c) {
    if (c < 0x21 || c > 0x7F) {
        return false;
    }
    switch (c) {
        case u'*':
        case u'#':
        case u'%':
        case u'<':
        case u'>':
        case u' ':
        case u'[':
        case u']':
            return false;
        default:
            return true;
    }
}

void AppendEscape(std::u16string& out, unsigned char byte) {
    constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

void AppendUtf8Escapes(std::u16string& out, char32_t cp) {
    std::array<unsigned char, 4> bytes{};
    size_t n = 0;
    if (cp < 0x80) {
        bytes[n++] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        bytes[n++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        bytes[n++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        bytes[n++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    for (size_t i = 0; i < n; ++i) {
        AppendEscape(out, bytes[i]);
    }
}

// What may stand raw on a request line: visible ASCII; "%" too, as the start of an escape.
constexpr bool IsPrintableAscii(char32_t c) {
    return c >= 0x21 && c <= 0x7E;
}

// Copies what Keep accepts and writes every other code point as its UTF-8 escapes.
std::u16string EncodeCodePoints(std::u16string_view Text, bool (*Keep)(char32_t)) {
    std::u16string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t unit = Text[i];
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= Text.size() || Text[i + 1] < 0xDC00 || Text[i + 1] > 0xDFFF) {
                throw EUrlEncodeError("unpaired high surrogate in URL");
            }
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(Text[i + 1]) - 0xDC00);
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            throw EUrlEncodeError("unpaired low surrogate in URL");
        }
        if (Keep(cp)) {
            out += static_cast<char16_t>(cp);
        } else {
            AppendUtf8Escapes(out, cp);
        }
    }
    return out;
}

}  // namespace

std::u16string GetUrlHost(std::u16string_view Url) {
    const THostSpan span = FindHost(Url);
    return span.Url.substr(span.Pos, span.Length);
}

namespace {

constexpr bool IsAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Dot-separated labels of letters, digits, "-" and "_" (non-ASCII letters too, for names
// not yet in their ASCII form), or an IPv6 literal in brackets. IPv4 literals are labels of
// digits.
bool IsHostName(std::u16string_view Host) {
    if (Host.size() > 2 && Host.front() == u'[' && Host.back() == u']') {
        return std::all_of(Host.begin() + 1, Host.end() - 1, [](char16_t c) {
            return IsAsciiAlnum(c) || c == u':' || c == u'.' || c == u'%';
        });
    }
    if (Host.ends_with(u'.')) {
        Host.remove_suffix(1);  // the root's dot
    }
    constexpr size_t kMaxName = 253;
    constexpr size_t kMaxLabel = 63;
    if (Host.empty() || Host.size() > kMaxName) {
        return false;
    }
    size_t start = 0;
    while (start <= Host.size()) {
        const size_t dot = std::min(Host.find(u'.', start), Host.size());
        const std::u16string_view label = Host.substr(start, dot - start);
        const bool fits = !label.empty() && label.size() <= kMaxLabel && label.front() != u'-' &&
                          label.back() != u'-' &&
                          std::all_of(label.begin(), label.end(), [](char16_t c) {
                              return IsAsciiAlnum(c) || c == u'-' || c == u'_' || c >= 0x80;
                          });
        if (!fits) {
            return false;
        }
        start = dot + 1;
    }
    return true;
}

// The scheme an address starts with, lower case; empty when it has none. "host:8080" is a
// host and its port, "mailto:..." a scheme, and what precedes a "://" in a query no scheme.
std::u16string SchemeOf(std::u16string_view Url) {
    const size_t end = Url.find(u':');
    if (end == std::u16string_view::npos || end == 0 || !IsAsciiAlnum(Url.front()) ||
        (Url.front() >= u'0' && Url.front() <= u'9')) {
        return {};
    }
    const std::u16string_view scheme = Url.substr(0, end);
    const bool isScheme = std::all_of(scheme.begin(), scheme.end(), [](char16_t c) {
        return IsAsciiAlnum(c) || c == u'+' || c == u'-' || c == u'.';
    });
    const std::u16string_view rest = Url.substr(end + 1);
    const bool port = !rest.starts_with(u"//") &&
                      (rest.empty() || (rest.front() >= u'0' && rest.front() <= u'9'));
    return isScheme && !port ? AsciiLowerCase(scheme) : std::u16string();
}

}  // namespace

std::u16string HttpHost(std::u16string_view Url) {
    const std::u16string scheme = SchemeOf(Url);
    if (!scheme.empty() && scheme != u"http" && scheme != u"https") {
        return {};
    }
    std::u16string host = GetUrlHost(Url);
    return IsHostName(host) ? host : std::u16string();
}

bool IsWwwHost(std::u16string_view Text) {
    return Text.size() >= 3 && Text.find(u'.') != std::u16string_view::npos &&
           AsciiLowerCase(Text.substr(0, 3)) == u"www";
}

bool IsPageUrl(std::u16string_view Url) {
    static constexpr std::u16string_view kEndings[] = {
        u".jpg", u".jpeg", u".gif",  u".bmp", u".ico", u".pdf", u".doc", u".docx",
        u".ppt", u".xls",  u".xlsx", u".rar", u".zip", u".css", u".js"};
    // The host is left out: a company named www.icon-tools.com still has pages.
    THostSpan span = FindHost(Url);
    span.Url.erase(span.Pos, span.Length);
    const std::u16string rest = AsciiLowerCase(span.Url);
    for (const auto ending : kEndings) {
        if (rest.find(ending) != std::u16string::npos) {
            return false;
        }
    }
    return true;
}

std::u16string UrlEncodeUtf8(std::u16string_view Url) {
    return EncodeCodePoints(Url, IsCopiedAsIs);
}

std::u16string UrlEncodeKeepingEscapes(std::u16string_view Url) {
    return EncodeCodePoints(Url, IsPrintableAscii);
}

std::u16string UrlEncodeAnsi(std::string_view AnsiUrl) {
    try {
        std::u16string out;
        out.reserve(AnsiUrl.size());
        for (const char ch : AnsiUrl) {
            const auto byte = static_cast<unsigned char>(ch);
            if (IsCopiedAsIs(byte)) {
                out += static_cast<char16_t>(byte);
            } else {
                AppendEscape(out, byte);
            }
        }
        return out;
    } catch (...) {
        return {};
    }
}

std::u16string GetHostIp(std::u16string_view HostName) {
    // The lookup takes a NUL-terminated name of at most 255 bytes.
    constexpr size_t kMaxNameBytes = 255;
    if (HostName.empty()) {
        return {};
    }
    const std::string name = TextToUtf8(HostName);
    if (name.size() > kMaxNameBytes || name.find('\0') != std::string::npos) {
        return {};
    }
    // With an override file in force a name it lacks must not reach the system's resolver.
    const RHostRoute route = RouteHostLookup(name);
    if (route.Route == THostRoute::Refused) {
        return {};
    }
    if (route.Route == THostRoute::Mapped) {
        return Utf8ToText(route.Address);
    }

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addr == nullptr) {
            continue;
        }
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        std::array<char, INET_ADDRSTRLEN> text{};
        if (::inet_ntop(AF_INET, &sin->sin_addr, text.data(), text.size()) == nullptr) {
            return {};
        }
        return Utf8ToText(text.data());
    }
    return {};
}

int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

std::u16string PercentDecode(std::u16string_view Text) {
    if (Text.find(u'%') == std::u16string_view::npos) {
        return std::u16string(Text);
    }
    const std::string utf8 = TextToUtf8(Text);
    std::string bytes;
    bytes.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const int high =
            i + 2 < utf8.size() ? HexDigitValue(static_cast<unsigned char>(utf8[i + 1])) : -1;
        const int low =
            i + 2 < utf8.size() ? HexDigitValue(static_cast<unsigned char>(utf8[i + 2])) : -1;
        if (utf8[i] == '%' && high >= 0 && low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += utf8[i];
        }
    }
    return Utf8ToText(bytes);
}

}  // namespace mercaro
