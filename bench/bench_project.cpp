// What keeping a harvest in a project costs the thread that receives the harvest's events:
// a queued write (TProjectWriter hands the disk work to its writer thread), against what that
// thread would spend if it committed the writes itself, one transaction per batch of N
// addresses (the commit the writer thread makes, timed through Flush).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/ut_ProjectStore.h"

namespace mercaro::store {
namespace {

// A fresh project in its own folder, removed with it.
class TBenchProject {
public:
    TBenchProject() {
        std::string folder =
            (std::filesystem::temp_directory_path() / "mercaro-bench-project-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        folder_ = folder;
    }
    ~TBenchProject() {
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    TBenchProject(const TBenchProject&) = delete;
    TBenchProject& operator=(const TBenchProject&) = delete;
    [[nodiscard]] std::filesystem::path File() const { return folder_ / "bench.mercaro"; }

private:
    std::filesystem::path folder_;
};

std::vector<RStoredSite> Sites(int Count) {
    std::vector<RStoredSite> sites;
    for (int i = 0; i < Count; ++i) {
        RStoredSite& site = sites.emplace_back();
        const std::string key = "http://site" + std::to_string(i) + ".test";
        site.Site = std::u16string(key.begin(), key.end());
        site.Website = site.Site;
        site.Position = i + 1;
    }
    return sites;
}

RStoredAddress Address(int64_t Index) {
    const std::string text = "person" + std::to_string(Index) + "@company.test";
    RStoredAddress address;
    address.Address = std::u16string(text.begin(), text.end());
    address.Page = u"http://site.test/contact.html";
    return address;
}

constexpr int kSites = 100;

// The caller's cost of one address written to the project.
void BM_QueueAddress(benchmark::State& State) {
    const TBenchProject project;
    TProjectWriter writer(project.File());
    const std::vector<RStoredSite> sites = Sites(kSites);
    const int64_t harvest = writer.BeginHarvest(sites);
    int64_t n = 0;
    while (State.KeepRunning()) {
        writer.AddAddress(harvest, sites[static_cast<size_t>(n % kSites)].Site, Address(n));
        ++n;
    }
    // After the timed loop: the commits themselves are on the writer thread.
    writer.Flush();
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_QueueAddress)->UseRealTime();

// One transaction of N addresses and the wait for it: what the receiving thread would be held
// for per commit if it wrote the project itself.
void BM_CommitBatch(benchmark::State& State) {
    const TBenchProject project;
    TProjectWriter writer(project.File());
    const std::vector<RStoredSite> sites = Sites(kSites);
    const int64_t harvest = writer.BeginHarvest(sites);
    const int64_t batch = State.range(0);
    int64_t n = 0;
    while (State.KeepRunning()) {
        for (int64_t i = 0; i < batch; ++i, ++n) {
            writer.AddAddress(harvest, sites[static_cast<size_t>(n % kSites)].Site, Address(n));
        }
        writer.Flush();
    }
    State.SetItemsProcessed(State.iterations() * batch);
}
BENCHMARK(BM_CommitBatch)->Arg(1)->Arg(16)->Arg(256)->UseRealTime();

}  // namespace
}  // namespace mercaro::store

BENCHMARK_MAIN();
