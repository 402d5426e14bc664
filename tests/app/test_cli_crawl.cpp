// The crawl options of `harvest` and `worker` against the harvest's settings record: their
// defaults and ranges are the record's, so a default changed there changes the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli_crawl.h"
#include "app/commands.h"

namespace mercaro::app {
namespace {

using ::testing::HasSubstr;

RHarvestSettings Parse(const std::vector<std::string>& Args) {
    const TCliSyntax syntax{.Options = CrawlOptionNames(), .Flags = CrawlFlagNames()};
    return ReadCrawlOptions(TCliArgs(Args, syntax));
}

TEST(CliCrawlOptions, WithoutOptionsTheyAreTheRecordsDefaults) {
    const RHarvestSettings parsed = Parse({});
    EXPECT_EQ(parsed, RHarvestSettings{});
    EXPECT_EQ(parsed.TimeOut, kHarvestTimeOut.Default);
    EXPECT_EQ(parsed.MaxPages, kHarvestMaxPages.Default);
    EXPECT_EQ(parsed.Threads, kHarvestThreads.Default);
    // The usage shows the same defaults.
    EXPECT_THAT(CrawlOptionsUsage(),
                HasSubstr("1 to 300 (default " + std::to_string(kHarvestTimeOut.Default) + ")"));
    EXPECT_THAT(CrawlOptionsUsage(), HasSubstr("links taken from one site (default " +
                                               std::to_string(kHarvestMaxPages.Default) + ")"));
}

// Each option takes its bound's ends and refuses one step beyond them.
TEST(CliCrawlOptions, TakeTheRecordsRanges) {
    struct TCase {
        const char* Option;
        RHarvestBound Bound;
    };
    const TCase cases[] = {
        {"--threads", kHarvestThreads},
        {"--timeout", kHarvestTimeOut},
        {"--depth", kHarvestDepth},
        {"--max-pages", kHarvestMaxPages},
        {"--max-emails-per-site", kHarvestMaxEmailsPerSite},
        {"--max-host-connections", kHarvestMaxHostConnections},
        {"--host-delay", kHarvestHostDelayMs},
    };
    for (const TCase& c : cases) {
        EXPECT_NO_THROW(Parse({c.Option, std::to_string(c.Bound.Min)})) << c.Option;
        EXPECT_NO_THROW(Parse({c.Option, std::to_string(c.Bound.Max)})) << c.Option;
        EXPECT_THROW(Parse({c.Option, std::to_string(int64_t{c.Bound.Min} - 1)}), ECliError)
            << c.Option;
        if (c.Bound.Max != kUnbounded) {
            EXPECT_THROW(Parse({c.Option, std::to_string(int64_t{c.Bound.Max} + 1)}), ECliError)
                << c.Option;
        }
    }
    const RHarvestSettings set = Parse({"--timeout", "300", "--max-pages", "5", "--threads", "2",
                                        "--pattern-only", "--host-delay", "9", "--classic-crawl"});
    EXPECT_EQ(set.TimeOut, 300);
    EXPECT_EQ(set.MaxPages, 5);
    EXPECT_EQ(set.Threads, 2);
    EXPECT_TRUE(set.PatternOnly);
    EXPECT_TRUE(set.ClassicCrawl);
    EXPECT_EQ(set.Politeness.HostDelay.count(), 9);
}

TEST(CliCrawlOptions, RenderAndBrowser) {
    EXPECT_EQ(Parse({"--render", "always"}).Render, TRenderMode::Always);
    EXPECT_EQ(Parse({"--render", "Never"}).Render, TRenderMode::Never);
    EXPECT_EQ(Parse({"--render", "auto", "--browser", "/opt/b"}).Browser, "/opt/b");
    EXPECT_EQ(Parse({}).Render, DefaultRenderMode());
    EXPECT_THROW(Parse({"--render", "sometimes"}), ECliError);
    EXPECT_THAT(CrawlOptionsUsage(), HasSubstr("--render auto|always|never"));
}

// A browser that is not there: always refuses to start, auto warns and renders nothing, never
// asks for none.
TEST(CliCrawlOptions, SettleRenderModeWithoutABrowser) {
    RHarvestSettings always;
    always.Render = TRenderMode::Always;
    always.Browser = "/nonexistent/browser";
    EXPECT_THROW(SettleRenderMode(always), ECommandError);

    RHarvestSettings automatic;
    automatic.Render = TRenderMode::Auto;
    automatic.Browser = "/nonexistent/browser";
    ::testing::internal::CaptureStderr();
    SettleRenderMode(automatic);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("warning: the browser '/nonexistent/browser' is not an executable"));
    EXPECT_EQ(automatic.Render, TRenderMode::Never);

    RHarvestSettings never;
    never.Render = TRenderMode::Never;
    never.Browser = "/nonexistent/browser";
    EXPECT_NO_THROW(SettleRenderMode(never));
    EXPECT_EQ(never.Browser, "/nonexistent/browser");

    RHarvestSettings found;
    found.Render = TRenderMode::Always;
    found.Browser = "/bin/sh";  // any program: it is not started here
    SettleRenderMode(found);
    EXPECT_EQ(found.Browser, "/bin/sh");
}

}  // namespace
}  // namespace mercaro::app
