// How soon a search shows its first row: for each engine, the time from TSearchRun::Start to
// the first hit reaching the run's owner (the Hit event, where the screen and the command line
// add a row), against a loopback fake that answers at once with the recorded sample pages
// (tests/plugins/samples for the JSON services, the reference engine's markup for
// sengine_al). The plug-in is loaded, handed its settings and asked for its addresses inside
// that time, as in a real search. A plain program (no Google Benchmark): the figure is the
// median of whole runs, printed as a table.
//   search_first_row [RUNS]   (default 21)
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchRun.h"
#include "tests/plugins/json_fake_service.h"
#include "tests/search/fake_engine.h"

namespace {

using namespace mercaro;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto kRunDeadline = 30s;

struct REngine {
    const char* Code;
    const char* Path;
    std::string Endpoint;
};

struct RFigures {
    std::vector<double> Milliseconds;  // one per run that delivered a row
    size_t Failed = 0;
    size_t Hits = 0;  // of the last run
};

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 == 1 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

RFigures Measure(const REngine& Engine, int Runs) {
    RFigures figures;
    std::unique_ptr<TSearchRun> run;
    const auto target = std::make_shared<TQueueMessageTarget>(
        [&run](TMessage& msg) { (void)run->HandleMessage(msg); });
    std::optional<TClock::time_point> firstRow;
    bool finished = false;
    size_t hits = 0;
    std::vector<std::function<void()>> later;

    RSearchRunEvents events;
    const std::map<std::u16string, std::u16string> settings = {
        {u"Endpoint", Utf8ToText(Engine.Endpoint)},
        {u"ApiKey", Utf8ToText(testing::TJsonFakeService::kGoodKey)}};
    events.EngineSetting = [&settings](std::u16string_view, std::u16string_view name) {
        const auto it = settings.find(std::u16string(name));
        return it == settings.end() ? std::nullopt : std::optional(it->second);
    };
    events.Hit = [&](std::unique_ptr<RSearchRecord>) {
        if (!firstRow) {
            firstRow = TClock::now();
        }
        ++hits;
    };
    events.RunFinished = [&] { finished = true; };
    events.JobEnded = [&](const RSearchJobState& job) {
        if (job.End == TSearchJobEnd::Failed) {
            std::fprintf(stderr, "%s: %s\n", Engine.Code, TextToUtf8(JobEndText(job)).c_str());
        }
    };
    events.Later = [&](std::function<void()> work) { later.push_back(std::move(work)); };
    run = std::make_unique<TSearchRun>(
        target,
        [path = Utf8ToText(Engine.Path)](const RSearchEngineInfo&,
                                         const std::function<void(TSearchRunStatus)>&,
                                         std::stop_token) {
            return RPluginPreparation{.PluginFile = path, .FailureReason = {}};
        },
        std::move(events));

    RSearchEngineInfo engine;
    engine.SearchEngineCode = Utf8ToText(Engine.Code);
    engine.SearchEngineName = engine.SearchEngineCode;
    engine.SearchEngineFileName = Utf8ToText(Engine.Path);
    engine.TimeOut = 10;
    engine.SearchStartRecord = 0;
    engine.SearchEndRecord = 10;  // the first page of every engine
    engine.ThreadCount = 1;
    RKeywordTexts texts;
    texts.Keyword = u"led lamp";
    const RKeywordInfo keyword = ApplyKeywordTexts({}, texts);

    for (int i = 0; i < Runs; ++i) {
        firstRow.reset();
        finished = false;
        hits = 0;
        const TClock::time_point start = TClock::now();
        if (!run->Start({engine}, {keyword})) {
            ++figures.Failed;
            break;
        }
        const bool ended = target->ProcessMessagesFor([&] { return finished; }, kRunDeadline);
        std::vector<std::function<void()>> work;
        work.swap(later);
        for (auto& w : work) {
            w();
        }
        if (!ended || !firstRow) {
            ++figures.Failed;
            continue;
        }
        figures.Milliseconds.push_back(
            std::chrono::duration<double, std::milli>(*firstRow - start).count());
        figures.Hits = hits;
    }
    target->Close();
    run.reset();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        using testing::TJsonFakeService;
        using testing::TJsonService;
        TJsonFakeService searxng(TJsonService::Searxng);
        TJsonFakeService brave(TJsonService::Brave);
        TJsonFakeService mojeek(TJsonService::Mojeek);
        testing::TFakeEngine reference;
        searxng.Start();
        brave.Start();
        mojeek.Start();
        reference.Start();
        // The reference plug-in reads its address from the environment, set here before any
        // search thread exists.
        ::setenv("SENGINE_AL_ENDPOINT", reference.BaseUrl().c_str(), 1);

        const REngine engines[] = {
            {"SEARXNG", SENGINE_SEARXNG_PATH, searxng.BaseUrl()},
            {"BRAVE", SENGINE_BRAVE_PATH, brave.BaseUrl()},
            {"MOJEEK", SENGINE_MOJEEK_PATH, mojeek.BaseUrl()},
            {"sengine_al", SENGINE_AL_PATH, reference.BaseUrl()},
        };
        std::printf("Start -> first row, loopback fake servers, %d runs each\n", runs);
        std::printf("%-12s %10s %10s %10s %6s %7s\n", "engine", "median ms", "min ms", "max ms",
                    "hits", "failed");
        for (const REngine& engine : engines) {
            const RFigures figures = Measure(engine, runs);
            if (figures.Milliseconds.empty()) {
                std::printf("%-12s %10s %10s %10s %6s %7zu\n", engine.Code, "-", "-", "-", "-",
                            figures.Failed);
                continue;
            }
            const auto [low, high] =
                std::minmax_element(figures.Milliseconds.begin(), figures.Milliseconds.end());
            std::printf("%-12s %10.2f %10.2f %10.2f %6zu %7zu\n", engine.Code,
                        Median(figures.Milliseconds), *low, *high, figures.Hits, figures.Failed);
        }
    }
    curl_global_cleanup();
    return 0;
}
