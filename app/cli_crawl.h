// What `harvest` and the team's `worker` share: the crawl's options with their usage lines, the
// harvest they set up, and the reading of the sites a user lists.
#pragma once

#include <string>
#include <vector>

#include "app/cli_args.h"
#include "harvest/ut_HarvestSettings.h"
#include "harvest/ut_SiteList.h"

namespace mercaro::app {

// --threads, --timeout, --depth, --max-pages, --max-emails-per-site, --pattern-only,
// --classic-crawl, --ignore-robots, --max-host-connections, --host-delay, --render and --browser
// over the harvest's settings, whose defaults and ranges they take
// (harvest/ut_HarvestSettings.h); ECliError for a value out of range.
RHarvestSettings ReadCrawlOptions(const TCliArgs& args);
// Finds the browser the settings render with and names it by its full path. Without one,
// --render always is an ECommandError, and auto warns once on standard error and becomes never.
void SettleRenderMode(RHarvestSettings& Settings);
// Standard error says so when the limit of open files in force is below what Threads crawls
// need: the sites that fail for it would otherwise fail without a word of why.
void WarnOfOpenFileLimit(int32_t Threads);
// The options' names for a command's syntax.
std::vector<std::string> CrawlOptionNames();
std::vector<std::string> CrawlFlagNames();
// Their lines for a command's usage text, with the settings' ranges and defaults.
std::string CrawlOptionsUsage();

// The sites of the input file (or standard input for "-") as `harvest` reads them; a site
// listed several ways counts once, and standard error says how many lines were merged.
RSiteList ReadSiteInput(const std::string& Input);

}  // namespace mercaro::app
