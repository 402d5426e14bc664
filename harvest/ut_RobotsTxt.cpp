#include "harvest/ut_RobotsTxt.h"

#include <algorithm>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
               return LowerAscii(a) == LowerAscii(b);
           });
}

// The blanks of a robots.txt line (RFC 9309 allows spaces and tabs; form feeds occur).
std::string_view Trim(std::string_view Text) {
    return TrimAscii(Text, " \t\v\f");
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = LowerAscii(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Patterns and paths are compared in one spelling: an escaped unreserved character is
// written plainly, other escapes get upper-case digits, and raw bytes that an address
// cannot carry (beyond ASCII, blanks, controls) are escaped. "/%7Ejoe", "/~joe" and a
// UTF-8 path typed into the file then match the address the crawler requests.
std::string Normalise(std::string_view Text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c == '%' && i + 2 < Text.size() && HexValue(Text[i + 1]) >= 0 &&
            HexValue(Text[i + 2]) >= 0) {
            const auto decoded =
                static_cast<unsigned char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2]));
            if (IsUnreserved(decoded)) {
                out.push_back(static_cast<char>(decoded));
            } else {
                out.push_back('%');
                out.push_back(kHex[decoded >> 4]);
                out.push_back(kHex[decoded & 0x0F]);
            }
            i += 2;
        } else if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Pattern matches a prefix of Path ("*" any run of characters), or all of Path when
// Anchored. Greedy with a return to the last "*": linear in practice, and bounded by
// length of pattern times length of path however the stars fall.
bool Matches(std::string_view Pattern, bool Anchored, std::string_view Path) {
    size_t p = 0;
    size_t s = 0;
    size_t starP = std::string_view::npos;
    size_t starS = 0;
    while (true) {
        if (p == Pattern.size()) {
            if (!Anchored || s == Path.size()) {
                return true;
            }
        } else if (Pattern[p] == '*') {
            starP = p++;
            starS = s;
            continue;
        } else if (s < Path.size() && Pattern[p] == Path[s]) {
            ++p;
            ++s;
            continue;
        }
        if (starP == std::string_view::npos || starS >= Path.size()) {
            return false;
        }
        p = starP + 1;
        s = ++starS;
    }
}

// The agent a "user-agent" line names: its leading product token ("Mercaro/2.1" names
// "Mercaro"), or "*".
std::string_view AgentToken(std::string_view Value) {
    if (Value.starts_with('*')) {
        return "*";
    }
    size_t end = 0;
    while (end < Value.size()) {
        const char c = Value[end];
        const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (!token) {
            break;
        }
        ++end;
    }
    return Value.substr(0, end);
}

// The lines of Text with their comments and surrounding blanks cut off; CR, LF and CR LF
// all end a line.
template <class TVisit>
void ForEachLine(std::string_view Text, TVisit&& Visit) {
    while (!Text.empty()) {
        const size_t end = Text.find_first_of("\r\n");
        std::string_view line = Text.substr(0, end);
        if (end == std::string_view::npos) {
            Text = {};
        } else {
            Text.remove_prefix(end + 1);
        }
        line = Trim(line.substr(0, line.find('#')));
        if (!line.empty()) {
            Visit(line);
        }
    }
}

}  // namespace

TRobotsRules TRobotsRules::DisallowAll() {
    TRobotsRules rules;
    rules.disallowAll_ = true;
    return rules;
}

TRobotsRules TRobotsRules::Parse(std::string_view Text, std::string_view ProductToken) {
    Text = Text.substr(0, kRobotsMaxSize);
    if (Text.starts_with("\xEF\xBB\xBF")) {
        Text.remove_prefix(3);
    }
    std::vector<RRule> ours;
    std::vector<RRule> anyone;
    bool ourTokenSeen = false;
    // The group being read: which agents its user-agent lines named, and whether a rule
    // came after them (then the next user-agent line starts a new group).
    bool forUs = false;
    bool forAnyone = false;
    bool inRules = false;
    ForEachLine(Text, [&](std::string_view Line) {
        const size_t colon = Line.find(':');
        if (colon == std::string_view::npos) {
            return;  // not a record: skipped, the group goes on
        }
        const std::string_view key = Trim(Line.substr(0, colon));
        const std::string_view value = Trim(Line.substr(colon + 1));
        if (SameTextAscii(key, "user-agent")) {
            if (inRules) {
                forUs = false;
                forAnyone = false;
                inRules = false;
            }
            const std::string_view agent = AgentToken(value);
            if (agent == "*") {
                forAnyone = true;
            } else if (!agent.empty() && SameTextAscii(agent, ProductToken)) {
                forUs = true;
                ourTokenSeen = true;
            }
            return;
        }
        const bool allow = SameTextAscii(key, "allow");
        if (!allow && !SameTextAscii(key, "disallow")) {
            return;  // sitemap, crawl-delay and the like: no rule of ours
        }
        inRules = true;
        if (value.empty() || (!forUs && !forAnyone)) {
            return;  // "Disallow:" alone forbids nothing; rules before any group count for none
        }
        RRule rule;
        rule.Weight = value.size();
        std::string_view pattern = value;
        if (pattern.ends_with('$')) {
            rule.Anchored = true;
            pattern.remove_suffix(1);
        }
        rule.Pattern = Normalise(pattern);
        if (!rule.Pattern.starts_with('/') && !rule.Pattern.starts_with('*')) {
            rule.Pattern.insert(0, 1, '/');
        }
        rule.Allow = allow;
        if (forUs) {
            ours.push_back(rule);
        }
        if (forAnyone) {
            anyone.push_back(std::move(rule));
        }
    });
    TRobotsRules rules;
    rules.rules_ = ourTokenSeen ? std::move(ours) : std::move(anyone);
    return rules;
}

bool TRobotsRules::Allowed(std::string_view PathAndQuery) const {
    if (disallowAll_) {
        return false;
    }
    const std::string path = Normalise(PathAndQuery.empty() ? "/" : PathAndQuery);
    const RRule* best = nullptr;
    for (const RRule& rule : rules_) {
        if (best != nullptr &&
            (rule.Weight < best->Weight || (rule.Weight == best->Weight && !rule.Allow))) {
            continue;  // cannot beat the rule found: no need to match it
        }
        if (Matches(rule.Pattern, rule.Anchored, path)) {
            best = &rule;
        }
    }
    return best == nullptr || best->Allow;
}

std::string RobotsPathOf(std::string_view Url) {
    Url = Url.substr(0, Url.find('#'));
    const size_t scheme = Url.find("://");
    const size_t host = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t path = Url.find_first_of("/?", host);
    if (path == std::string_view::npos) {
        return "/";
    }
    std::string out(Url.substr(path));
    if (out.starts_with('?')) {
        out.insert(0, 1, '/');
    }
    return out;
}

std::string RobotsTxtUrl(std::string_view Url) {
    const size_t scheme = Url.find("://");
    std::string origin;
    size_t host = 0;
    if (scheme == std::string_view::npos) {
        origin = "http://";
    } else {
        host = scheme + 3;
    }
    const size_t end = std::min(Url.find_first_of("/?#", host), Url.size());
    if (end == host) {
        return {};
    }
    origin.append(Url.substr(0, end));
    return origin + "/robots.txt";
}

}  // namespace mercaro
