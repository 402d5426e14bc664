#include "app/cli_crawl.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "app/cli_io.h"

namespace mercaro::app {

RCrawlOptions ReadCrawlOptions(const TCliArgs& args) {
    RCrawlOptions options;
    options.Threads = args.Int("threads", kDefaultThreads);
    if (options.Threads < 1) {
        throw ECliError("--threads must be at least 1");
    }
    const int32_t timeOut = args.Int("timeout", kDefaultTimeOut);
    if (timeOut < 0 || timeOut > std::numeric_limits<uint16_t>::max()) {
        throw ECliError("--timeout must be between 0 and 65535 seconds");
    }
    options.TimeOut = static_cast<uint16_t>(timeOut);
    options.Depth = args.Int("depth", kDefaultDepth);
    if (options.Depth < 0) {
        throw ECliError("--depth must not be negative");
    }
    options.MaxPages = args.Int("max-pages", kDefaultMaxPages);
    if (options.MaxPages < 0) {
        throw ECliError("--max-pages must not be negative");
    }
    options.MaxEmailsPerSite = args.Int("max-emails-per-site", kDefaultMaxEmailsPerSite);
    if (options.MaxEmailsPerSite < 1) {
        throw ECliError("--max-emails-per-site must be at least 1");
    }
    options.PatternOnly = args.Flag("pattern-only");
    options.Politeness.IgnoreRobots = args.Flag("ignore-robots");
    options.Politeness.MaxHostConnections =
        args.Int("max-host-connections", kDefaultMaxHostConnections, 1,
                 static_cast<int32_t>(kMaxHostConnectionsLimit));
    options.Politeness.HostDelay = std::chrono::milliseconds(
        args.Int("host-delay", 0, 0, static_cast<int32_t>(kMaxHostDelayMs)));
    return options;
}

std::vector<std::string> CrawlOptionNames() {
    return {
        "threads",   "timeout", "depth", "max-pages", "max-emails-per-site", "max-host-connections",
        "host-delay"};
}

std::vector<std::string> CrawlFlagNames() {
    return {"pattern-only", "ignore-robots"};
}

const std::string_view kCrawlOptionsUsage =
    "  --threads N      sites crawled at once, at least 1 (default 30)\n"
    "  --timeout S      seconds allowed to each page download (default 30)\n"
    "  --depth N        link levels followed below the home page (default 1)\n"
    "  --max-pages N    links taken from one site (default 60)\n"
    "  --max-emails-per-site N\n"
    "                   addresses kept from one site, at least 1 (default 10000);\n"
    "                   further ones are dropped\n"
    "  --pattern-only   find only what the address pattern matches; by default also\n"
    "                   addresses written with character references, in mailto:\n"
    "                   links, as [at]/(at) and [dot]/(dot), hex-protected or cut\n"
    "                   by tags\n"
    "  --ignore-robots  neither read nor obey the sites' robots.txt; by default each\n"
    "                   site's robots.txt is read once and the pages its rules keep\n"
    "                   from 'Mercaro' (or from '*') are not fetched\n"
    "  --max-host-connections N\n"
    "                   requests in flight to one host name at once, over all sites,\n"
    "                   1 to 1000 (default 2)\n"
    "  --host-delay MS  milliseconds between two requests to one host, 0 to 600000\n"
    "                   (default 0)\n";

void ApplyCrawlOptions(const RCrawlOptions& Options, ThreadSearchEmailMain& Harvest) {
    Harvest.TimeOut = Options.TimeOut;
    Harvest.MaxThreadCount = Options.Threads;
    Harvest.SearchLevelCount = Options.Depth;
    Harvest.SearchMaxPageCount = Options.MaxPages;
    Harvest.PatternOnly = Options.PatternOnly;
    Harvest.MaxEmailsPerSite = Options.MaxEmailsPerSite;
    Harvest.Politeness = Options.Politeness;
}

RSiteList ReadSiteInput(const std::string& Input) {
    RSiteList list = ReadSiteList(ReadInput(Input));
    if (list.Merged != 0) {
        std::fprintf(stderr,
                     "mercaro: %zu line%s named a site already listed; each site is crawled once\n",
                     list.Merged, list.Merged == 1 ? "" : "s");
    }
    return list;
}

std::span<const RExportColumn> HarvestColumns() {
    static const RExportColumn kColumns[] = {
        {u"CompanyName", u"标题", "company"}, {u"Website", u"网址", "website"},
        {u"EMail", u"Email", "emails"},       {u"State", u"状态", "state"},
        {u"Reason", u"原因", "reason"},
    };
    return kColumns;
}

}  // namespace mercaro::app
