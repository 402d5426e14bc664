// The website search's speed: a whole job against a local engine that answers each result
// page after 50 ms, beside the ideal time for the worker limit; and many hits through
// acceptance and cleaning into the rows.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "search/ut_HttpSearchEngineDll.h"
#include "search/ut_SearchResultRows.h"
#include "tests/search/fake_engine.h"

namespace {

using namespace mercaro;
using namespace std::chrono_literals;

constexpr int kPages = 25;
constexpr int kHitsPerPage = 40;
constexpr auto kPageDelay = 50ms;

// One job of 25 pages; returns the time from the start to the handled finished message.
std::chrono::duration<double> RunJob(int32_t workerLimit, size_t& rowsFound) {
    TSearchResultRows rows;
    bool finished = false;
    std::unique_ptr<THttpSearchEngineDll> engine;
    const auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        if (msg.Msg == WM_SEARCH_RECORD) {
            if (auto hit = msg.TakePayload<RSearchRecord>()) {
                rows.AddSearchRecord(*hit);
            }
        } else if (msg.Msg == WM_SEARCH_FINISHED) {
            // The driver goes after this handler: its dispatcher is still inside the send.
            engine->SetSearchState(0);
            finished = true;
        }
    });
    engine = std::make_unique<THttpSearchEngineDll>(Utf8ToText(SENGINE_AL_PATH));
    engine->_SearchEngineInfo.TimeOut = 30;
    engine->_SearchEngineInfo.SearchStartRecord = 0;
    engine->_SearchEngineInfo.SearchEndRecord = kPages * kHitsPerPage;
    engine->SetKeyWord(u"led lamp");
    engine->SetSearchWindow(target);

    const auto start = std::chrono::steady_clock::now();
    if (!engine->GetSearchRecordListThreads(workerLimit)) {
        return {};
    }
    while (!target->ProcessMessagesFor([&] { return finished; }, 60s)) {
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    engine.reset();
    rowsFound = rows.RowCount();
    return elapsed;
}

void BM_SearchJob(benchmark::State& state) {
    const auto limit = static_cast<int32_t>(state.range(0));
    size_t rows = 0;
    for ([[maybe_unused]] auto _ : state) {
        state.SetIterationTime(RunJob(limit, rows).count());
    }
    const int rounds = (kPages + limit - 1) / limit;
    state.counters["ideal_ms"] = rounds * static_cast<double>(kPageDelay.count());
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SearchJob)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Arg(25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Hits as the reference plug-in delivers them (no company name), every fifth one a site
// already seen, with company names that need the "公司" cut and quotes to replace.
std::vector<RSearchRecord> MakeHits(size_t count) {
    std::vector<RSearchRecord> hits;
    hits.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::u16string n = IntToText(static_cast<long long>(i % 5 == 4 ? i - 1 : i));
        RSearchRecord hit;
        hit.Title = u"深圳光明电器有限公司" + n + u"分公司 - LED lamps, \"tubes\" & panels";
        hit.Url = u"www.company-" + n + u".example/products/index.html";
        hit.CompanyRemark =
            u"Manufacturer of LED lamps, tubes and panel lights since 2004. OEM & ODM "
            u"welcome; it's our \"core\" business. 专业生产节能灯具。";
        hit.SearchEngineCode = u"engine.example";
        hit.KeywordCode = u"led lamp";
        hits.push_back(std::move(hit));
    }
    return hits;
}

void BM_RowsAcceptance(benchmark::State& state) {
    const std::vector<RSearchRecord> hits = MakeHits(static_cast<size_t>(state.range(0)));
    size_t rows = 0;
    for ([[maybe_unused]] auto _ : state) {
        TSearchResultRows table;
        for (const RSearchRecord& hit : hits) {
            table.AddSearchRecord(hit);
        }
        rows = table.RowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RowsAcceptance)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int code = 0;
    {
        // One engine for the whole run; the plug-in reads its address from the environment,
        // which is set here before any search thread exists.
        mercaro::testing::TFakeEngine engine;
        engine.SetHitsPerPage(kHitsPerPage);
        engine.SetDelay(kPageDelay);
        engine.Start();
        ::setenv("SENGINE_AL_ENDPOINT", engine.BaseUrl().c_str(), 1);

        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            code = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
        }
        benchmark::Shutdown();
    }
    curl_global_cleanup();
    return code;
}
