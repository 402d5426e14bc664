// The harvest's one settings record: the section "[Harvest]" read by its rules, and a
// coordinator made from the record taking every setting of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestSettings.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;

// Follows a harvest setting from text to use: a callback hands out the section's text by key, the
// reader turns it into a settings record, and a coordinator copies the record's fields when it is
// made. Text that cannot be used leaves a default in place, and those defaults are checked against
// their own bounds. The MERCARO_RENDER variable and the settings source belong to the whole
// process, so a test that changes one of them has to put it back before it ends.
TEST(HarvestSettings, ReadsTheHarvestSectionByItsBounds) {
    struct TCase {
        std::map<std::string, std::string> Section;
        bool PatternOnly;
        int32_t MaxEmailsPerSite;
    };
    // Blanks around a number are trimmed, but the rest must be a whole number in range: "12x", "0"
    // and "-3" all give 10000. 2147483647, the largest int32_t, is kept, and one more falls back
    // instead of wrapping or being cut to the maximum. For PatternOnly, "yes" does not count as
    // on.
    const TCase cases[] = {
        {{}, false, kHarvestMaxEmailsPerSite.Default},
        {{{"PatternOnly", " 1 "}, {"MaxEmailsPerSite", " 25 "}}, true, 25},
        {{{"PatternOnly", "yes"}, {"MaxEmailsPerSite", "0"}}, false, 10000},
        {{{"PatternOnly", "0"}, {"MaxEmailsPerSite", "-3"}}, false, 10000},
        {{{"MaxEmailsPerSite", "12x"}}, false, 10000},
        {{{"MaxEmailsPerSite", "2147483647"}}, false, 2147483647},
        {{{"MaxEmailsPerSite", "2147483648"}}, false, 10000},
    };
    for (const TCase& c : cases) {
        // An absent key comes back as an empty string, so the reader cannot tell a missing setting
        // from an empty one and must treat both as not set.
        const RHarvestSettings settings = ReadHarvestSettings([&](std::string_view Key) {
            const auto found = c.Section.find(std::string(Key));
            return found == c.Section.end() ? std::string() : found->second;
        });
        EXPECT_EQ(settings.PatternOnly, c.PatternOnly);
        EXPECT_EQ(settings.MaxEmailsPerSite, c.MaxEmailsPerSite);
        // What the section does not hold is the record's default.
        EXPECT_EQ(settings.TimeOut, kHarvestTimeOut.Default);
        EXPECT_EQ(settings.MaxPages, kHarvestMaxPages.Default);
        EXPECT_EQ(settings.Threads, kHarvestThreads.Default);
    }
    // A null callback is valid input and must not be called.
    EXPECT_EQ(ReadHarvestSettings(nullptr), RHarvestSettings{});
    // The other contacts are found unless the section turns them off.
    for (const auto& setting : {std::pair{"", true}, {" 0 ", false}, {"1", true}, {"off", true}}) {
        // This flag is on by default, so its reading is the reverse of PatternOnly's: a trimmed
        // "0" turns it off, while "off" is no recognised value and leaves it on.
        const RHarvestSettings contacts = ReadHarvestSettings([&](std::string_view Key) {
            return Key == "Contacts" ? std::string(setting.first) : std::string();
        });
        EXPECT_EQ(contacts.FindContacts, setting.second) << setting.first;
    }
    // The politeness values come from the same section in the same call and land in the nested
    // record.
    const RHarvestSettings polite = ReadHarvestSettings([](std::string_view Key) {
        return Key == "MaxHostConnections" ? std::string("7") : std::string();
    });
    EXPECT_EQ(polite.Politeness.MaxHostConnections, 7);
    for (const auto& c :
         {std::pair{"1", true}, {" 1 ", true}, {"0", false}, {"yes", false}, {"", false}}) {
        const RHarvestSettings read = ReadHarvestSettings([&c](std::string_view Key) {
            return Key == "ClassicCrawl" ? std::string(c.first) : std::string();
        });
        EXPECT_EQ(read.ClassicCrawl, c.second) << c.first;
    }
}

TEST(HarvestSettings, RenderModeAndBrowserFromTheSectionAndTheEnvironment) {
    struct TCase {
        const char* Render;
        const char* Browser;
        TRenderMode Mode;
        const char* Program;
    };
    // Asked for at run time rather than written as Auto, because MERCARO_RENDER may already be set
    // where the tests run.
    const TRenderMode fallback = DefaultRenderMode();
    // Mode names match in any letter case once trimmed, and the browser's path is trimmed too. A
    // word that names no mode, or a "1" as the other switches use, gives the fallback.
    const TCase cases[] = {
        {"", "", fallback, ""},
        {" Always ", " /opt/browser/chrome ", TRenderMode::Always, "/opt/browser/chrome"},
        {"never", "chromium", TRenderMode::Never, "chromium"},
        {"AUTO", "", TRenderMode::Auto, ""},
        {"sometimes", "", fallback, ""},
        {"1", "", fallback, ""},
    };
    for (const TCase& c : cases) {
        const RHarvestSettings settings = ReadHarvestSettings([&](std::string_view Key) {
            return std::string(Key == "Render" ? c.Render : Key == "Browser" ? c.Browser : "");
        });
        EXPECT_EQ(settings.Render, c.Mode) << c.Render;
        EXPECT_EQ(settings.Browser, c.Program) << c.Browser;
    }
    for (const TRenderMode mode : {TRenderMode::Auto, TRenderMode::Always, TRenderMode::Never}) {
        EXPECT_EQ(ParseRenderMode(RenderModeName(mode)), mode);
    }

    // The environment moves the default, and only to a mode it names.
    const char* saved = std::getenv("MERCARO_RENDER");
    // Copied before the first setenv, which may invalidate the text that getenv points to.
    // Afterwards the pointer serves only to tell a variable that was unset from one that was
    // empty.
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("MERCARO_RENDER", "always", 1);
    EXPECT_EQ(DefaultRenderMode(), TRenderMode::Always);
    // The record asks for its default mode when it is constructed, so it follows a change made
    // while the program runs.
    EXPECT_EQ(RHarvestSettings{}.Render, TRenderMode::Always);
    ::setenv("MERCARO_RENDER", "whenever", 1);
    // The result is Auto and not the Always of a moment ago: an unknown name does not keep the
    // mode that was last in force.
    EXPECT_EQ(DefaultRenderMode(), TRenderMode::Auto);
    ::unsetenv("MERCARO_RENDER");
    EXPECT_EQ(DefaultRenderMode(), TRenderMode::Auto);
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (saved != nullptr) {
        ::setenv("MERCARO_RENDER", before.c_str(), 1);
    }
}

// Every default sits within its own bound, so that no front end starts out of range.
TEST(HarvestSettings, EachDefaultIsWithinItsBound) {
    for (const RHarvestBound& bound :
         {kHarvestThreads, kHarvestTimeOut, kHarvestDepth, kHarvestMaxPages,
          kHarvestMaxEmailsPerSite, kHarvestMaxHostConnections, kHarvestHostDelayMs}) {
        EXPECT_TRUE(bound.Holds(bound.Default)) << bound.Default;
        // Widened to 64 bits first, so that subtracting from a very low minimum cannot overflow.
        EXPECT_FALSE(bound.Holds(int64_t{bound.Min} - 1));
    }
    // Threads below one would never free a crawler slot.
    EXPECT_GE(kHarvestThreads.Min, 1);
    // The time-out travels in 16 bits.
    EXPECT_LE(kHarvestTimeOut.Max, 65535);
}

TEST(HarvestSettings, ACoordinatorTakesEverySettingOfTheRecord) {
    // The five numbers 3, 7, 2, 9 and 11 all differ, so two fields swapped on their way into the
    // coordinator would fail a check below.
    const RHarvestSettings settings{
        .Threads = 3,
        .TimeOut = 7,
        .Depth = 2,
        .MaxPages = 9,
        .MaxEmailsPerSite = 11,
        .PatternOnly = true,
        .FindContacts = false,
        .ClassicCrawl = true,
        .Politeness = {.IgnoreRobots = true, .MaxHostConnections = 4, .HostDelay = 5ms},
        .Render = TRenderMode::Always,
        .Browser = "/opt/browser"};
    const ThreadSearchEmailMain harvest(settings);
    // Some fields change name on the way: Threads arrives as MaxThreadCount, Depth as
    // SearchLevelCount and MaxPages as SearchMaxPageCount.
    EXPECT_EQ(harvest.MaxThreadCount, 3);
    EXPECT_EQ(harvest.TimeOut, 7);
    EXPECT_EQ(harvest.SearchLevelCount, 2);
    EXPECT_EQ(harvest.SearchMaxPageCount, 9);
    EXPECT_EQ(harvest.MaxEmailsPerSite, 11);
    EXPECT_TRUE(harvest.PatternOnly);
    EXPECT_FALSE(harvest.FindContacts);
    EXPECT_TRUE(harvest.ClassicCrawl);
    EXPECT_EQ(harvest.Politeness, settings.Politeness);
    EXPECT_EQ(harvest.RenderMode, TRenderMode::Always);
    EXPECT_EQ(harvest.Browser, "/opt/browser");

    // Made without settings, a coordinator takes the source's, the record's defaults first.
    const ThreadSearchEmailMain plain;
    EXPECT_EQ(plain.TimeOut, kHarvestTimeOut.Default);
    EXPECT_EQ(plain.SearchMaxPageCount, kHarvestMaxPages.Default);
    // The source is consulted while a coordinator is constructed, so only one made between this
    // line and the reset sees it. The lambda holds its own copy of the settings.
    SetHarvestSettingsSource([settings] { return RHarvestSettings(settings); });
    const ThreadSearchEmailMain sourced;
    SetHarvestSettingsSource(nullptr);
    // Still 9 after the source is gone, since the values were copied at construction.
    EXPECT_EQ(sourced.SearchMaxPageCount, 9);
    EXPECT_EQ(sourced.TimeOut, 7);
    EXPECT_EQ(CurrentHarvestSettings(), RHarvestSettings{});
}

}  // namespace
}  // namespace mercaro
