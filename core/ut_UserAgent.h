// What the program says it is in every request: "Mercaro/<version>", with a contact the user
// may add as its comment. The program's HTTP client and the plug-ins that send an agent of
// their own (a service that wants a contact) build it here alike.
#pragma once

#include <string>
#include <string_view>

namespace mercaro {

// "Mercaro/<version>".
std::string DefaultUserAgent();

// DefaultUserAgent() with Contact as its comment, "Mercaro/<version> (+Contact)"; the plain
// default when Contact is empty or holds a parenthesis or a line break.
std::string UserAgentWithContact(std::string_view Contact);

}  // namespace mercaro
