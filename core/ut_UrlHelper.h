// URL and network helpers. No state; safe on any thread at once.
#pragma once

#include <cstdint>

#include <stdexcept>
#include <string>
#include <string_view>

namespace mercaro {

class EUrlEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host part of an address, as written (no case change, no port). An address without
// a scheme is read as "http://" + Url.
std::u16string GetUrlHost(std::u16string_view Url);

// The host of an address a harvest can crawl: http or https (an address without a scheme is
// http) and a host name or IP literal for a host. Empty for any other scheme ("ftp://..."),
// and for a host no lookup could find ("not a url"), so such a site fails without one.
std::u16string HttpHost(std::u16string_view Url);

// At least 3 characters, a "." somewhere, and "www" (any case) at the start.
bool IsWwwHost(std::u16string_view Text);

// False when the address (without its host) names a file that is not a page.
bool IsPageUrl(std::u16string_view Url);

// Percent-encodes everything outside U+0021..U+007F and the unsafe "*#%<> []" as UTF-8
// bytes. Throws EUrlEncodeError on an unpaired surrogate.
std::u16string UrlEncodeUtf8(std::u16string_view Url);

// An address whose parts were percent-encoded by whoever built it (a plug-in that says so),
// made fit for the request line: every code point outside U+0021..U+007E becomes its UTF-8
// escapes; the rest, "%" included, stays, so no escape is encoded twice. Throws
// EUrlEncodeError on an unpaired surrogate.
std::u16string UrlEncodeKeepingEscapes(std::u16string_view Url);

// The same rule byte by byte over a URL already converted to the locale's character set;
// empty on any error.
std::u16string UrlEncodeAnsi(std::string_view AnsiUrl);

// The value of a hex digit (either case), or -1.
int HexDigitValue(char16_t c);

// %XX escapes decoded as UTF-8; an escape that is not two hex digits stays as written.
std::u16string PercentDecode(std::u16string_view Text);

// The first IPv4 address of a host name in dotted form, or empty.
std::u16string GetHostIp(std::u16string_view HostName);

}  // namespace mercaro
