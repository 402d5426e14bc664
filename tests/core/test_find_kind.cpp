#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/ut_FindKind.h"

namespace mercaro {
namespace {

// The names are what stored files hold: each kind has its own, and each reads back as its kind.
TEST(FindKind, EveryKindHasANameOfItsOwnThatReadsBack) {
    std::set<std::string, std::less<>> names;
    for (const TFindKind kind : kFindKinds) {
        const std::string_view name = FindKindName(kind);
        EXPECT_TRUE(names.emplace(name).second) << name;
        EXPECT_EQ(FindKindFromName(name), kind) << name;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(TFindKind::YouTube) + 1);
    for (const std::string_view other : {"", "Email", "e-mail", "tel", "twitter", "x "}) {
        EXPECT_FALSE(FindKindFromName(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace mercaro
