// The limit of open files a harvest of many threads needs.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "core/ut_FileLimit.h"

namespace mercaro {
namespace {

TEST(FileLimit, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 64) {
        GTEST_SKIP() << "the hard limit is too low to lower the soft one below it";
    }
    rlimit lowered = limit;
    lowered.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(RaiseOpenFileLimit(), limit.rlim_max);
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, limit.rlim_max);
}

TEST(FileLimit, AWarningOnlyWhenTheThreadsNeedMore) {
    struct RCase {
        uint64_t Limit;
        int64_t Threads;
        bool Warns;
    };
    const RCase cases[] = {
        {1024, 30, false}, {1024, 192, false},  // 256 + 4 × 192 = 1,024 exactly
        {1024, 193, true}, {1024, 1000, true}, {1048576, 1000, false}, {1024, 0, false},
    };
    for (const RCase& c : cases) {
        const std::string warning = OpenFileLimitWarning(c.Limit, c.Threads);
        EXPECT_EQ(!warning.empty(), c.Warns) << c.Limit << " " << c.Threads;
        if (c.Warns) {
            EXPECT_NE(warning.find(std::to_string(c.Limit)), std::string::npos) << warning;
        }
    }
}

}  // namespace
}  // namespace mercaro
