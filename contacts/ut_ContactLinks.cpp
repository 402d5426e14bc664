#include "contacts/ut_ContactLinks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/ut_Text.h"

namespace mercaro::contacts {

namespace {

struct RSplitLink {
    std::string Host;  // lower case, without port and without the folded prefix
    std::string Path;  // from the first "/" up to the query or fragment
    std::string Query;
};

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimSpaces(std::string_view Text) {
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') {
        Text.remove_suffix(1);
    }
    return Text;
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && AsciiLowerCase(Text.substr(0, Prefix.size())) == Prefix;
}

// The networks' hosts carry these in front of their own name for the phone or web app.
bool IsFoldedLabel(std::string_view Label) {
    static constexpr std::array<std::string_view, 6> kFolded{"www",    "m",     "mobile",
                                                             "mbasic", "touch", "web"};
    return std::ranges::find(kFolded, Label) != kFolded.end();
}

// Splits a link written with or without its scheme ("https://", "//", none); nothing for a
// link of another scheme or without a host.
std::optional<RSplitLink> SplitLink(std::string_view Link) {
    Link = TrimSpaces(Link);
    for (const std::string_view scheme : {"https://", "http://", "//"}) {
        if (StartsWithNoCase(Link, scheme)) {
            Link.remove_prefix(scheme.size());
            break;
        }
    }
    const size_t hostEnd = std::min(Link.find_first_of("/?#"), Link.size());
    std::string host = AsciiLowerCase(Link.substr(0, hostEnd));
    if (host.find_first_of(":@") != std::string::npos) {
        if (host.find('@') != std::string::npos) {
            return std::nullopt;  // user information: not a link a page shows a profile by
        }
        host.erase(host.find(':'));
    }
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    if (host.empty()) {
        return std::nullopt;
    }
    RSplitLink split;
    std::string_view rest = Link.substr(hostEnd);
    const size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        rest = rest.substr(0, fragment);
    }
    const size_t query = rest.find('?');
    split.Path = std::string(rest.substr(0, query));
    if (query != std::string_view::npos) {
        split.Query = std::string(rest.substr(query + 1));
    }
    // One folded label in front of the network's own name: "m.facebook.com", and for
    // LinkedIn its country hosts ("de.linkedin.com").
    const size_t firstDot = host.find('.');
    if (firstDot != std::string::npos && host.find('.', firstDot + 1) != std::string::npos) {
        const std::string_view label = std::string_view(host).substr(0, firstDot);
        const std::string_view base = std::string_view(host).substr(firstDot + 1);
        if (IsFoldedLabel(label) || (base == "linkedin.com" && label.size() == 2)) {
            host.erase(0, firstDot + 1);
        }
    }
    split.Host = std::move(host);
    return split;
}

std::vector<std::string_view> PathSegments(std::string_view Path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start < Path.size()) {
        size_t end = Path.find('/', start);
        if (end == std::string_view::npos) {
            end = Path.size();
        }
        if (end > start) {
            segments.push_back(Path.substr(start, end - start));
        }
        start = end + 1;
    }
    return segments;
}

// A name of letters, digits and the given punctuation, MinSize to MaxSize long.
bool IsName(std::string_view Name, std::string_view Punctuation, size_t MinSize, size_t MaxSize) {
    return Name.size() >= MinSize && Name.size() <= MaxSize &&
           std::ranges::all_of(Name, [&](char c) {
               return IsAsciiAlnum(c) || Punctuation.find(c) != std::string_view::npos;
           });
}

bool IsReserved(std::string_view Name, std::initializer_list<std::string_view> Reserved) {
    const std::string lower = AsciiLowerCase(Name);
    return std::ranges::find(Reserved, lower) != Reserved.end();
}

std::optional<RProfileLink> Profile(TFindKind Kind, std::string Url) {
    return RProfileLink{.Kind = Kind, .Url = std::move(Url)};
}

std::optional<RProfileLink> LinkedInProfile(const std::vector<std::string_view>& Segments) {
    if (Segments.size() < 2 || AsciiLowerCase(Segments[0]) != "company" ||
        !IsName(Segments[1], "-_.%", 1, 100)) {
        return std::nullopt;  // a person (/in/), a share link, a job, a feed...
    }
    return Profile(TFindKind::LinkedIn,
                   "https://www.linkedin.com/company/" + AsciiLowerCase(Segments[1]));
}

std::optional<RProfileLink> FacebookProfile(const std::vector<std::string_view>& Segments) {
    if (Segments.empty() || !IsName(Segments[0], ".-", 2, 80) ||
        AsciiLowerCase(Segments[0]).ends_with(".php") ||
        IsReserved(
            Segments[0],
            {"sharer",    "share",   "dialog", "plugins",     "login",       "logout",   "policies",
             "policy",    "privacy", "help",   "legal",       "terms",       "about",    "business",
             "ads",       "pages",   "groups", "events",      "watch",       "hashtag",  "tr",
             "people",    "profile", "home",   "marketplace", "gaming",      "settings", "recover",
             "reg",       "signup",  "photo",  "photos",      "video",       "videos",   "story",
             "permalink", "notes",   "places", "careers",     "fundraisers", "messages", "search",
             "l",         "p"})) {
        // "sharer.php", "profile.php" and the rest of the network's own pages.
        return std::nullopt;
    }
    return Profile(TFindKind::Facebook, "https://www.facebook.com/" + AsciiLowerCase(Segments[0]));
}

std::optional<RProfileLink> InstagramProfile(const std::vector<std::string_view>& Segments) {
    if (Segments.empty() || !IsName(Segments[0], "._", 1, 30) ||
        IsReserved(Segments[0],
                   {"p", "reel", "reels", "explore", "accounts", "stories", "tv", "about", "legal",
                    "developer", "direct", "web", "tags", "privacy", "terms", "help", "share"})) {
        return std::nullopt;
    }
    return Profile(TFindKind::Instagram,
                   "https://www.instagram.com/" + AsciiLowerCase(Segments[0]));
}

std::optional<RProfileLink> XProfile(const std::vector<std::string_view>& Segments) {
    if (Segments.empty() || !IsName(Segments[0], "_", 1, 15) ||
        IsReserved(Segments[0], {"intent",  "share",    "home",    "i",        "search",
                                 "hashtag", "login",    "logout",  "signup",   "tos",
                                 "privacy", "settings", "explore", "messages", "notifications",
                                 "compose", "about",    "help",    "account",  "widgets",
                                 "en",      "download", "jobs",    "x"})) {
        return std::nullopt;
    }
    if (Segments.size() >= 2 && AsciiLowerCase(Segments[1]) == "status") {
        return std::nullopt;  // a post, which the company may only have quoted
    }
    return Profile(TFindKind::X, "https://x.com/" + AsciiLowerCase(Segments[0]));
}

std::optional<RProfileLink> YouTubeProfile(const std::vector<std::string_view>& Segments) {
    if (Segments.empty()) {
        return std::nullopt;
    }
    const std::string_view first = Segments[0];
    if (first.size() > 1 && first[0] == '@' && IsName(first.substr(1), "._-", 3, 30)) {
        return Profile(TFindKind::YouTube,
                       "https://www.youtube.com/@" + AsciiLowerCase(first.substr(1)));
    }
    if (Segments.size() >= 2 && first == "channel" && IsName(Segments[1], "_-", 10, 64)) {
        // A channel's id is case-sensitive.
        return Profile(TFindKind::YouTube,
                       "https://www.youtube.com/channel/" + std::string(Segments[1]));
    }
    return std::nullopt;
}

}  // namespace

std::optional<RProfileLink> CanonicalProfile(std::string_view Link) {
    const std::optional<RSplitLink> split = SplitLink(Link);
    if (!split) {
        return std::nullopt;
    }
    const std::vector<std::string_view> segments = PathSegments(split->Path);
    const std::string& host = split->Host;
    if (host == "linkedin.com") {
        return LinkedInProfile(segments);
    }
    if (host == "facebook.com" || host == "fb.com") {
        return FacebookProfile(segments);
    }
    if (host == "instagram.com") {
        return InstagramProfile(segments);
    }
    if (host == "twitter.com" || host == "x.com") {
        return XProfile(segments);
    }
    if (host == "youtube.com") {
        return YouTubeProfile(segments);
    }
    return std::nullopt;
}

bool IsCanonicalProfile(std::string_view Url) {
    const std::optional<RProfileLink> profile = CanonicalProfile(Url);
    return profile && profile->Url == Url;
}

std::optional<std::string> WhatsAppLinkNumber(std::string_view Link) {
    std::string digits;
    const auto takeDigits = [&](std::string_view Text) {
        // A "+" (also percent-encoded), blanks and dashes are written with the digits now
        // and then.
        if (StartsWithNoCase(Text, "%2b")) {
            Text.remove_prefix(3);
        } else if (Text.starts_with('+')) {
            Text.remove_prefix(1);
        }
        for (const char c : Text) {
            if (IsDigit(c)) {
                digits += c;
            } else if (c != '-' && c != ' ') {
                break;
            }
        }
    };
    const std::string_view trimmed = TrimSpaces(Link);
    if (StartsWithNoCase(trimmed, "whatsapp://send?")) {
        std::string_view query = trimmed.substr(16);
        if (const size_t phone = AsciiLowerCase(query).find("phone="); phone != std::string::npos) {
            takeDigits(query.substr(phone + 6));
        }
    } else if (const std::optional<RSplitLink> split = SplitLink(trimmed)) {
        const std::vector<std::string_view> segments = PathSegments(split->Path);
        if (split->Host == "wa.me" && segments.size() == 1) {
            takeDigits(segments[0]);
        } else if ((split->Host == "api.whatsapp.com" || split->Host == "whatsapp.com") &&
                   segments.size() == 1 && segments[0] == "send") {
            const std::string query = AsciiLowerCase(split->Query);
            const size_t phone = query.find("phone=");
            if (phone != std::string::npos && (phone == 0 || query[phone - 1] == '&')) {
                takeDigits(std::string_view(split->Query).substr(phone + 6));
            }
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    return "+" + digits;
}

}  // namespace mercaro::contacts
