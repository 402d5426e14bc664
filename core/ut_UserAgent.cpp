#include "core/ut_UserAgent.h"

namespace mercaro {

std::string DefaultUserAgent() {
    return std::string("Mercaro/") + MERCARO_PROGRAM_VERSION;
}

std::string UserAgentWithContact(std::string_view Contact) {
    std::string agent = DefaultUserAgent();
    // A contact with a parenthesis or a line break would end the comment or the header early.
    const bool usable = !Contact.empty() && Contact.find_first_of("()\r\n") == std::string::npos;
    if (usable) {
        agent += " (+" + std::string(Contact) + ")";
    }
    return agent;
}

}  // namespace mercaro
