// export: a project's results written again in the formats `harvest` and `search` write,
// through the same tables and writers, so that an export of a project equals the command's
// own output.
#include <clocale>
#include <optional>
#include <string>

#include "app/cli_results.h"
#include "app/cli_table.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AddressLabels.h"
#include "results/ut_EmailGrid.h"
#include "results/ut_ProjectHarvest.h"
#include "store/ut_ProjectStore.h"
#include "store/ut_StoredResults.h"

namespace mercaro::app {

namespace {

TFreemailList ShippedFreemailList() {
    return TFreemailList::Load(ShippedDataFolder(ProgramFolder()) / kFreemailFileName);
}

// The store the results are read from. Each kind of store yields the same structs, so the
// writing below does not know where they came from; a further kind of store is one more
// branch in each of these two functions.
struct RReadHarvest {
    store::RStoredHarvest Harvest;
    TAddressVerdicts Verdicts;
};

RReadHarvest ReadStoredHarvest(const TCliArgs& args) {
    const std::string project = args.Required("project");
    try {
        const store::TProjectReader reader(project, ShippedFreemailList());
        std::optional<store::RStoredHarvest> harvest = reader.LastHarvest();
        if (!harvest) {
            throw ECommandError("export: the project '" + project + "' holds no harvest");
        }
        return {std::move(*harvest), VerdictsByAddress(reader.Verdicts())};
    } catch (const store::EProjectError& e) {
        throw ECommandError(e.what());
    }
}

store::RStoredSearchRun ReadStoredSearchRun(const TCliArgs& args) {
    const std::string project = args.Required("project");
    try {
        std::optional<store::RStoredSearchRun> run =
            store::TProjectReader(project, ShippedFreemailList()).LastSearchRun();
        if (!run) {
            throw ECommandError("export: the project '" + project + "' holds no search");
        }
        return std::move(*run);
    } catch (const store::EProjectError& e) {
        throw ECommandError(e.what());
    }
}

}  // namespace

void ExportStoredHarvest(const store::RStoredHarvest& Harvest, THarvestTable Table,
                         const TTableOutput& Output, const TAddressVerdicts* Verdicts,
                         TVerdictFilter Filter) {
    TEmailGrid grid;
    grid.SetFreemailList(ShippedFreemailList());
    FillGrid(Harvest, TUnfinishedSite::AsStopped, grid);
    const TAddressVerdicts none;
    WriteHarvestTable(FilterGridByVerdict(grid, Filter, Verdicts != nullptr ? *Verdicts : none),
                      Table, Output, Verdicts);
}

TVerdictFilter ReadVerdictFilter(const TCliArgs& args) {
    const bool deliverable = args.Flag("deliverable-only");
    const bool hide = args.Flag("hide-undeliverable");
    if (deliverable && hide) {
        throw ECliError("--deliverable-only and --hide-undeliverable: choose one");
    }
    return deliverable ? TVerdictFilter::DeliverableOnly
                       : (hide ? TVerdictFilter::HideUndeliverable : TVerdictFilter::All);
}

void ExportStoredWebsites(const store::RStoredSearchRun& Run, const TTableOutput& Output) {
    WriteSearchTable(WebsiteTable(Run), Output);
}

THarvestTable ReadHarvestTableOption(const TCliArgs& args, TTableOutput& Output) {
    const bool perAddress = args.Flag("per-address");
    const bool perContact = args.Flag("per-contact");
    if (perAddress && perContact) {
        throw ECliError("--per-address and --per-contact are two tables: name one");
    }
    if ((perAddress || perContact) && IsCrmOutput(Output)) {
        throw ECliError("--format " + *Output.Format +
                        " writes the sites for a CRM: not with --per-address or --per-contact");
    }
    if ((perAddress || perContact) && Output.File && !Output.Format) {
        // The file the e-mail screen saves as "Addresses with source": the table as CSV.
        Output.Format = "csv";
    }
    return perAddress   ? THarvestTable::PerAddress
           : perContact ? THarvestTable::PerContact
                        : THarvestTable::Sites;
}

namespace {

int RunExport(const TCliArgs& args) {
    if (args.Value("store")) {
        return ExportFromStore(args);
    }
    TTableOutput output = ReadTableOutput(args, true);
    const THarvestTable table = ReadHarvestTableOption(args, output);
    const bool websites = args.Flag("websites");
    const TVerdictFilter filter = ReadVerdictFilter(args);
    if (websites && IsCrmOutput(output)) {
        throw ECliError("--format " + *output.Format +
                        " writes a harvest's sites for a CRM: not with --websites");
    }
    if (table != THarvestTable::Sites && websites) {
        throw ECliError(
            "--per-address and --per-contact write a harvest's finds: not with "
            "--websites");
    }
    if (filter != TVerdictFilter::All && websites) {
        throw ECliError("the verdicts' filters pick a harvest's addresses: not with --websites");
    }
    if (!args.Value("project")) {
        throw ECliError("name the project with --project FILE or the team's store with --store");
    }
    std::setlocale(LC_CTYPE, "");
    if (websites) {
        ExportStoredWebsites(ReadStoredSearchRun(args), output);
    } else {
        // A project never verified exports as it always did.
        const RReadHarvest read = ReadStoredHarvest(args);
        ExportStoredHarvest(read.Harvest, table, output,
                            read.Verdicts.empty() ? nullptr : &read.Verdicts, filter);
    }
    return 0;
}

}  // namespace

TCommand ExportCommand() {
    return {
        .Name = "export",
        .Summary = "write a project's or a team's results in an export format",
        .Usage =
            "usage: mercaro export --project FILE [--format F] [--no-header] [--per-address]\n"
            "                      [--per-contact] [--websites]\n"
            "                      [--deliverable-only|--hide-undeliverable] [-o FILE]\n"
            "       mercaro export --store postgresql://... --queue-name NAME [--format F]\n"
            "                      [--no-header] [--per-address] [--per-contact]\n"
            "                      [--deliverable-only|--hide-undeliverable] [-o FILE]\n"
            "Writes the project's last harvest as 'mercaro harvest' writes its rows (one per\n"
            "site: title, website, addresses, state, reason), or with --websites the\n"
            "websites of its last search as 'mercaro search' writes them. A site the harvest\n"
            "did not finish reads 'stopped', with the addresses found so far.\n"
            "  --project FILE   the project (see 'mercaro harvest --project')\n"
            "  --per-address    one row per address, as 'mercaro harvest --per-address'; with\n"
            "                   -o and no --format the file is CSV (UTF-8). A project that\n"
            "                   holds verdicts ('harvest --verify --project') adds\n"
            "                   email_state and email_reason, as 'harvest --verify' does\n"
            "  --per-contact    one row per distinct find of every kind, as 'mercaro harvest\n"
            "                   --per-contact'; with -o and no --format the file is CSV\n"
            "  --deliverable-only\n"
            "                   only the addresses a verification judged deliverable, and\n"
            "                   only the sites left with one\n"
            "  --hide-undeliverable\n"
            "                   every address but those judged undeliverable; a site that\n"
            "                   had only those goes\n"
            "  --websites       the last search's websites instead of the harvest\n"
            "  --store postgresql://[USER@]HOST[:PORT]/DATABASE[?...]\n"
            "                   a team's results store instead of a project (no password in\n"
            "                   it: PGPASSWORD or a password file); the harvest written is\n"
            "                   the one of --queue-name NAME, the NAME of the workers' queue\n"
            "                   URL, sites in the order they were queued; 'N sites, M\n"
            "                   addresses' ends on standard error, '(not finished)' while\n"
            "                   sites may be missing; the verdicts of 'worker --verify'\n"
            "                   go into the columns and filters as a project's do\n"
            "  -o, --output FILE\n"
            "                   write to FILE, by default in the screen's own export format\n" +
            std::string(kTableOutputUsage) + std::string(kCrmFormatUsage),
        .Syntax = {.Options = {"project", "store", "queue-name", "output", "format"},
                   .Flags = {"per-address", "per-contact", "websites", "no-header",
                             "deliverable-only", "hide-undeliverable"},
                   .MaxPositionals = 0,
                   .ShortNames = {{"o", "output"}}},
        .Run = RunExport,
    };
}

}  // namespace mercaro::app
