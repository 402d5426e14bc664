#include "tools/demo-web/ut_DemoWeb.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>

namespace mercaro::demoweb {

namespace {

// Not std::mt19937 with a distribution: the standard leaves the distributions to the library,
// and the sites must come out the same wherever the demo is built.
class TRandom {
public:
    explicit TRandom(uint64_t Seed) : state_(Seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    size_t Below(size_t Bound) { return static_cast<size_t>(Next() % Bound); }
    bool Chance(int Percent) { return Below(100) < static_cast<size_t>(Percent); }

private:
    uint64_t state_;
};

constexpr std::array<std::string_view, 40> kMakers = {
    "Nordlicht",  "Sunrise",   "Bluewater", "Greenfield", "Redstone", "Silverline", "Goldcrest",
    "Everbright", "Northstar", "Oakridge",  "Harbour",    "Summit",   "Pioneer",    "Crystal",
    "Maple",      "Eastwind",  "Westbrook", "Highland",   "Lakeside", "Riverbend",  "Ironwood",
    "Starlight",  "Brightway", "Cedar",     "Falcon",     "Horizon",  "Jade",       "Kingsway",
    "Lotus",      "Meridian",  "Nova",      "Orchid",     "Pinnacle", "Quartz",     "Rainbow",
    "Sapphire",   "Tiger",     "Unity",     "Vertex",     "Zenith"};

constexpr std::array<std::string_view, 30> kProducts = {
    "lamp",  "led",   "pump",    "valve", "bearing",   "textile", "furniture", "ceramic",
    "glass", "cable", "tool",    "paper", "plastic",   "steel",   "machine",   "toy",
    "shoe",  "bag",   "garment", "tea",   "coffee",    "wine",    "solar",     "battery",
    "motor", "fan",   "printer", "label", "packaging", "chemical"};

constexpr std::array<std::string_view, 6> kForms = {"Co., Ltd.",  "GmbH",        "Ltd",
                                                    "Industries", "Trading Co.", "Manufacturing"};

// Endings the harvest's address check knows; an address at an unknown ending is not one.
constexpr std::array<std::string_view, 10> kMailEndings = {
    ".com", ".de", ".co.uk", ".net", ".com.cn", ".fr", ".it", ".nl", ".es", ".org"};

constexpr std::array<std::string_view, 8> kPeople = {
    "anna.berg", "li.wei", "j.smith", "m.rossi", "k.tanaka", "p.dubois", "s.novak", "e.garcia"};

// One site in fifteen shows no address and links to no page of its own, as small sites do.
constexpr int kBareSiteEvery = 15;

std::string Lower(std::string_view Text) {
    std::string out(Text);
    for (char& c : out) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return out;
}

std::string Capitalised(std::string_view Word) {
    std::string out(Word);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') {
        out[0] = static_cast<char>(out[0] - ('a' - 'A'));
    }
    return out;
}

std::string HtmlEscape(std::string_view Text) {
    std::string out;
    for (const char c : Text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Join(const std::vector<std::string>& Items, std::string_view Separator) {
    std::string out;
    for (const std::string& item : Items) {
        if (!out.empty()) {
            out += Separator;
        }
        out += item;
    }
    return out;
}

bool IsBare(const TDemoSite& Site) {
    return Site.Index % kBareSiteEvery == kBareSiteEvery - 1;
}

std::string Address(const std::string& Local, const TDemoSite& Site) {
    return Local + "@" + Site.MailDomain;
}

std::string MailLink(const std::string& Mail) {
    return "<a href=\"mailto:" + Mail + "\">" + Mail + "</a>";
}

std::string PageHead(const TDemoSite& Site, std::string_view Title) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(Title) +
           " - " + HtmlEscape(Site.Company) +
           "</title>\n<link href=\"/style.css\" rel=\"stylesheet\"></head>\n<body>\n";
}

std::string Navigation() {
    // Relative, absolute-path and mixed-case links, as real sites write them.
    return "<div class=\"nav\"><a href=\"/\">Home</a> | <a href=\"about.html\">About us</a> | "
           "<a href='products.html'>Products</a> | <a HREF=\"news.html\">News</a> | "
           "<a href=\"/contact.html\">Contact</a></div>\n";
}

std::string Footer(const TDemoSite& Site) {
    return "<div class=\"footer\">&copy; " + HtmlEscape(Site.Company) +
           ". All rights reserved.</div>\n</body></html>\n";
}

std::string HomePage(const std::vector<TDemoSite>& Sites, const TDemoSite& Site, int Port) {
    const TDemoSite& partner = Sites[static_cast<size_t>(Site.Partner)];
    std::string html = PageHead(Site, "Home");
    if (!IsBare(Site)) {
        html += Navigation();
    }
    html += "<img src=\"/img/logo@2x.png\" alt=\"" + HtmlEscape(Site.Company) + "\">\n";
    html += "<h1>" + HtmlEscape(Site.Company) + "</h1>\n<p>We make " + Join(Site.Words, ", ") +
            " for customers in more than forty countries.</p>\n";
    if (IsBare(Site)) {
        // Spelled out, as people write an address to keep it from simple collectors.
        html += "<p>Write to info [at] " + Site.MailDomain + "</p>\n";
    } else {
        html += "<p>General enquiries: " + MailLink(Address("info", Site)) + "</p>\n";
    }
    html += "<p>Our partner: <a href=\"http://" + DisplayHost(partner, Port) + "/\">" +
            HtmlEscape(partner.Company) + "</a></p>\n";
    return html + Footer(Site);
}

// The site's telephone, written for callers abroad as company sites do: the country code, then
// the national number in groups. The numbers are of the ranges set aside for drama and
// examples where a country has one.
std::string Telephone(const TDemoSite& Site) {
    const int n = Site.Index % 100;
    const std::string two = (n < 10 ? "0" : "") + std::to_string(n);
    switch (Site.Index % 4) {
        case 0:
            return "+44 20 7946 0" + two + "0";
        case 1:
            return "+33 1 42 68 53 " + two;
        case 2:
            return "+49 30 1234 56" + two;
        default:
            return "+86 21 5555 00" + two;
    }
}

std::string ContactPage(const TDemoSite& Site) {
    std::string html = PageHead(Site, "Contact") + Navigation();
    html += "<h2>Contact us</h2>\n<p>Sales: " + MailLink(Address("sales", Site)) + "</p>\n";
    html += "<p>Tel: " + Telephone(Site) + "</p>\n";
    html += "<p>Export department: " + Address("export", Site) + "<br>\n";
    html += "Your contact person: " + HtmlEscape(Capitalised(Site.Person)) + ", " +
            Address(Site.Person, Site) + "</p>\n";
    html += "<p>Service: service [at] " + Site.MailDomain + "</p>\n";
    html += "<img src=\"/img/map@2x.png\" alt=\"map\">\n";
    return html + Footer(Site);
}

std::string AboutPage(const TDemoSite& Site) {
    std::string html = PageHead(Site, "About us") + Navigation();
    html += "<h2>About us</h2>\n<p>Founded in 1998, " + HtmlEscape(Site.Company) +
            " is a maker of " + Join(Site.Words, " and ") + ".</p>\n";
    html += "<img src=\"team/banner@3x.jpg\" alt=\"team\">\n";
    if (Site.HasHr) {
        html += "<p>Careers: " + Address("hr", Site) + "</p>\n";
    }
    html += "<p><a href=\"team.html\">Our management team</a></p>\n";
    return html + Footer(Site);
}

std::string ProductsPage(const TDemoSite& Site) {
    std::string html = PageHead(Site, "Products") + Navigation();
    html += "<h2>Products</h2>\n<ul>\n";
    for (const std::string& word : Site.Words) {
        html += "<li>" + Capitalised(word) + " series</li>\n";
    }
    // The sales address again, in capitals on some sites: it is still the same address.
    const std::string sales = Address("sales", Site);
    std::string shown = sales;
    if (Site.Index % 3 == 0) {
        for (char& c : shown) {
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
        }
    }
    html += "</ul>\n<p>Ask for a quotation: " + shown + "</p>\n";
    html +=
        "<p><a href=\"brochure.pdf\">Brochure</a> | <a href=\"catalogue.html\">Full "
        "catalogue</a></p>\n";
    return html + Footer(Site);
}

std::string NewsPage(const TDemoSite& Site) {
    std::string html = PageHead(Site, "News") + Navigation();
    html += "<h2>News</h2>\n<p>New " + Site.Words.front() + " line shown at the spring fair.</p>\n";
    if (Site.HasPress) {
        html += "<p>Press: " + MailLink(Address("press", Site)) + "</p>\n";
    }
    return html + Footer(Site);
}

std::string CataloguePage(const TDemoSite& Site) {
    return PageHead(Site, "Catalogue") + Navigation() +
           "<h2>Catalogue</h2>\n<p>Orders: " + Address("orders", Site) + "</p>\n" + Footer(Site);
}

std::string TeamPage(const TDemoSite& Site) {
    return PageHead(Site, "Team") + Navigation() + "<h2>Management</h2>\n<p>" +
           MailLink(Address("management", Site)) + "</p>\n" + Footer(Site);
}

// The spelled-out "[at]" addresses count: the harvest reads them as people do.
void FillAddresses(TDemoSite& Site) {
    if (IsBare(Site)) {
        Site.Emails = {Address("info", Site)};
        return;
    }
    Site.Emails = {Address("info", Site), Address("sales", Site), Address("export", Site),
                   Address(Site.Person, Site), Address("service", Site)};
    if (Site.HasHr) {
        Site.Emails.push_back(Address("hr", Site));
    }
    if (Site.HasPress) {
        Site.Emails.push_back(Address("press", Site));
    }
    Site.DeepEmails = {Address("orders", Site), Address("management", Site)};
}

uint32_t ParseAddress(const std::string& Text) {
    in_addr address{};
    if (::inet_pton(AF_INET, Text.c_str(), &address) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + Text);
    }
    return ntohl(address.s_addr);
}

std::string AddressText(uint32_t Address) {
    return std::to_string(Address >> 24) + "." + std::to_string((Address >> 16) & 0xFF) + "." +
           std::to_string((Address >> 8) & 0xFF) + "." + std::to_string(Address & 0xFF);
}

std::vector<std::string> QueryWords(std::string_view Query) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : Query) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            word += lower;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace

std::vector<TDemoSite> MakeDemoSites(int Count, uint32_t Seed, const std::string& FirstAddress) {
    if (Count < 1) {
        throw std::invalid_argument("at least one site");
    }
    uint32_t address = ParseAddress(FirstAddress);
    if ((address >> 24) != 127) {
        throw std::invalid_argument("--first-address " + FirstAddress +
                                    " is not a loopback address (127.x.y.z)");
    }
    if ((address & 0xFF) == 0) {
        ++address;
    }
    // Another demo web or test server may listen in the next block, so the sites stay in the
    // first address's own /24, where .0 and .255 are left out.
    const int room = 0xFF - static_cast<int>(address & 0xFF);
    if (Count > room) {
        throw std::invalid_argument(std::to_string(Count) + " sites do not fit in the /24 of " +
                                    FirstAddress + " (room for " + std::to_string(room) +
                                    "): lower --sites or move --first-address to x.y.z.1");
    }
    TRandom random(Seed);
    std::set<std::string> hosts;
    std::vector<TDemoSite> sites;
    for (int i = 0; i < Count; ++i) {
        TDemoSite site;
        site.Index = i;
        site.Address = AddressText(address++);
        const std::string maker(kMakers[random.Below(kMakers.size())]);
        const size_t first = random.Below(kProducts.size());
        size_t second = random.Below(kProducts.size() - 1);
        second += second >= first ? 1 : 0;
        site.Words = {std::string(kProducts[first]), std::string(kProducts[second])};
        if (random.Chance(40)) {
            const std::string third(kProducts[random.Below(kProducts.size())]);
            if (std::find(site.Words.begin(), site.Words.end(), third) == site.Words.end()) {
                site.Words.push_back(third);
            }
        }
        std::string label = Lower(maker) + "-" + site.Words.front();
        if (hosts.contains(label)) {
            label += "-" + std::to_string(i + 1);
        }
        hosts.insert(label);
        site.Host = "www." + label + ".test";
        site.MailDomain = label + std::string(kMailEndings[random.Below(kMailEndings.size())]);
        site.Company = maker + " " + Capitalised(site.Words.front()) + " " +
                       std::string(kForms[random.Below(kForms.size())]);
        site.Partner = Count == 1
                           ? 0
                           : static_cast<int>((static_cast<size_t>(i) + 1 +
                                               random.Below(static_cast<size_t>(Count - 1))) %
                                              static_cast<size_t>(Count));
        site.Person = std::string(kPeople[random.Below(kPeople.size())]);
        site.HasHr = random.Chance(67);
        site.HasPress = random.Chance(50);
        FillAddresses(site);
        sites.push_back(std::move(site));
    }
    return sites;
}

std::string DisplayHost(const TDemoSite& Site, int Port) {
    return Port == 80 ? Site.Host : Site.Host + ":" + std::to_string(Port);
}

std::string SitePage(const std::vector<TDemoSite>& Sites, const TDemoSite& Site,
                     std::string_view Path, int Port) {
    if (Path == "/" || Path == "/index.html") {
        return HomePage(Sites, Site, Port);
    }
    if (IsBare(Site)) {
        return {};
    }
    if (Path == "/contact.html") {
        return ContactPage(Site);
    }
    if (Path == "/about.html") {
        return AboutPage(Site);
    }
    if (Path == "/products.html") {
        return ProductsPage(Site);
    }
    if (Path == "/news.html") {
        return NewsPage(Site);
    }
    if (Path == "/catalogue.html") {
        return CataloguePage(Site);
    }
    if (Path == "/team.html") {
        return TeamPage(Site);
    }
    return {};
}

std::vector<const TDemoSite*> QueryHits(const std::vector<TDemoSite>& Sites,
                                        std::string_view Query) {
    const std::vector<std::string> words = QueryWords(Query);
    std::vector<std::pair<int, const TDemoSite*>> scored;
    for (const TDemoSite& site : Sites) {
        int score = 0;
        for (const std::string& word : site.Words) {
            score += std::find(words.begin(), words.end(), word) != words.end() ? 1 : 0;
        }
        if (score > 0) {
            scored.emplace_back(score, &site);
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const TDemoSite*> hits;
    hits.reserve(scored.size());
    for (const auto& [score, site] : scored) {
        hits.push_back(site);
    }
    return hits;
}

std::string ResultPage(const std::vector<TDemoSite>& Sites, std::string_view Query, int Start,
                       int Port) {
    const std::vector<const TDemoSite*> hits = QueryHits(Sites, Query);
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       HtmlEscape(Query) +
                       " - search</title></head>\n<body><div id=\"results\"><ol>\n";
    const size_t first = static_cast<size_t>(std::max(Start, 0));
    for (size_t i = first; i < hits.size() && i < first + kPageHits; ++i) {
        const TDemoSite& site = *hits[i];
        const std::string shown = DisplayHost(site, Port);
        html += "<li><div><h3><a href=\"http://" + shown + "/\">" + HtmlEscape(site.Company) +
                "</a></h3></div>\n<span class=url>" + shown + "</span>\n<div class=\"abstr\">" +
                HtmlEscape(site.Company) + " makes " + Join(site.Words, " and ") +
                " for export.</div>\n<div class=\"res\"><a href=\"/cache?u=" + shown +
                "\">Cached</a></div></li>\n";
    }
    html += "</ol></div></body></html>\n";
    return html;
}

std::string HostsFileText(const std::vector<TDemoSite>& Sites) {
    std::string text = "# The demo web's company sites.\n";
    for (const TDemoSite& site : Sites) {
        text += site.Address + " " + site.Host + "\n";
    }
    return text;
}

std::string ManifestText(const std::vector<TDemoSite>& Sites, int Port) {
    std::string text = "host\taddress\tport\tcompany\twords\temails\tdeep_emails\n";
    for (const TDemoSite& site : Sites) {
        text += site.Host + "\t" + site.Address + "\t" + std::to_string(Port) + "\t" +
                site.Company + "\t" + Join(site.Words, ",") + "\t" + Join(site.Emails, ",") + "\t" +
                Join(site.DeepEmails, ",") + "\n";
    }
    return text;
}

}  // namespace mercaro::demoweb
