// The decoders on the pages a hostile site can serve, where a cost that grows with the
// square of the page would show: the address forms on a page that is nothing but finds, and
// the robots.txt rules of a file of thousands of wildcard rules against long addresses.
// Every figure is per CPU second (bytes_per_second of the page or the paths matched), at
// 256 KiB, 1 MiB and 4 MiB: linear work gives the same rate at every size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ut_EmailForms.h"
#include "core/ut_Text.h"
#include "harvest/ut_RobotsTxt.h"

namespace mercaro {
namespace {

// Size bytes of "a&#64;bb.com ": every unit a find, no tag anywhere.
void BM_EmailFormsAllFinds(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    std::string page;
    while (page.size() < size) {
        page += "a&#64;bb.com ";
    }
    const std::u16string text = Utf8ToText(page);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        benchmark::DoNotOptimize(FindEmailForms(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_EmailFormsAllFinds)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

// 15,500 wildcard rules that read the whole path and never match.
TRobotsRules HostileRules() {
    std::string file = "User-agent: *\n";
    for (int i = 0; i < 15500; ++i) {
        file += "Disallow: /*a*" + std::to_string(i) + "z\n";
    }
    return TRobotsRules::Parse(file);
}

// Links of 20 KB, as many as make the size: what the pages of one site are matched by.
void BM_RobotsLinksOf20KB(benchmark::State& state) {
    const TRobotsRules rules = HostileRules();
    const std::string link = "/" + std::string(20'000, 'a');
    const auto count = static_cast<size_t>(state.range(0)) / link.size();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        for (size_t i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(rules.Allowed(link));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count * link.size()));
}
BENCHMARK(BM_RobotsLinksOf20KB)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

// One link of the whole size.
void BM_RobotsOneLongLink(benchmark::State& state) {
    const TRobotsRules rules = HostileRules();
    const std::string link = "/" + std::string(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
        benchmark::DoNotOptimize(rules.Allowed(link));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(link.size()));
}
BENCHMARK(BM_RobotsOneLongLink)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mercaro

BENCHMARK_MAIN();
