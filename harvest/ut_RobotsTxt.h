// A site's robots.txt as the crawler obeys it: the Allow and Disallow rules of the group
// that names our product token ("Mercaro", any letter case), or else of the groups for "*".
// Plain text in, a yes or no per path out; no network, no threads, safe to copy.
//
// The reading follows the Robots Exclusion Protocol: groups start with one or more
// "user-agent" lines, several groups for the same agent are merged, the longest matching
// pattern decides (Allow wins a tie), "*" matches any run of characters and a trailing "$"
// anchors the end of the path. Lines that make no sense are skipped, never the whole file,
// and only the first kRobotsMaxSize bytes are read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

// The product token the crawler looks for in "user-agent" lines.
inline constexpr std::string_view kRobotsProductToken = "Mercaro";
// Bytes of a robots.txt that are read (500 KiB, the least a crawler must read); the rest is
// ignored.
inline constexpr size_t kRobotsMaxSize = size_t{500} * 1024;
// Rules kept of the group that applies (the first ones in the file), and bytes of a path
// matched (the longest address a sitemap may list; a longer path is matched as if it ended
// there). Every page a site offers is matched against every rule: the caps keep what a
// hostile file can make one page cost bounded, far above what real files hold.
inline constexpr size_t kRobotsMaxRules = 2000;
inline constexpr size_t kRobotsMaxPathLength = 2048;
// "Sitemap:" lines kept (the first ones in the file).
inline constexpr size_t kRobotsMaxSitemaps = 16;

class TRobotsRules {
public:
    // No rule: every path may be fetched (no robots.txt, or one that says nothing to us).
    TRobotsRules() = default;

    // Every path is refused: what a robots.txt that cannot be read stands for.
    static TRobotsRules DisallowAll();

    // The rules of Text for ProductToken (case-insensitive), else for "*".
    static TRobotsRules Parse(std::string_view Text,
                              std::string_view ProductToken = kRobotsProductToken);

    // PathAndQuery is the part of an address from its path on ("/a/b.htm?x=1"); empty
    // stands for "/". The fragment must be cut off already.
    [[nodiscard]] bool Allowed(std::string_view PathAndQuery) const;

    // The number of rules kept (for tests and the log).
    [[nodiscard]] size_t RuleCount() const { return rules_.size(); }

    // The addresses of the file's "Sitemap:" lines, as written: they stand outside the
    // groups, so every one counts whichever agent the file names.
    [[nodiscard]] const std::vector<std::string>& Sitemaps() const { return sitemaps_; }

private:
    struct RRule {
        std::string Pattern;  // normalised; without a trailing "$"
        bool Anchored = false;
        bool Allow = false;
        size_t Weight = 0;  // length of the pattern as written, the "$" included
    };

    std::vector<RRule> rules_;
    std::vector<std::string> sitemaps_;
    bool disallowAll_ = false;
};

// The path and query of an absolute or scheme-less address ("h:8080/a?b" gives "/a?b"),
// without its fragment; "/" when it has none.
std::string RobotsPathOf(std::string_view Url);

// The address of the robots.txt that governs Url: its scheme (http when none), host and
// port followed by "/robots.txt". Empty when Url names no host.
std::string RobotsTxtUrl(std::string_view Url);

}  // namespace mercaro
