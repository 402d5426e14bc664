// The reading of robots.txt: which group applies to us, which rule decides a path, and what
// a file that is broken or too long still says. No network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harvest/ut_RobotsTxt.h"

namespace mercaro {
namespace {

// Path is a bare pointer. A path built inside a table, such as the one of 2000 letters, lives
// until the full expression with the CheckFiles call ends, so the cases must not be kept beyond
// it.
struct TPathCase {
    const char* Path;
    bool Allowed;
};

// Text is a std::string because some files are built at run time or contain NUL bytes.
struct TFileCase {
    const char* Name;
    std::string Text;
    std::vector<TPathCase> Paths;
};

// Parses each text once and asks the same rules about each path, so an answer may not depend on
// earlier questions.
void CheckFiles(const std::vector<TFileCase>& Cases) {
    for (const TFileCase& c : Cases) {
        const TRobotsRules rules = TRobotsRules::Parse(c.Text);
        for (const TPathCase& p : c.Paths) {
            EXPECT_EQ(rules.Allowed(p.Path), p.Allowed) << c.Name << ": " << p.Path;
        }
    }
}

// A group naming us replaces the one for everyone instead of adding to it: /contact.html is
// allowed although * refuses all. The name is compared whole, without case or version, so
// mERCARO/2.1 is us and MercaroPlus is not. Consecutive user-agent lines share the rules below
// them, and separate groups for us are joined.
TEST(RobotsTxt, OurGroupElseTheGroupForEveryone) {
    CheckFiles({
        {"ours beats *",
         "User-agent: *\nDisallow: /\n\nUser-agent: Mercaro\nDisallow: /private/\n",
         {{"/", true}, {"/contact.html", true}, {"/private/a.html", false}}},
        {"token in any letter case, with a version",
         "User-agent: mERCARO/2.1\nDisallow: /a\nUser-agent: *\nDisallow: /\n",
         {{"/a.html", false}, {"/b.html", true}}},
        {"another agent's group is not ours",
         "User-agent: OtherBot\nDisallow: /\n\nUser-agent: *\nDisallow: /tmp/\n",
         {{"/", true}, {"/tmp/x", false}}},
        {"a longer token is another agent",
         "User-agent: MercaroPlus\nDisallow: /\n",
         {{"/", true}}},
        {"several agents share one group",
         "User-agent: OtherBot\nUser-agent: Mercaro\nDisallow: /shared/\n",
         {{"/shared/x", false}, {"/other", true}}},
        {"groups for us are merged",
         "User-agent: Mercaro\nDisallow: /a/\n\nUser-agent: OtherBot\nDisallow: /b/\n\n"
         "User-agent: mercaro\nDisallow: /c/\n",
         {{"/a/1", false}, {"/b/1", true}, {"/c/1", false}}},
        {"a rule ends the group: the next user-agent line starts a new one",
         "User-agent: *\nDisallow: /x/\nUser-agent: OtherBot\nDisallow: /y/\n",
         {{"/x/1", false}, {"/y/1", true}}},
        {"no group for anyone", "Sitemap: http://127.0.0.1/map.xml\n", {{"/anything", true}}},
        {"empty file", "", {{"/", true}}},
    });
}

TEST(RobotsTxt, TheLongestMatchDecidesAndAllowWinsATie) {
    // Line order must not matter: Disallow: /page comes after an Allow of the same length and
    // still loses. The empty Disallow at the end must refuse nothing.
    const std::string file =
        "User-agent: *\n"
        "Disallow: /shop/\n"
        "Allow: /shop/contact\n"
        "Disallow: /shop/contact/old\n"
        "Allow: /page\n"
        "Disallow: /page\n"
        "Disallow: /*.php$\n"
        "Allow: /keep*.php$\n"
        "Disallow: /tmp*/cache\n"
        "Disallow: /q?\n"
        "Disallow:\n";
    // For /shop/contact.html, the 13 characters of /shop/contact outweigh the 6 of /shop/, so it
    // is allowed; /shop/contact/old, with 17, refuses what lies deeper. The query counts as part
    // of the path, so /index.php?x=1 doesn't end in .php and escapes the anchored rule. A star may
    // match nothing, as in /tmp/cache.
    CheckFiles({{"precedence",
                 file,
                 {{"/", true},
                  {"/shop/", false},
                  {"/shop/list.html", false},
                  {"/shop/contact.html", true},
                  {"/shop/contact/old/a", false},
                  {"/page", true},
                  {"/index.php", false},
                  {"/index.php?x=1", true},
                  {"/keep-me.php", true},
                  {"/tmp1/a/cache/x", false},
                  {"/tmp/cache", false},
                  {"/tmpcache", true},
                  {"/q?a=1", false},
                  {"/q", true}}}});
}

// The path of 2000 letters has no b, so a matcher trying each way to share the letters among the
// stars would practically never finish. An escaped tilde equals a plain one, but %2F stays
// distinct from a slash, since decoding it would change the path's structure.
TEST(RobotsTxt, WildcardsAndEscapes) {
    CheckFiles({
        {"star alone", "User-agent: *\nDisallow: *\n", {{"/", false}, {"/a", false}}},
        {"dollar anchors the end",
         "User-agent: *\nDisallow: /$\n",
         {{"/", false}, {"/index.html", true}}},
        {"dollar inside is a letter",
         "User-agent: *\nDisallow: /a$b\n",
         {{"/a$b", false}, {"/a", true}}},
        {"many stars do not blow up",
         "User-agent: *\nDisallow: /*a*a*a*a*a*a*a*a*a*a*b\n",
         {{("/" + std::string(2000, 'a')).c_str(), true}, {"/aaaaaaaaaab", false}}},
        {"escapes are compared decoded where they may be",
         "User-agent: *\nDisallow: /%7Ejoe/\nDisallow: /a%2fb\nDisallow: /caf\xC3\xA9\n",
         {{"/~joe/x", false},
          {"/%7ejoe/x", false},
          {"/a%2Fb", false},
          {"/a/b", true},
          {"/caf%C3%A9", false}}},
        {"an empty path is the root", "User-agent: *\nDisallow: /$\n", {{"", false}}},
    });
}

// A line can end in CR, LF or both, and one without a colon is skipped without ending the group.
// The commented-out user-agent line must not open a group for us. The noise text states its
// length, 22, because its first byte is NUL and would otherwise end it.
TEST(RobotsTxt, AMalformedFileGivesWhatCanBeRead) {
    CheckFiles({
        {"junk lines, comments, CR line ends, odd spacing and case",
         "\xEF\xBB\xBFthis is no robots file\r"
         "# User-agent: Mercaro\r"
         "  USER-AGENT :  *   # everyone\r\n"
         "<html>\r"
         "disallow:/private  # keep out\r"
         "Crawl-delay: 10\r"
         "Disallow /ignored\n"
         "allow\t: /private/open\n",
         {{"/private/x", false}, {"/private/open/1", true}, {"/ignored", true}}},
        {"rules before any user-agent line count for no one",
         "Disallow: /\nUser-agent: *\nDisallow: /x\n",
         {{"/", true}, {"/x", false}}},
        {"a pattern without its slash",
         "User-agent: *\nDisallow: private\n",
         {{"/private", false}, {"/public", true}}},
        {"binary noise", std::string("\0\xFF\xFE:::\n\x01User-agent:\0*\n", 22), {{"/", true}}},
    });
}

TEST(RobotsTxt, OnlyTheFirst500KiBAreRead) {
    std::string file = "User-agent: *\nDisallow: /early\n";
    const std::string filler = "# " + std::string(1000, 'x') + "\n";
    // Filling stops more than 2000 bytes short of the limit, so the resize below can only add line
    // ends and never cuts a filler line. The padding also makes the next rule start on a line of
    // its own.
    while (file.size() + filler.size() < kRobotsMaxSize - 2000) {
        file += filler;
    }
    // The next rule lies across the end of what is read: only "Disallow: /la" of it is read.
    file.resize(kRobotsMaxSize - 13, '\n');
    // The first 13 characters, up to /la, fill the room left exactly.
    file += "Disallow: /late/cut\nDisallow: /beyond\n";
    const TRobotsRules rules = TRobotsRules::Parse(file);
    EXPECT_FALSE(rules.Allowed("/early"));
    EXPECT_FALSE(rules.Allowed("/lamp")) << "the cut rule is what was read of it";
    EXPECT_TRUE(rules.Allowed("/beyond"));
    // The two rules are /early and the shortened /la; the one for /beyond must not be stored at
    // all.
    EXPECT_EQ(rules.RuleCount(), 2u);
}

// Rules built without a file hold nothing that refuses, while DisallowAll refuses even the root,
// so the two cases can't be confused.
TEST(RobotsTxt, NoFileAllowsAllAndAnUnreadableOneRefusesAll) {
    EXPECT_TRUE(TRobotsRules().Allowed("/anything"));
    EXPECT_FALSE(TRobotsRules::DisallowAll().Allowed("/"));
    EXPECT_FALSE(TRobotsRules::DisallowAll().Allowed("/contact.html"));
}

TEST(RobotsTxt, WhereTheFileOfAnAddressIsAndWhatPathIsMatched) {
    struct TCase {
        const char* Url;
        const char* RobotsUrl;
        const char* Path;
    };
    const TCase cases[] = {
        {"http://127.0.0.1:8080/a/b.htm?x=1#top", "http://127.0.0.1:8080/robots.txt",
         "/a/b.htm?x=1"},
        {"www.a.test:81", "http://www.a.test:81/robots.txt", "/"},
        {"www.a.test?q", "http://www.a.test/robots.txt", "/?q"},
        {"HTTPS://shop.a.test/x", "HTTPS://shop.a.test/robots.txt", "/x"},
        {"http:///nohost", "", "/nohost"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RobotsTxtUrl(c.Url), c.RobotsUrl) << c.Url;
        EXPECT_EQ(RobotsPathOf(c.Url), c.Path) << c.Url;
    }
}

}  // namespace
}  // namespace mercaro
