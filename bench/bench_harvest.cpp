// One site crawl of a page with very many distinct addresses, from a loopback server to the
// grid the e-mail screen and the command line keep: each new address costs one event and
// one append to its row's cell, so the time per address stays flat as the page grows (it
// grew with the list when every address re-sent the site's joined list). Figures are
// addresses per second of wall time, the server's work included.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"
#include "results/ut_EmailGrid.h"
#include "tests/harvest/harvest_test_web.h"

namespace mercaro {
namespace {

constexpr const char* kSite = "www.many.test";
constexpr const char* kSiteIp = "127.0.0.2";

void BM_CrawlPageOfAddresses(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    testing::TTestWeb web;
    web.AddName(kSite, kSiteIp);
    std::string page;
    for (int i = 0; i < count; ++i) {
        page += "sales" + std::to_string(i) + "@many-corp.com\r\n";
    }
    web.AddPage(kSite, "/", page);
    int64_t addresses = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        TEmailGrid grid;
        grid.AddRow(u"1", u"Many", web.HomePage16(kSite));
        const auto target = std::make_shared<TCallbackMessageTarget>([&](TMessage& Msg) {
            if (const auto event = TakeHarvestEvent(Msg)) {
                grid.Apply(*event);
            }
        });
        ThreadSearchMail crawler;
        crawler.HomePage = web.HomePage16(kSite);
        crawler.HostIp = Utf8ToText(kSiteIp);
        crawler.GridRow = 1;
        crawler.SearchLevelCount = 0;
        crawler.SearchMaxPageCount = 60;
        crawler.MaxEmailsPerSite = count;
        crawler.Target = target;
        crawler.Resolver = web.Resolver();
        crawler.Start();
        crawler.WaitFor();
        addresses += grid.SearchEmailCount();
        benchmark::DoNotOptimize(grid.Cell(TEmailGrid::kEMailsCol, 1).size());
    }
    state.SetItemsProcessed(addresses);
}
BENCHMARK(BM_CrawlPageOfAddresses)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(35000)  // about as many as one page of kCrawlPageMaxSize holds
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace mercaro

BENCHMARK_MAIN();
