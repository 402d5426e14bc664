// Throughput of the text work on the hot paths: the reference plug-in decoding a large
// result page through its export, its HTML-to-text step, and the crawler's address
// pattern with the address check, alone and with the forms people write addresses in.
// `grep -P` with the same address pattern over the same bytes runs in the same binary as
// the yardstick. Every figure is per CPU second of the work measured (bytes_per_second),
// so a busy machine slows all of them alike.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ut_EmailForms.h"
#include "core/ut_EmailScan.h"
#include "core/ut_PluginAbi.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_RegExpr.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "plugins/sengine_al/ut_HtmlToText.h"

namespace mercaro {
namespace {

constexpr char16_t kMailPattern[] = uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d]+)+)";
constexpr const char* kMailPatternUtf8 = R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d]+)+)";

// About 1 MB: 1,000 hits in the markup the reference plug-in decodes.
std::string ResultPage() {
    std::string page = "<html><head><title>results</title></head><body><div id=results>\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        page += "<div><h3><a href=\"http://www.company" + n + ".test/\">Company " + n +
                " Trading &amp; Manufacturing <b>Co.</b>, Ltd</a></h3>\n"
                "<span class=url>www.company" +
                n +
                ".test/products/index.html</span>\n"
                "<div class=\"abstr\">Manufacturer&nbsp;of LED lamps, &ldquo;panels&rdquo; and "
                "drivers since 19" +
                n.substr(0, 2) +
                ".<BR />Export to Europe &mdash; America"
                "&hellip; Contact our sales team for a quote. " +
                std::string(620, 'x') + "</DIV>\n<div class=\"res\">\n";
    }
    page += "</div></body></html>\n";
    return page;
}

// About 1 MB of ordinary company pages with an address every few hundred bytes, some of
// them false friends (image names, addresses cut by markup).
std::string MailPage() {
    std::string page;
    for (int i = 0; page.size() < 1'000'000; ++i) {
        const std::string n = std::to_string(i);
        page += "<div class=\"contact\"><p>Sales manager: Ms Chen, tel +86-755-1234" + n +
                "</p><p>E-mail: <a href=\"mailto:sales" + n + "@company" + n + ".test\">sales" + n +
                "@company" + n + ".com</a>, info@factory-" + n +
                ".com.cn</p><img src=\"logo@2x.png\" alt=\"\"><p>We produce LED lamps, "
                "panels and drivers for customers in 60 countries; our quality system "
                "follows ISO 9001 and every lamp is tested before it leaves the plant.</p>"
                "</div>\n";
    }
    return page;
}

std::filesystem::path WriteTemp(const std::string& name, const std::string& bytes, int copies) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < copies; ++i) {
        out << bytes;
    }
    return path;
}

void BM_DecodeSearchPage(benchmark::State& state) {
    std::string error;
    const auto plugin = TPluginLibrary::Load(SENGINE_AL_PATH, &error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto decode = plugin->Export<MrcDecodeSearchPageFn>("DecodeSearchPage");
    const std::string utf8 = ResultPage();
    const TBStr page(Utf8ToText(utf8));
    size_t hits = 0;
    for (auto _ : state) {
        hits = TakeSearchRecords(decode(page.Get())).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_DecodeSearchPage)->Unit(benchmark::kMillisecond);

void BM_HtmlToText(benchmark::State& state) {
    const std::string utf8 = ResultPage();
    const std::u16string page = Utf8ToText(utf8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sengine_al::HtmlToText(page));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_HtmlToText)->Unit(benchmark::kMillisecond);

// What the crawler runs on every page: the address scan and the check of each match.
void BM_MailPatternAndCheckEmail(benchmark::State& state) {
    const std::string utf8 = MailPage();
    const std::u16string page = Utf8ToText(utf8);
    size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        ForEachEmailMatch(page, [&](const TEmailMatch& m) {
            if (!AcceptedEmail(std::u16string_view(page).substr(m.Pos, m.Length)).empty()) {
                ++kept;
            }
            return true;
        });
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_MailPatternAndCheckEmail)->Unit(benchmark::kMillisecond);

// The crawler's scan of a page by default: the pattern's matches, then the address forms,
// every candidate checked. Beside BM_MailPatternAndCheckEmail (the pattern alone).
void BM_MailAllFormsAndCheckEmail(benchmark::State& state) {
    const std::string utf8 = MailPage();
    const std::u16string page = Utf8ToText(utf8);
    size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        ForEachPageEmail(page, TEmailForms::All, [&](std::u16string_view candidate) {
            if (!AcceptedEmail(candidate).empty()) {
                ++kept;
            }
            return true;
        });
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_MailAllFormsAndCheckEmail)->Unit(benchmark::kMillisecond);

void BM_MailScanOnly(benchmark::State& state) {
    const std::string utf8 = MailPage();
    const std::u16string page = Utf8ToText(utf8);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        ForEachEmailMatch(page, [&](const TEmailMatch&) { return ++found, true; });
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_MailScanOnly)->Unit(benchmark::kMillisecond);

// The same pattern tried at every position, as a plain regular-expression walk does.
void BM_MailPatternPlainWalk(benchmark::State& state) {
    static const TRegExpr mail(kMailPattern);
    const std::string utf8 = MailPage();
    const std::u16string page = Utf8ToText(utf8);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        mail.ForEachMatch(page, [&](const TRegExprMatch&) { return ++found, true; });
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size()));
}
BENCHMARK(BM_MailPatternPlainWalk)->Unit(benchmark::kMillisecond);

// CPU seconds used so far by finished child processes.
double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// grep -P -o with the same pattern over the same page repeated 20 times, so that starting
// the process is a small part of what is measured. Timed by grep's own CPU time, as the
// benchmarks above are by theirs, so that other work on the machine does not tilt the
// comparison.
void BM_GrepP_MailPattern(benchmark::State& state) {
    constexpr int kCopies = 20;
    const std::string utf8 = MailPage();
    const auto file = WriteTemp("mercaro_bench_mail.html", utf8, kCopies);
    const std::string command = std::string("LC_ALL=C grep -P -o '") + kMailPatternUtf8 + "' " +
                                file.string() + " > /dev/null";
    for (auto _ : state) {
        const double before = ChildCpuSeconds();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("grep -P failed");
            break;
        }
        state.SetIterationTime(ChildCpuSeconds() - before);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(utf8.size() * kCopies));
    std::filesystem::remove(file);
}
BENCHMARK(BM_GrepP_MailPattern)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace mercaro

BENCHMARK_MAIN();
