#include "app/cli_crawl.h"

#include <chrono>
#include <cstdio>

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_FileLimit.h"
#include "render/ut_Browser.h"

namespace mercaro::app {

namespace {

// The option's number within the settings' bound for it, its default when absent.
int32_t BoundOption(const TCliArgs& args, const std::string& Name, const RHarvestBound& Bound) {
    const int32_t value = args.Int(Name, Bound.Default);
    if (Bound.Holds(value)) {
        return value;
    }
    if (Bound.Max != kUnbounded) {
        throw ECliError("--" + Name + " must be between " + std::to_string(Bound.Min) + " and " +
                        std::to_string(Bound.Max));
    }
    throw ECliError("--" + Name +
                    (Bound.Min == 0 ? std::string(" must not be negative")
                                    : " must be at least " + std::to_string(Bound.Min)));
}

// "1 to 200 (default 30)", or "at least 1 (default 30)" for a bound without a top.
std::string RangeText(const RHarvestBound& Bound) {
    const std::string range = Bound.Max == kUnbounded
                                  ? "at least " + std::to_string(Bound.Min)
                                  : std::to_string(Bound.Min) + " to " + std::to_string(Bound.Max);
    return range + " (default " + std::to_string(Bound.Default) + ")";
}

}  // namespace

RHarvestSettings ReadCrawlOptions(const TCliArgs& args) {
    RHarvestSettings settings;
    settings.Threads = BoundOption(args, "threads", kHarvestThreads);
    settings.TimeOut = static_cast<uint16_t>(BoundOption(args, "timeout", kHarvestTimeOut));
    settings.Depth = BoundOption(args, "depth", kHarvestDepth);
    settings.MaxPages = BoundOption(args, "max-pages", kHarvestMaxPages);
    settings.MaxEmailsPerSite = BoundOption(args, "max-emails-per-site", kHarvestMaxEmailsPerSite);
    settings.PatternOnly = args.Flag("pattern-only");
    settings.ClassicCrawl = args.Flag("classic-crawl");
    settings.Politeness.IgnoreRobots = args.Flag("ignore-robots");
    settings.Politeness.MaxHostConnections =
        BoundOption(args, "max-host-connections", kHarvestMaxHostConnections);
    settings.Politeness.HostDelay =
        std::chrono::milliseconds(BoundOption(args, "host-delay", kHarvestHostDelayMs));
    if (const std::optional<std::string> render = args.Value("render")) {
        const std::optional<TRenderMode> mode = ParseRenderMode(*render);
        if (!mode) {
            throw ECliError("--render must be auto, always or never");
        }
        settings.Render = *mode;
    }
    settings.Browser = args.Value("browser").value_or("");
    return settings;
}

void SettleRenderMode(RHarvestSettings& Settings) {
    if (Settings.Render == TRenderMode::Never) {
        return;
    }
    if (std::string found = render::FindBrowser(Settings.Browser); !found.empty()) {
        Settings.Browser = std::move(found);
        return;
    }
    const std::string missing =
        Settings.Browser.empty()
            ? std::string(
                  "no browser on PATH (install chromium-headless-shell or chromium, or "
                  "name one with --browser)")
            : "the browser '" + Settings.Browser + "' is not an executable program";
    if (Settings.Render == TRenderMode::Always) {
        throw ECommandError("--render always: " + missing);
    }
    WriteMessageLine("mercaro: warning: " + missing +
                     "; pages built by scripts are scanned as fetched (--render never)");
    Settings.Render = TRenderMode::Never;
}

void WarnOfOpenFileLimit(int32_t Threads) {
    if (const std::string warning = OpenFileLimitWarning(Threads); !warning.empty()) {
        WriteMessageLine("mercaro: warning: " + warning);
    }
}

std::vector<std::string> CrawlOptionNames() {
    return {"threads",
            "timeout",
            "depth",
            "max-pages",
            "max-emails-per-site",
            "max-host-connections",
            "host-delay",
            "render",
            "browser"};
}

std::vector<std::string> CrawlFlagNames() {
    return {"pattern-only", "classic-crawl", "ignore-robots"};
}

std::string CrawlOptionsUsage() {
    return "  --threads N      sites crawled at once, " + RangeText(kHarvestThreads) +
           "\n"
           "  --timeout S      seconds allowed to each page download,\n"
           "                   " +
           RangeText(kHarvestTimeOut) +
           "\n"
           "  --depth N        link levels followed below the home page,\n"
           "                   " +
           RangeText(kHarvestDepth) +
           "\n"
           "  --max-pages N    links taken from one site (default " +
           std::to_string(kHarvestMaxPages.Default) +
           ")\n"
           "  --max-emails-per-site N\n"
           "                   addresses kept from one site, " +
           RangeText(kHarvestMaxEmailsPerSite) +
           ";\n"
           "                   further ones are dropped\n"
           "  --pattern-only   find only what the address pattern matches; by default also\n"
           "                   addresses written with character references, in mailto:\n"
           "                   links, as [at]/(at) and [dot]/(dot), hex-protected or cut\n"
           "                   by tags\n"
           "  --classic-crawl  follow the links alone; by default a site whose pages hold no\n"
           "                   contact or legal-notice page has its sitemap read for them,\n"
           "                   then the usual paths (/contact, /impressum, ...) tried\n"
           "  --ignore-robots  neither read nor obey the sites' robots.txt; by default each\n"
           "                   site's robots.txt is read once and the pages its rules keep\n"
           "                   from 'Mercaro' (or from '*') are not fetched\n"
           "  --max-host-connections N\n"
           "                   requests in flight to one host name at once, over all sites;\n"
           "                   above 1 a site's pages are fetched ahead over as many\n"
           "                   connections, with the same result, " +
           RangeText(kHarvestMaxHostConnections) +
           "\n"
           "  --host-delay MS  milliseconds between two requests to one host, " +
           std::to_string(kHarvestHostDelayMs.Min) + " to " +
           std::to_string(kHarvestHostDelayMs.Max) +
           "\n"
           "                   (default " +
           std::to_string(kHarvestHostDelayMs.Default) +
           ")\n"
           "  --render auto|always|never\n"
           "                   pages rendered in a headless browser before they are scanned:\n"
           "                   auto (the default) those that look built by their scripts, and\n"
           "                   the home and contact pages once more of a site that gave no\n"
           "                   address; always every page; never none. The browser's requests\n"
           "                   keep the crawl's rules (same site, robots.txt, host limits)\n"
           "  --browser PATH   the browser to render with (default chromium-headless-shell,\n"
           "                   else chromium, on PATH); auto without one warns once and\n"
           "                   renders nothing\n";
}

RSiteList ReadSiteInput(const std::string& Input) {
    const std::string bytes = ReadInput(Input);
    if (const std::string kind = BinarySiteListKind(bytes); !kind.empty()) {
        throw ECommandError((Input == "-" ? std::string("the input") : "'" + Input + "'") + " is " +
                            kind +
                            ", not a list of sites: save its website column as text, one "
                            "site a line, and give that file");
    }
    RSiteList list = ReadSiteList(bytes);
    if (list.Merged != 0) {
        std::fprintf(stderr,
                     "mercaro: %zu line%s named a site already listed; each site is crawled once\n",
                     list.Merged, list.Merged == 1 ? "" : "s");
    }
    return list;
}

}  // namespace mercaro::app
