// The links a company page points at its contacts with: its profiles on the social networks
// and its WhatsApp chat links. Free functions without state, usable on any thread; links are
// UTF-8, as a page's attributes are once its entities are decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ut_FindKind.h"

namespace mercaro::contacts {

struct RProfileLink {
    TFindKind Kind = TFindKind::LinkedIn;
    // "https://www.linkedin.com/company/<slug>", "https://www.facebook.com/<page>",
    // "https://www.instagram.com/<user>", "https://x.com/<user>",
    // "https://www.youtube.com/@<handle>" or "https://www.youtube.com/channel/<id>".
    std::string Url;

    bool operator==(const RProfileLink&) const = default;
};

// The profile a link names, written canonically: lower-case host as above, the mobile and
// country hosts of a network folded into it (m.facebook.com, mobile.twitter.com,
// de.linkedin.com), twitter.com written as x.com, no query, no fragment, no trailing slash,
// names that the network treats without letter case in lower case. Nothing for a link that
// names no company's profile: share and intent links, the network's own pages (policies,
// login, help, ...), posts and videos, a person's LinkedIn page, a link to another site.
std::optional<RProfileLink> CanonicalProfile(std::string_view Link);

// True when Url is exactly what CanonicalProfile writes for some link.
bool IsCanonicalProfile(std::string_view Url);

// The number of a WhatsApp chat link ("https://wa.me/<digits>",
// "https://api.whatsapp.com/send?phone=<digits>", "whatsapp://send?phone=<digits>") as
// "+<digits>", not yet checked as a number; nothing for any other link.
std::optional<std::string> WhatsAppLinkNumber(std::string_view Link);

}  // namespace mercaro::contacts
