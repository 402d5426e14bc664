// The rows' duplicate index against a plain map: random additions and removals over a small
// set of texts, so that texts come and go many times, the table grows through several sizes
// and removals shift entries inside long probe runs.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "search/ut_TextCountIndex.h"

namespace mercaro {
namespace {

std::u16string TextNumber(unsigned Number) {
    // Short and long texts: inline and heap-held strings both move on removal.
    std::u16string text = Number % 3 == 0 ? u"www.site-with-a-long-name-" : u"s";
    for (const char c : std::to_string(Number)) {
        text += static_cast<char16_t>(c);
    }
    return text;
}

TEST(TextCountIndexTest, AgreesWithAMapThroughRandomAddsAndRemoves) {
    struct TCase {
        unsigned Texts;
        unsigned Operations;
        int AddPercent;
        unsigned CheckEvery;
    };
    for (const TCase c :
         {TCase{5, 2'000, 50, 7}, TCase{300, 60'000, 55, 997}, TCase{5'000, 60'000, 75, 9'973}}) {
        SCOPED_TRACE(c.Texts);
        std::mt19937 random(c.Texts);
        std::uniform_int_distribution<unsigned> pick(0, c.Texts - 1);
        std::uniform_int_distribution<int> percent(0, 99);
        TTextCountIndex index;
        std::map<std::u16string, uint32_t> expected;
        for (unsigned op = 0; op < c.Operations; ++op) {
            const std::u16string text = TextNumber(pick(random));
            if (percent(random) < c.AddPercent) {
                index.Add(text);
                ++expected[text];
            } else {
                index.Remove(text);
                if (auto it = expected.find(text); it != expected.end() && --it->second == 0) {
                    expected.erase(it);
                }
            }
            if (op % c.CheckEvery == 0 || op + 1 == c.Operations) {
                ASSERT_EQ(index.Size(), expected.size()) << op;
                for (unsigned n = 0; n < c.Texts; ++n) {
                    const auto it = expected.find(TextNumber(n));
                    ASSERT_EQ(index.Count(TextNumber(n)), it == expected.end() ? 0U : it->second)
                        << "text " << n << " after " << op << " operations";
                }
            }
        }
    }
}

TEST(TextCountIndexTest, EmptyAndClearedIndexesHoldNothing) {
    TTextCountIndex index;
    EXPECT_FALSE(index.Contains(u""));
    index.Remove(u"never added");
    EXPECT_EQ(index.Size(), 0U);

    index.Add(u"");
    EXPECT_TRUE(index.Contains(u"")) << "the empty text is a text like any other";
    for (unsigned n = 0; n < 1'000; ++n) {
        index.Add(TextNumber(n));
    }
    EXPECT_EQ(index.Size(), 1'001U);
    index.Clear();
    EXPECT_EQ(index.Size(), 0U);
    EXPECT_FALSE(index.Contains(u""));
    EXPECT_FALSE(index.Contains(TextNumber(7)));
    index.Add(TextNumber(7));
    EXPECT_EQ(index.Count(TextNumber(7)), 1U);
}

}  // namespace
}  // namespace mercaro
