// export --store: a team's harvest read back from its results store. The writing is the one
// every stored harvest goes through (ExportStoredHarvest), so a team's export equals what one
// `mercaro harvest` of the same sites writes.
#include <clocale>
#include <cstdio>
#include <string>

#include "app/cli_table.h"
#include "app/commands.h"
#include "team/ut_TeamStore.h"

namespace mercaro::app {

int ExportFromStore(const TCliArgs& args) {
    const std::optional<std::string> uri = args.Value("store");
    const std::optional<std::string> name = args.Value("queue-name");
    if (!uri || !name) {
        throw ECliError("--store postgresql://... and --queue-name NAME are required");
    }
    if (args.Value("project") || args.Flag("websites")) {
        throw ECliError("--store reads a team's harvest: not with --project or --websites");
    }
    try {
        team::CheckStoreUri(*uri);
    } catch (const team::ETeamError& e) {
        throw ECliError(e.what());
    }
    TTableOutput output = ReadTableOutput(args, true);
    const THarvestTable table = ReadHarvestTableOption(args, output);
    std::setlocale(LC_CTYPE, "");
    const TVerdictFilter filter = ReadVerdictFilter(args);
    store::RStoredHarvest harvest;
    TAddressVerdicts verdicts;
    try {
        team::TTeamStore store(*uri);
        harvest = store.ReadHarvest(*name);
        verdicts = VerdictsByAddress(store.ReadVerdicts(*name));
    } catch (const team::ETeamError& e) {
        throw ECommandError(e.what());
    }
    // A harvest never verified exports as it always did.
    ExportStoredHarvest(harvest, table, output, verdicts.empty() ? nullptr : &verdicts, filter);
    int64_t addresses = 0;
    for (const store::RStoredSite& site : harvest.Sites) {
        addresses += static_cast<int64_t>(site.Addresses.size());
    }
    std::fprintf(stderr, "%zu sites, %lld addresses%s\n", harvest.Sites.size(),
                 static_cast<long long>(addresses), harvest.Finished ? "" : " (not finished)");
    return 0;
}

}  // namespace mercaro::app
