// Every setting of a harvest in one record, with each setting's default and the values it
// takes: the e-mail screen's boxes, the command line's options and the team's worker all
// take their defaults and ranges from here, and the section "[Harvest]" of the settings file
// is read in this one place. A default changed here changes it in every front end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "harvest/ut_HostGate.h"

namespace mercaro {

// A whole-number setting: its default and the least and greatest value it takes.
struct RHarvestBound {
    int32_t Default = 0;
    int32_t Min = 0;
    int32_t Max = 0;

    [[nodiscard]] constexpr bool Holds(int64_t Value) const { return Value >= Min && Value <= Max; }
};

inline constexpr int32_t kUnbounded = std::numeric_limits<int32_t>::max();

// Sites crawled at once: a pool of none would wait for ever. A thousand crawls keep a harvest of
// ten thousand distant sites busy (bench/latency_bench.sh) and fit the usual hard limit of files.
inline constexpr RHarvestBound kHarvestThreads{.Default = 30, .Min = 1, .Max = 1000};
// Seconds allowed to each page download. The downloader's overall limit is this plus 5 s, so
// every download stays bounded; beyond five minutes a typo is likelier than a wish.
inline constexpr RHarvestBound kHarvestTimeOut{.Default = 30, .Min = 1, .Max = 300};
// Link levels followed below the home page.
inline constexpr RHarvestBound kHarvestDepth{.Default = 1, .Min = 0, .Max = 10};
// Links taken from one site.
inline constexpr RHarvestBound kHarvestMaxPages{.Default = 60, .Min = 0, .Max = kUnbounded};
// Addresses kept from one site: a crawl's list, its look-up set and its receiver's row stay
// bounded whatever a site serves (one page of 1 MiB can hold some 60,000 addresses).
inline constexpr RHarvestBound kHarvestMaxEmailsPerSite{
    .Default = 10000, .Min = 1, .Max = kUnbounded};
// Requests in flight to one host name at once, over all sites, and the connections one site's
// pages are fetched over (ThreadSearchMail::MaxConnections); 1 fetches them one by one.
inline constexpr RHarvestBound kHarvestMaxHostConnections{
    .Default = kDefaultMaxHostConnections, .Min = 1, .Max = 1000};
// Milliseconds between two requests to one host.
inline constexpr RHarvestBound kHarvestHostDelayMs{.Default = 0, .Min = 0, .Max = 600000};

// How politely a harvest crawls: whether robots.txt is obeyed, how many requests may be in
// flight to one host name at once, and the least time between two requests to one host; and
// whether a site may send the crawl on into loopback, private and link-local addresses it is
// not on itself (THttpClient::RefusePrivateRedirects): on the real web such a redirect points
// at the machines behind the user's own router, never at a site's pages.
struct RCrawlPoliteness {
    bool IgnoreRobots = false;
    int32_t MaxHostConnections = kHarvestMaxHostConnections.Default;
    std::chrono::milliseconds HostDelay{kHarvestHostDelayMs.Default};
    bool RefusePrivateRedirects = true;

    bool operator==(const RCrawlPoliteness&) const = default;
};

// Which pages a harvest renders in a headless browser (render/ut_Browser.h): Auto those that
// look built by their scripts (render::LooksBuiltByScripts), and once more the home and
// contact pages of a site whose crawl found no address; Always every page; Never none.
enum class TRenderMode { Auto, Always, Never };

// "auto", "always", "never".
std::string_view RenderModeName(TRenderMode Mode);
// The mode a word names, blanks around it and letter case aside; nothing for another word.
std::optional<TRenderMode> ParseRenderMode(std::string_view Text);
// Auto, unless the environment's MERCARO_RENDER names another mode: a machine where no
// browser may run (a server, a test run) says so once for every front end.
TRenderMode DefaultRenderMode();

struct RHarvestSettings {
    int32_t Threads = kHarvestThreads.Default;
    uint16_t TimeOut = static_cast<uint16_t>(kHarvestTimeOut.Default);
    int32_t Depth = kHarvestDepth.Default;
    int32_t MaxPages = kHarvestMaxPages.Default;
    int32_t MaxEmailsPerSite = kHarvestMaxEmailsPerSite.Default;
    // True: the address pattern alone; false: also the forms people write addresses in.
    bool PatternOnly = false;
    // True: each page's phones, WhatsApp numbers and profiles are reported beside its
    // addresses (contacts/ut_ContactFinders.h).
    bool FindContacts = true;
    // True: the crawl of the links alone, page for page (ThreadSearchMail::ClassicCrawl);
    // false: also the sitemap's and the usual paths' contact and legal-notice pages.
    bool ClassicCrawl = false;
    RCrawlPoliteness Politeness;
    TRenderMode Render = DefaultRenderMode();
    // The browser to render with: a path or a name on PATH; empty: the usual ones
    // (render::FindBrowser).
    std::string Browser;

    bool operator==(const RHarvestSettings&) const = default;
};

// A setting of the section "Harvest" by its key ("IgnoreRobots"); empty when absent.
using THarvestSettingLookup = std::function<std::string(std::string_view Key)>;

// The section "[Harvest]" as the settings file states it: "PatternOnly=1" keeps the harvest
// to the address pattern, "ClassicCrawl=1" to the crawl of the links, "MaxEmailsPerSite" bounds
// the addresses kept from one site, "IgnoreRobots=1" turns robots.txt off, "MaxHostConnections"
// and "HostDelayMs" bound the requests to one host, "RefusePrivateRedirects=0" lets redirects
// into private ranges be followed (anything else refuses them), "Contacts=0" keeps the harvest
// to e-mail addresses (anything else also finds phones and profiles), "Render=auto|always|never"
// says which pages are rendered (another word: auto) and "Browser" names the browser. A number
// outside its bound, or not a whole number, is the default; blanks around a value do not count.
// The threads, time-out and depth are the front end's to set. A null lookup reads as an empty
// section.
RHarvestSettings ReadHarvestSettings(const THarvestSettingLookup& Setting);
// The politeness of that section alone.
RCrawlPoliteness ReadCrawlPoliteness(const THarvestSettingLookup& Setting);

// Where a new harvest takes its settings from: the desktop hands in its settings file at
// start-up, so that each harvest reads the file as it stands when the harvest is made. None
// set: the defaults. Safe on any thread.
void SetHarvestSettingsSource(std::function<RHarvestSettings()> Source);
RHarvestSettings CurrentHarvestSettings();
// The same source seen for its politeness alone: a source of politeness stands for settings
// with their defaults and that politeness.
void SetCrawlPolitenessSource(std::function<RCrawlPoliteness()> Source);
RCrawlPoliteness CurrentCrawlPoliteness();

}  // namespace mercaro
