// A project file from anywhere (sent by a colleague, found on a share): opening it either
// refuses it with EProjectError or reads it, and what is read keeps the reader's promises:
// the last harvest and search run are those of their ids, read again the same, sites and
// websites in position order, the sites to resume among the harvest's unfinished ones. Any
// other exception is a finding too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz/fuzz_support.h"
#include "store/ut_ProjectStore.h"

namespace {

namespace fs = std::filesystem;

// One folder per process, made at the first input, left empty after each and removed when
// the process ends.
const fs::path& ProjectFile() {
    static const fs::path file = [] {
        std::string folder = (fs::temp_directory_path() / "mercaro-fuzz-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        return fs::path(folder) / "input.mrproj";
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          fs::remove(ProjectFile().parent_path(), ignored);
                                      }) == 0;
    (void)removedAtExit;
    return file;
}

void RemoveProject(const fs::path& File) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(File.string() + suffix, ignored);
    }
}

template <class TItems>
bool InPositionOrder(const TItems& Items) {
    for (size_t i = 1; i < Items.size(); ++i) {
        if (Items[i].Position < Items[i - 1].Position) {
            return false;
        }
    }
    return true;
}

void CheckReads(const mercaro::store::TProjectReader& Reader) {
    using namespace mercaro;
    if (const std::optional<store::RStoredHarvest> last = Reader.LastHarvest()) {
        fuzz::Require(Reader.Harvest(last->Id) == last, "the last harvest is the one of its id");
        fuzz::Require(InPositionOrder(last->Sites), "sites in position order");
        for (const store::RStoredSite& unfinished : Reader.UnfinishedSites(last->Id)) {
            bool among = false;
            for (const store::RStoredSite& site : last->Sites) {
                among = among || (site.Site == unfinished.Site && site.State == unfinished.State);
            }
            fuzz::Require(among, "a site to resume is one of the harvest's");
            fuzz::Require(unfinished.Addresses.empty(), "a site to resume comes without addresses");
        }
    }
    if (const std::optional<store::RStoredSearchRun> run = Reader.LastSearchRun()) {
        fuzz::Require(Reader.SearchRun(run->Id) == run, "the last search run is the one of its id");
        fuzz::Require(InPositionOrder(run->Websites), "websites in position order");
    }
    fuzz::Require(Reader.DoNotContact() == Reader.DoNotContact(), "the list reads the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    const fs::path& file = ProjectFile();
    RemoveProject(file);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    try {
        const store::TProjectReader reader(file);
        CheckReads(reader);
    } catch (const store::EProjectError&) {
        // refused, or a read that failed: what a file that is no sound project gets
    }
    RemoveProject(file);
    return 0;
}
