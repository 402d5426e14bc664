#include "harvest/ut_RobotsTxt.h"

#include <algorithm>
#include <utility>
#include <vector>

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

// The first place at or after From where Piece stands in Text; npos when none. Knuth, Morris
// and Pratt's search: each byte of Text is read once however Piece repeats itself.
size_t FindPiece(std::string_view Text, size_t From, std::string_view Piece) {
    if (Piece.empty()) {
        return From;
    }
    if (Piece.size() > Text.size() - From) {
        return std::string_view::npos;
    }
    if (Piece.size() == 1) {
        return Text.find(Piece[0], From);
    }
    // border[i]: the length of the longest proper prefix of Piece[0..i] that ends there too.
    std::vector<size_t> border(Piece.size(), 0);
    for (size_t i = 1, k = 0; i < Piece.size(); ++i) {
        while (k > 0 && Piece[i] != Piece[k]) {
            k = border[k - 1];
        }
        if (Piece[i] == Piece[k]) {
            ++k;
        }
        border[i] = k;
    }
    for (size_t i = From, k = 0; i < Text.size(); ++i) {
        while (k > 0 && Text[i] != Piece[k]) {
            k = border[k - 1];
        }
        if (Text[i] == Piece[k]) {
            ++k;
        }
        if (k == Piece.size()) {
            return i + 1 - k;
        }
    }
    return std::string_view::npos;
}

// Pattern matches a prefix of Path ("*" any run of characters), or all of Path when
// Anchored. The part before the first "*" must begin the path; each part after a "*" is
// taken where it first stands after the one before, which loses no match, and an anchored
// last part must end the path. Linear in the path and the pattern however the stars fall.
bool Matches(std::string_view Pattern, bool Anchored, std::string_view Path) {
    const size_t firstStar = Pattern.find('*');
    const std::string_view head = Pattern.substr(0, firstStar);
    if (!Path.starts_with(head)) {
        return false;
    }
    if (firstStar == std::string_view::npos) {
        return !Anchored || Path.size() == head.size();
    }
    size_t at = head.size();
    std::string_view rest = Pattern.substr(firstStar + 1);
    while (true) {
        const size_t star = rest.find('*');
        const std::string_view piece = rest.substr(0, star);
        if (star == std::string_view::npos && Anchored) {
            return Path.size() - at >= piece.size() && Path.ends_with(piece);
        }
        const size_t found = FindPiece(Path, at, piece);
        if (found == std::string_view::npos || star == std::string_view::npos) {
            return found != std::string_view::npos;
        }
        at = found + piece.size();
        rest.remove_prefix(star + 1);
    }
}

// Runs of stars match what one does; one is kept, so that a pattern of stars costs no more
// than its parts.
std::string CollapseStars(std::string Pattern) {
    const auto last = std::unique(Pattern.begin(), Pattern.end(),
                                  [](char a, char b) { return a == '*' && b == '*'; });
    Pattern.erase(last, Pattern.end());
    return Pattern;
}

// The path as it is matched: normalised, and only its first kRobotsMaxPathLength bytes. An
// escape gives one byte of three, so three times the cap (and an escape cut at its end) is
// all of the address that can reach into them.
std::string MatchedPath(std::string_view PathAndQuery) {
    std::string path = Normalise(
        PathAndQuery.empty() ? "/" : PathAndQuery.substr(0, 3 * kRobotsMaxPathLength + 3));
    if (path.size() > kRobotsMaxPathLength) {
        path.resize(kRobotsMaxPathLength);
    }
    return path;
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
    std::vector<std::string> sitemaps;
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
        if (SameTextAscii(key, "sitemap")) {
            if (!value.empty() && sitemaps.size() < kRobotsMaxSitemaps) {
                sitemaps.emplace_back(value);
            }
            return;  // not a rule: the group goes on
        }
        const bool allow = SameTextAscii(key, "allow");
        if (!allow && !SameTextAscii(key, "disallow")) {
            return;  // crawl-delay and the like: no rule of ours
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
        rule.Pattern = CollapseStars(Normalise(pattern));
        if (!rule.Pattern.starts_with('/') && !rule.Pattern.starts_with('*')) {
            rule.Pattern.insert(0, 1, '/');
        }
        rule.Allow = allow;
        if (forUs && ours.size() < kRobotsMaxRules) {
            ours.push_back(rule);
        }
        if (forAnyone && anyone.size() < kRobotsMaxRules) {
            anyone.push_back(std::move(rule));
        }
    });
    TRobotsRules rules;
    rules.rules_ = ourTokenSeen ? std::move(ours) : std::move(anyone);
    rules.sitemaps_ = std::move(sitemaps);
    return rules;
}

bool TRobotsRules::Allowed(std::string_view PathAndQuery) const {
    if (disallowAll_) {
        return false;
    }
    const std::string path = MatchedPath(PathAndQuery);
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
