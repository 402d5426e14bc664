// What the finders of phones, WhatsApp numbers and profiles cost. On 1 MiB of company HTML
// (footers, contact blocks, JSON-LD, tel: links, prose with dates, prices and register
// numbers) the finders' rate stands beside the e-mail scan's on the same page, in bytes per
// CPU second. A harvest of a loopback web of company sites at depth 1 is timed with the
// finders on and off ("[Harvest] Contacts=0") in the same run, in wall time per harvest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "contacts/ut_ContactFinders.h"
#include "core/ut_EmailForms.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;

// One block of a company page, about 3 KB, numbered so that its finds differ.
std::string CompanyBlock(int Index) {
    const std::string n = std::to_string(1000 + (Index % 9000));

    return R"(<div class="product"><h2>Kugelhahn DN )" + n + R"(</h2>
<p>Lieferbar ab 31.12.2024, Artikel-Nr. 4711-)" +
           n + R"(, Preis 1.299,00 € zzgl. MwSt.
Unsere Armaturen werden seit 1987 in Berlin gefertigt und nach DIN EN 12516 geprüft. Jede
Charge erhält ein Prüfzeugnis 3.1 nach EN 10204; auf Wunsch liefern wir in 24-48 Stunden.</p>
<p>Bei Fragen zu Bestellung 2024-)" +
           n + R"( schreiben Sie an vertrieb)" + n + R"(@muster-gmbh.de
oder nutzen Sie das Formular. Mindestbestellwert 250 €, Versand ab Lager 10115 Berlin.</p>
<table><tr><td>Nennweite</td><td>DN )" +
           n + R"(</td></tr><tr><td>Druckstufe</td><td>PN 40</td></tr>
<tr><td>Gewicht</td><td>12,5 kg</td></tr></table></div>
<script>window.dataLayer.push({"event":"view","sku":"4711-)" +
           n + R"(","price":1299.00});</script>
<div class="contact-box"><i class="fa fa-phone"></i> <a href="tel:+4930123)" +
           n + R"(">030 123 )" + n + R"(</a>
<p>Telefon: 030 12345)" +
           n.substr(0, 3) + R"( · Fax: 030 54321)" + n.substr(0, 3) + R"(</p>
<a href="https://wa.me/4915123)" +
           n + R"(">WhatsApp</a>
<a href="https://www.facebook.com/sharer.php?u=https://www.muster-gmbh.de/p/)" +
           n + R"(">Teilen</a>
<a href="https://www.linkedin.com/company/muster-)" +
           n + R"(/">LinkedIn</a></div>
<footer><p>Muster GmbH · Musterstraße 1 · 10115 Berlin · USt-IdNr.: DE 123456789 ·
HRB 123456 B · IBAN: DE89 3704 0044 0532 0130 00</p></footer>
)";
}

// Size bytes of blocks in UTF-8; pages of another Seed hold other numbers.
std::string CompanyHtml(size_t Size, int Seed = 0) {
    std::string page = R"(<!DOCTYPE html><html lang="de"><head><title>Muster GmbH</title>
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Organization",
"telephone":"+49 30 12345678","faxNumber":"+49 30 12345679","email":"info@muster-gmbh.de",
"address":{"addressCountry":"DE"},"sameAs":["https://www.instagram.com/muster.gmbh/"]}</script>
</head><body>)";
    for (int i = 0; page.size() < Size; ++i) {
        page += CompanyBlock(Seed * 1000 + i);
    }
    return page + "</body></html>";
}

// range(1) pages of range(0) bytes in turn: one page read again and again finds the numbers
// its thread read before (a site's footer on each of its pages); eight pages of numbers of
// their own read almost every number afresh.
void BM_ContactFindersOnCompanyHtml(benchmark::State& state) {
    std::vector<std::u16string> pages;
    std::vector<int64_t> sizes;  // in UTF-8, as the page came
    for (int64_t i = 0; i < state.range(1); ++i) {
        const std::string page =
            CompanyHtml(static_cast<size_t>(state.range(0)), static_cast<int>(i));
        pages.push_back(Utf8ToText(page));
        sizes.push_back(static_cast<int64_t>(page.size()));
    }
    size_t next = 0;
    int64_t bytes = 0;
    int64_t finds = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        const std::u16string& html = pages[next];
        bytes += sizes[next];
        next = (next + 1) % pages.size();
        const contacts::RPageContacts page = contacts::FindPageContacts(
            {.Html = html, .Url = u"", .SiteHost = u"www.muster-gmbh.de", .SiteCountry = {}});
        finds += static_cast<int64_t>(page.Finds.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["finds"] =
        benchmark::Counter(static_cast<double>(finds), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ContactFindersOnCompanyHtml)
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 8})
    ->Unit(benchmark::kMillisecond);

// The harvest's own e-mail scan (pattern and the written forms) on the same page.
void BM_EmailScanOnCompanyHtml(benchmark::State& state) {
    const std::string page = CompanyHtml(static_cast<size_t>(state.range(0)));
    const std::u16string html = Utf8ToText(page);
    size_t found = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        ForEachPageEmail(html, TEmailForms::All, [&](std::u16string_view) {
            ++found;
            return true;
        });
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
    state.counters["finds"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EmailScanOnCompanyHtml)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

constexpr int kSites = 40;
// Bytes of one page of the web: a home page, its contact page and its legal notice.
constexpr size_t kPageSize = 48 << 10;

std::string SiteName(int Index) {
    return "www.firma" + std::to_string(Index) + ".de";
}

// A web of company sites on loopback: a home page linking its contact page and legal notice.
void AddCompanySites(testing::TTestWeb& Web) {
    const std::string body = CompanyHtml(kPageSize);
    const std::string links =
        R"(<a href="/kontakt.html">Kontakt</a> <a href="/impressum.html">Impressum</a>)";
    for (int i = 0; i < kSites; ++i) {
        Web.AddName(SiteName(i), "127.0.2." + std::to_string(i + 1));
        Web.AddPage(SiteName(i), "/", links + body);
        Web.AddPage(SiteName(i), "/kontakt.html", body);
        Web.AddPage(SiteName(i), "/impressum.html", body);
    }
}

// range(0): 1 with the finders, 0 without, as the settings file turns them off.
void BM_HarvestOfCompanySites(benchmark::State& state) {
    testing::TTestWeb web;
    AddCompanySites(web);
    const bool contacts = state.range(0) != 0;
    int64_t finds = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        RHarvestSettings settings = ReadHarvestSettings([&](std::string_view Key) {
            return Key == "Contacts" && !contacts ? std::string("0") : std::string();
        });
        settings.Threads = 8;
        settings.Depth = 1;
        testing::TMessageLog log;
        ThreadSearchEmailMain harvest(settings);
        harvest.CustomerList = std::make_unique<TCustomerList>();
        for (int i = 0; i < kSites; ++i) {
            RCustomerRecord record;
            record.Row = i + 1;
            record.CustomerCode = IntToText(i + 1);
            record.HomePage = Utf8ToText(web.HomePage(SiteName(i)));
            harvest.CustomerList->push_back(record);
        }
        harvest.Target = log.Target();
        harvest.Resolver = web.Resolver();
        harvest.Start();
        if (!log.WaitFor(WM_EMAIL_FINISHED, 120s)) {
            state.SkipWithError("the harvest did not finish");
            break;
        }
        harvest.WaitFor();
        finds += static_cast<int64_t>(log.Count(WM_EMAIL_COUNT));
    }
    state.counters["finds"] =
        benchmark::Counter(static_cast<double>(finds), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HarvestOfCompanySites)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace mercaro

BENCHMARK_MAIN();
