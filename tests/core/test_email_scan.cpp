#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/ut_EmailScan.h"
#include "core/ut_RegExpr.h"

namespace mercaro {
namespace {

using Matches = std::vector<std::u16string>;

Matches Scan(std::u16string_view text) {
    Matches out;
    ForEachEmailMatch(text, [&](const TEmailMatch& m) {
        out.emplace_back(text.substr(m.Pos, m.Length));
        return true;
    });
    return out;
}

// The plain left-to-right walk of the pattern: what the scan must reproduce.
Matches Walk(std::u16string_view text) {
    static const TRegExpr pattern(kEmailPattern);
    Matches out;
    pattern.ForEachMatch(text, [&](const TRegExprMatch& m) {
        out.emplace_back(text.substr(m.Pos, m.Length));
        return true;
    });
    return out;
}

TEST(EmailScan, FindsWhatThePatternFinds) {
    const std::u16string cases[] = {
        u"",
        u"no address here",
        u"mail sales@acme.com now",
        u"a@b@c.d",  // the second "@" starts a new run
        u"x@@y.com z@w.org",
        u"@lead.com and trail@",
        u"..@a.b -x-@y_z.c1.d2 first.last@sub.domain.co.uk.",
        u"bad@nodot then ok@good.net",
        u"中文info@公司.com 联系 sales@factory.com.cn",
        u"sales1@a.com,sales2@b.com;sales3@c.com",
        u"logo@2x.png and mailto:info@shop.test?subject=x",
        u"a.b.c@d.e.f@g.h",
        u"\u4040@\u4040a@b.c",
        u"x@a-.b- y@a.-b z@_._ w@a..b v@a.b.",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(Scan(text), Walk(text)) << std::string(text.begin(), text.end());
    }
    EXPECT_EQ(Scan(u"mail sales@acme.com now, info@x.org."),
              (Matches{u"sales@acme.com", u"info@x.org"}));
}

TEST(EmailScan, AgreesWithThePatternOnRandomText) {
    // An alphabet dense in the characters that matter makes every branch common.
    // "䁀" (U+4040) carries 0x40 bytes that are not "@".
    const std::u16string alphabet = u"ab1_-.@@.. x<>中䁀";
    std::mt19937 rng(12345);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        for (int i = length(rng); i > 0; --i) {
            text += alphabet[pick(rng)];
        }
        ASSERT_EQ(Scan(text), Walk(text)) << "round " << round;
    }
}

TEST(EmailScan, StopsWhenAsked) {
    int seen = 0;
    ForEachEmailMatch(u"a@b.c d@e.f g@h.i", [&](const TEmailMatch&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace mercaro
