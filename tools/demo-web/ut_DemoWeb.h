// The demo web: company sites made up from a seed, and the pages of a web search engine that
// finds them, in the result-page markup the reference plug-in decodes. Everything here is a
// pure function of the seed and the site count, so a test can tell in advance which sites a
// keyword finds and which addresses a harvest must bring back from each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro::demoweb {

struct TDemoSite {
    int Index = 0;                   // 0, 1, ... in the order of the loopback addresses
    std::string Host;                // "www.<company>.test"
    std::string Address;             // its own loopback address
    std::string Company;             // display name
    std::string MailDomain;          // the domain of its addresses
    std::vector<std::string> Words;  // what it makes: the words a query finds it by
    // Addresses on the home page and the pages it links to, in lower case, each once: what a
    // harvest of depth 1 finds.
    std::vector<std::string> Emails;
    // Addresses only on pages two links away from the home page.
    std::vector<std::string> DeepEmails;
    int Partner = 0;  // the site its home page links to
    // What else varies between sites: the contact person's address, and whether the about
    // and news pages show an address.
    std::string Person;
    bool HasHr = false;
    bool HasPress = false;
};

// Maximum of sites one demo web holds: the addresses .1 to .254 of one /24.
inline constexpr int kMaxDemoSites = 254;

// Count sites on consecutive loopback addresses from FirstAddress on (an address ending in .0
// starts at .1), all inside FirstAddress's /24. Throws std::invalid_argument, naming the
// options to change, when FirstAddress is not in 127.0.0.0/8 or the sites do not fit.
std::vector<TDemoSite> MakeDemoSites(int Count, uint32_t Seed, const std::string& FirstAddress);

// The host as addresses and links show it: with ":port" unless the port is 80.
std::string DisplayHost(const TDemoSite& Site, int Port);

// The page at Path of a site, or empty when the site has no such page.
std::string SitePage(const std::vector<TDemoSite>& Sites, const TDemoSite& Site,
                     std::string_view Path, int Port);

// The result page of Query from result record Start on, kPageHits hits at most. A site is hit
// when one of its words is among the query's words (ASCII letters and digits, any case);
// sites that match more words come first, then by index.
inline constexpr int kPageHits = 40;
std::vector<const TDemoSite*> QueryHits(const std::vector<TDemoSite>& Sites,
                                        std::string_view Query);
std::string ResultPage(const std::vector<TDemoSite>& Sites, std::string_view Query, int Start,
                       int Port);

// "ADDRESS NAME" lines for every site, for MERCARO_RESOLVE.
std::string HostsFileText(const std::vector<TDemoSite>& Sites);

// One tab-separated line per site under a header line: host, address, port, company, words
// and the two address lists, each joined with ",".
std::string ManifestText(const std::vector<TDemoSite>& Sites, int Port);

}  // namespace mercaro::demoweb
