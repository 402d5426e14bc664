// What `harvest` and the team's `worker` share: the crawl's options with their usage lines, the
// harvest they set up, and the reading of the sites a user lists.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_args.h"
#include "core/ut_ExportFormats.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_SiteList.h"

namespace mercaro::app {

// The e-mail screen's defaults.
inline constexpr int32_t kDefaultThreads = 30;
inline constexpr int32_t kDefaultTimeOut = 30;
inline constexpr int32_t kDefaultDepth = 1;
inline constexpr int32_t kDefaultMaxPages = 60;

struct RCrawlOptions {
    int32_t Threads = kDefaultThreads;
    uint16_t TimeOut = kDefaultTimeOut;
    int32_t Depth = kDefaultDepth;
    int32_t MaxPages = kDefaultMaxPages;
    int32_t MaxEmailsPerSite = kDefaultMaxEmailsPerSite;
    bool PatternOnly = false;
    RCrawlPoliteness Politeness;
};

// --threads, --timeout, --depth, --max-pages, --max-emails-per-site, --pattern-only,
// --ignore-robots, --max-host-connections and --host-delay; ECliError for a value out of range.
RCrawlOptions ReadCrawlOptions(const TCliArgs& args);
// The options' names for a command's syntax.
std::vector<std::string> CrawlOptionNames();
std::vector<std::string> CrawlFlagNames();
// Their lines for a command's usage text.
extern const std::string_view kCrawlOptionsUsage;

// Sets the harvest's crawl as the options say.
void ApplyCrawlOptions(const RCrawlOptions& Options, ThreadSearchEmailMain& Harvest);

// The sites of the input file (or standard input for "-") as `harvest` reads them; a site
// listed several ways counts once, and standard error says how many lines were merged.
RSiteList ReadSiteInput(const std::string& Input);

// The columns of a harvest's rows (company, website, addresses, state, reason) for the formats
// other programs read.
std::span<const RExportColumn> HarvestColumns();

}  // namespace mercaro::app
