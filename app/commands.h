// The mercaro commands. Each command lives in its own cmd_*.cpp and is listed in the
// dispatch table of mercaro_main.cpp.
#pragma once

#include <stdexcept>
#include <string_view>

#include "app/cli_args.h"
#include "app/cli_results.h"
#include "app/cli_table.h"
#include "app/cli_verify.h"
#include "store/ut_StoredResults.h"

namespace mercaro::app {

// A command that cannot do its work (a file that is not a plug-in, an unreadable page):
// the caller prints the message and exits with 1.
class ECommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCommand {
    std::string_view Name;
    std::string_view Summary;
    // The synopsis and the options, printed for "--help" and after a usage error.
    std::string Usage;
    TCliSyntax Syntax;
    // Returns the exit code; throws ECliError for bad arguments, ECommandError on failure.
    int (*Run)(const TCliArgs& args);
};

TCommand PluginUrlsCommand();
TCommand PluginDecodeCommand();
TCommand HarvestCommand();
TCommand SearchCommand();
TCommand CatalogueCommand();
TCommand EnginesCommand();
TCommand EnqueueCommand();
TCommand WorkerCommand();
TCommand ExportCommand();
TCommand VerifyCommand();

// The exports of stored results, whichever store they were read from (cmd_export.cpp), with
// the addresses' verdicts when the store holds any. Throw ECommandError.
// Filter picks the addresses written by their verdicts (none judged: none is deliverable).
void ExportStoredHarvest(const store::RStoredHarvest& Harvest, THarvestTable Table,
                         const TTableOutput& Output, const TAddressVerdicts* Verdicts = nullptr,
                         TVerdictFilter Filter = TVerdictFilter::All);
// --deliverable-only or --hide-undeliverable (not both); All without them. Throws ECliError.
TVerdictFilter ReadVerdictFilter(const TCliArgs& args);
// The table --per-address or --per-contact asks `harvest` or `export` for; a file named
// without a format is then CSV. Throws ECliError for both, and for either with a CRM format.
THarvestTable ReadHarvestTableOption(const TCliArgs& args, TTableOutput& Output);
void ExportStoredWebsites(const store::RStoredSearchRun& Run, const TTableOutput& Output);

// export --store: the harvest of a team's store (app/cmd_team_export.cpp).
int ExportFromStore(const TCliArgs& args);

}  // namespace mercaro::app
