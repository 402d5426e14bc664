// The search defaults of "[Search]": a key given well sets its default, anything else keeps the
// record's, and the bounds never move.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/ut_SearchSetup.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

TEST(SearchSettings, TheSearchSectionSetsTheDefaultsWithinTheRecordsBounds) {
    const RSearchSettings record;
    struct TCase {
        const char* Name;
        std::string Section;
        int32_t Start;
        int32_t End;
        int32_t TimeOut;
        int32_t Threads;
        int64_t PageMaxSize;
    };
    const TCase cases[] = {
        {"no section", "", 0, 100, 30, 20, kSearchPageMaxSize},
        {"every key", "StartRecord=40\nEndRecord=120\nTimeOut=5\nThreads=3\nPageMaxSize=4096\n", 40,
         120, 5, 3, 4096},
        {"blanks around", "EndRecord = 60 \n", 0, 60, 30, 20, kSearchPageMaxSize},
        {"not numbers", "StartRecord=ten\nEndRecord=12x\nTimeOut=\nPageMaxSize=8MB\n", 0, 100, 30,
         20, kSearchPageMaxSize},
        {"out of bounds", "StartRecord=-1\nEndRecord=1000001\nTimeOut=99999999999\n", 0, 100, 30,
         20, kSearchPageMaxSize},
        {"the highest bound", "EndRecord=1000000\n", 0, 1000000, 30, 20, kSearchPageMaxSize},
        {"a start after the end keeps both", "StartRecord=200\nEndRecord=150\nTimeOut=7\n", 0, 100,
         7, 20, kSearchPageMaxSize},
        {"a start after the default end", "StartRecord=200\n", 0, 100, 30, 20, kSearchPageMaxSize},
    };
    const testing::TScratchDir dir("mercaro-search-settings");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto ini = dir.Write("Trawlix.ini", "[Server]\nService=\n[Search]\n" + c.Section);
        const RSearchSettings read = ReadSearchSettings(ini);
        EXPECT_EQ(read.StartRecord.Default, c.Start);
        EXPECT_EQ(read.EndRecord.Default, c.End);
        EXPECT_EQ(read.TimeOut.Default, c.TimeOut);
        EXPECT_EQ(read.Threads.Default, c.Threads);
        EXPECT_EQ(read.PageMaxSize, c.PageMaxSize);
        for (const auto& [got, want] :
             {std::pair{read.StartRecord, record.StartRecord},
              std::pair{read.EndRecord, record.EndRecord}, std::pair{read.TimeOut, record.TimeOut},
              std::pair{read.Threads, record.Threads}}) {
            EXPECT_EQ(got.Low, want.Low);
            EXPECT_EQ(got.High, want.High);
        }
    }
    const RSearchSettings missing = ReadSearchSettings(dir.Path() / "none.ini");
    EXPECT_EQ(missing.EndRecord.Default, record.EndRecord.Default);
}

}  // namespace
}  // namespace mercaro
