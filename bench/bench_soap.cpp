// The catalogue client reading an answer that declares very many namespaces: 128,000 unused
// xmlns attributes (about 3.8 MB in all) on the result element, between 1,000 engines and the
// declaration of their namespace. Reading resolves every element's namespace once; a lookup
// that climbed the ancestors would scan all the declarations for each of the thousands of
// elements it checks.
#include <benchmark/benchmark.h>

#include <string>

#include "catalogue/TrawlixService.h"

namespace mercaro {
namespace {

constexpr char kNs[] = "urn:bench:catalogue/";

std::string ManyNamespacesAnswer(int declarations, int models) {
    std::string body = R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope">)";
    body += "<e:Body><GetTreeSearchEngineAllToListResponse xmlns=\"";
    body += kNs;
    body += "\"><GetTreeSearchEngineAllToListResult";
    for (int i = 0; i < declarations; ++i) {
        body += " xmlns:p" + std::to_string(i) + "=\"urn:x:" + std::to_string(i) + "\"";
    }
    body += ">";
    for (int i = 0; i < models; ++i) {
        const std::string n = std::to_string(i);
        body += "<Tree_SearchEngineModel><CatalogCode>" + n + "</CatalogCode><CatalogName>Engine " +
                n +
                "</CatalogName><ParentCatalogCode>01</ParentCatalogCode><NodeType>1</NodeType>"
                "<SearchEngineFile>engine" +
                n + ".dll</SearchEngineFile><SearchEngineCode>E" + n +
                "</SearchEngineCode><SortId>" + n +
                "</SortId><VerNo>1.0</VerNo>"
                "<SearchEngineType>1</SearchEngineType></Tree_SearchEngineModel>";
    }
    body +=
        "</GetTreeSearchEngineAllToListResult></GetTreeSearchEngineAllToListResponse>"
        "</e:Body></e:Envelope>";
    return body;
}

void BM_ParseAnswerWithManyNamespaces(benchmark::State& state) {
    const std::string body = ManyNamespacesAnswer(static_cast<int>(state.range(0)), 1000);
    for (auto _ : state) {
        const ArrayOfTree_SearchEngineModel models =
            ParseGetTreeSearchEngineAllToListResponse(body, kNs);
        if (models.size() != 1000) {
            state.SkipWithError("the answer did not read back");
        }
        benchmark::DoNotOptimize(models.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.counters["answer_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseAnswerWithManyNamespaces)->Arg(0)->Arg(128000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mercaro

BENCHMARK_MAIN();
