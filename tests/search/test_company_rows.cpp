// The website rows as a list of companies: hosts of one registrable domain make one row that
// the other engines' hits fill, a web engine's hit of a site on the list of sites that are no
// company's is left out (a directory's is not), the duplicate tests still decide first, and
// the exports of open data's rows name its sources' terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ut_DomainList.h"
#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "search/ut_SearchResultRows.h"

namespace mercaro {
namespace {

TEST(RegistrableDomain, Table) {
    struct TCase {
        const char* Host;
        const char* Domain;
    };
    // The result is the public suffix plus one label, so its length depends on the suffix:
    // "shop.x.com" keeps two labels, "a.b.x.co.uk" three. Case and a trailing dot are normalised
    // away. An IP address has no suffix and comes back unchanged, as does the empty host.
    const TCase cases[] = {
        {"www.x.com", "x.com"},
        {"shop.x.com", "x.com"},
        {"x.com", "x.com"},
        {"WWW.X.Com.", "x.com"},
        {"x.co.uk", "x.co.uk"},
        {"a.b.x.co.uk", "x.co.uk"},
        {"co.uk", "co.uk"},                    // a public suffix stands for itself
        {"x.blogspot.com", "x.blogspot.com"},  // a private suffix: each user's own site
        {"127.0.0.1", "127.0.0.1"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RegistrableDomain(c.Host), c.Domain) << c.Host;
    }
}

TEST(DomainList, ListedDomainsCoverTheirSubdomainsCaseBlind) {
    TDomainList list;
    list.Add(" Amazon.DE. ");
    list.Add("");
    // The first entry is trimmed of its blanks and trailing dot and counts once. The empty one is
    // dropped, so a blank entry can't become a listed domain.
    EXPECT_EQ(list.Size(), 1U);
    EXPECT_TRUE(list.Contains("amazon.de"));
    EXPECT_TRUE(list.Contains("WWW.amazon.de"));
    // A match has to begin at a label: "notamazon.de" ends in the listed text but not after a dot.
    // The next check holds the other end, where a listed name may not be followed by more labels.
    EXPECT_FALSE(list.Contains("notamazon.de"));
    EXPECT_FALSE(list.Contains("amazon.de.example"));
}

// The one name serves as company and title. It is copied into CompanyName first and moved into
// Title last; the other way round CompanyName would be empty.
RSearchRecord Hit(std::u16string url, std::u16string company, std::u16string engine = u"Brave",
                  int32_t engineType = MRC_ENGINE_TYPE_WEB) {
    RSearchRecord hit;
    hit.Url = std::move(url);
    hit.CompanyName = company;
    hit.Title = std::move(company);
    hit.SearchEngineCode = std::move(engine);
    hit.SearchEngineType = engineType;
    return hit;
}

RSearchRecord WithContacts(RSearchRecord hit, std::u16string tel, std::u16string email,
                           std::u16string address) {
    hit.Tel = std::move(tel);
    hit.EMail = std::move(email);
    hit.Address = std::move(address);
    return hit;
}

// Merging and the list of sites are independent: Rules(true) merges hosts and leaves no site out.
TSearchResultRows::RCompanyRules Rules(bool merge, const std::vector<std::string>& listed = {}) {
    TSearchResultRows::RCompanyRules rules;
    rules.MergeDomains = merge;
    for (const std::string& domain : listed) {
        rules.NonCompanySites.Add(domain);
    }
    return rules;
}

// Keeps the order of the rows, so the tests also check which hit came first.
std::vector<std::string> Urls(const TSearchResultRows& rows) {
    std::vector<std::string> urls;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        urls.push_back(TextToUtf8(rows.Row(i).Url));
    }
    return urls;
}

TEST(CompanyRows, HostsOfOneRegistrableDomainAreOneRow) {
    struct TCase {
        const char* Name;
        std::vector<const char16_t*> Hosts;
        std::vector<std::string> Rows;
    };
    const std::vector<TCase> cases = {
        {"www and a shop of one company", {u"www.x.com", u"shop.x.com"}, {"www.x.com"}},
        {"the bare domain after its www", {u"http://www.x.com/a", u"x.com/b"}, {"www.x.com"}},
        {"a country's second level",
         {u"x.co.uk", u"www.x.co.uk", u"y.co.uk"},
         {"x.co.uk", "y.co.uk"}},
        {"one name under two suffixes is two companies",
         {u"www.x.com", u"www.x.co.uk"},
         {"www.x.com", "www.x.co.uk"}},
        {"users of a private suffix are each their own",
         {u"a.blogspot.com", u"b.blogspot.com"},
         {"a.blogspot.com", "b.blogspot.com"}},
    };
    for (const TCase& c : cases) {
        TSearchResultRows rows;
        rows.SetCompanyRules(Rules(true));
        // Numbers the names, "Company 1", "Company 2", so that the company-name duplicate test
        // can't be what joins two hits. Only the domain is left as the reason.
        int n = 0;
        for (const char16_t* host : c.Hosts) {
            rows.AddSearchRecord(Hit(host, u"Company " + IntToText(++n)));
        }
        EXPECT_EQ(Urls(rows), c.Rows) << c.Name;
    }
}

TEST(CompanyRows, AMergeKeepsTheFirstTextsFillsTheEmptyContactsAndNamesEveryEngine) {
    TSearchResultRows rows;
    rows.SetCompanyRules(Rules(true));
    EXPECT_TRUE(rows.AddSearchRecord(
        WithContacts(Hit(u"www.x.com", u"X Valves", u"Brave"), u"", u"info@x.com", u"")));
    // False means that no new row was made, not that the hit was lost: its phone and address go
    // into the empty fields, while the e-mail already there stays.
    EXPECT_FALSE(rows.AddSearchRecord(
        WithContacts(Hit(u"x.com", u"X Valves GmbH", u"OpenStreetMap", MRC_ENGINE_TYPE_DIRECTORY),
                     u"+49 30 1", u"sales@x.com", u"Hauptstraße 5, Berlin")));
    // The same host again: the duplicate test refuses it, and it still fills the row.
    EXPECT_FALSE(rows.AddSearchRecord(WithContacts(
        Hit(u"www.x.com", u"X", u"Wikidata", MRC_ENGINE_TYPE_DIRECTORY), u"+49 30 2", u"", u"")));
    // A second hit from Brave must not name the engine twice in the row's list.
    EXPECT_FALSE(rows.AddSearchRecord(Hit(u"shop.x.com", u"X shop", u"Brave")));
    ASSERT_EQ(rows.RowCount(), 1U);
    const RSearchResultRow& row = rows.Row(0);
    EXPECT_EQ(row.CompanyName, u"X Valves");
    EXPECT_EQ(row.Url, u"www.x.com");
    // The first phone to arrive wins: Wikidata's "+49 30 2" comes when the field is already
    // filled.
    EXPECT_EQ(row.Tel, u"+49 30 1");
    EXPECT_EQ(row.EMail, u"info@x.com");
    EXPECT_EQ(row.Address, u"Hauptstraße 5, Berlin");
    EXPECT_EQ(row.SearchEngine, u"Brave, OpenStreetMap, Wikidata");
}

TEST(CompanyRows, WebHitsOfSitesOnTheListAreLeftOutButNotADirectorysRows) {
    TSearchResultRows rows;
    rows.SetCompanyRules(Rules(true, {"amazon.de", "wikipedia.org"}));
    EXPECT_FALSE(rows.AddSearchRecord(Hit(u"www.amazon.de/valves", u"Valves at Amazon")));
    EXPECT_FALSE(rows.AddSearchRecord(Hit(u"de.wikipedia.org/wiki/Ventil", u"Ventil")));
    // The listed name stands at the front of this host, whose registrable domain is x.com, so the
    // list does not cover it.
    EXPECT_TRUE(rows.AddSearchRecord(Hit(u"amazon.de.x.com", u"Not Amazon")));
    // Same site as the first hit, but the engine's type is directory, and the list applies to web
    // hits only.
    EXPECT_TRUE(rows.AddSearchRecord(
        Hit(u"www.amazon.de", u"Amazon Deutschland", u"Wikidata", MRC_ENGINE_TYPE_DIRECTORY)));
    EXPECT_EQ(Urls(rows), (std::vector<std::string>{"amazon.de.x.com", "www.amazon.de"}));

    // Without rules, as the rows always were: every site, each host its own row.
    TSearchResultRows plain;
    EXPECT_TRUE(plain.AddSearchRecord(Hit(u"www.amazon.de", u"A")));
    EXPECT_TRUE(plain.AddSearchRecord(Hit(u"shop.amazon.de", u"B")));
    EXPECT_EQ(plain.RowCount(), 2U);
}

TEST(CompanyRows, TheDuplicateTestsDecideFirst) {
    TSearchResultRows rows;
    rows.SetCompanyRules(Rules(true));
    EXPECT_TRUE(rows.AddSearchRecord(Hit(u"a.example", u"Alpha")));
    // Listed company on a new domain: refused by the company-name test, and no row to fill.
    EXPECT_FALSE(rows.AddSearchRecord(WithContacts(Hit(u"b.example", u"Alpha"), u"1", u"", u"")));
    EXPECT_EQ(Urls(rows), std::vector<std::string>{"a.example"});
    // The phone "1" came with b.example. Filling Alpha's row from it would mix the contacts of two
    // domains that share only a name.
    EXPECT_EQ(rows.Row(0).Tel, u"");
    // Web pages (ResultType 1) are pages, not companies: never merged.
    RSearchRecord page = Hit(u"http://www.a.example/about", u"About");
    page.ResultType = 1;
    EXPECT_TRUE(rows.AddSearchRecord(page));
    EXPECT_EQ(rows.RowCount(), 2U);
}

TEST(CompanyRows, ARowDeletedOrClearedNoLongerTakesItsDomainsHits) {
    TSearchResultRows rows;
    rows.SetCompanyRules(Rules(true));
    rows.AddSearchRecord(Hit(u"www.x.com", u"X"));
    // Deleting must also forget the row's domain. If x.com were still known, the next hit would be
    // merged into a row that is gone and the call would return false.
    rows.DeleteRows({0});
    EXPECT_TRUE(rows.AddSearchRecord(Hit(u"shop.x.com", u"X shop")));
    rows.Clear();
    EXPECT_TRUE(rows.AddSearchRecord(Hit(u"www.x.com", u"X again")));
}

TEST(CompanyRows, ExportsOfOpenDataRowsNameTheirSourcesTerms) {
    struct TCase {
        const char* Name;
        std::vector<const char16_t*> Engines;
        std::vector<std::string> InLine;  // empty: no line
    };
    const std::vector<TCase> cases = {
        {"web engines only", {u"Brave", u"SearXNG"}, {}},
        {"OpenStreetMap", {u"Brave", u"OpenStreetMap"}, {"OpenStreetMap contributors", "ODbL"}},
        {"Wikidata", {u"Wikidata"}, {"Wikidata", "CC0"}},
        {"both", {u"OpenStreetMap", u"Wikidata"}, {"ODbL", "CC0"}},
    };
    for (const TCase& c : cases) {
        TSearchResultRows rows;
        int n = 0;
        for (const char16_t* engine : c.Engines) {
            ++n;
            // Host and name differ for each engine, so every hit makes a row and the line counts
            // below can rely on it. The engine type stays at web even for OpenStreetMap, so the
            // terms have to follow from the engine's name.
            rows.AddSearchRecord(
                Hit(u"www.site" + IntToText(n) + u".example", u"C" + IntToText(n), engine));
        }
        const std::string text = TextToUtf8(BuildExportText(
            rows, SearchExportFieldNames(), SearchExportCaptions(), TExportCells::Spreadsheet));
        const std::string attribution = TextToUtf8(rows.ExportAttribution());
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        if (c.InLine.empty()) {
            EXPECT_EQ(attribution, "") << c.Name;
            EXPECT_EQ(lines, 1 + c.Engines.size()) << c.Name;
            continue;
        }
        // Captions, one line per row and the terms: two engines with open data among them give 4
        // lines, against 3 for two web engines.
        EXPECT_EQ(lines, 2 + c.Engines.size()) << c.Name << ": the terms are one more line";
        // The text ends in "\r\n". Searching back from the second-last character skips that final
        // newline and finds the one before the last line, so the piece cut out still carries its
        // own line end.
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(last, attribution + "\r\n") << c.Name;
        for (const std::string& part : c.InLine) {
            EXPECT_NE(attribution.find(part), std::string::npos) << c.Name << ": " << attribution;
        }
    }
}

}  // namespace
}  // namespace mercaro
