// export --store: a team's harvest read back from its results store and written in the formats
// of `mercaro harvest`.
#include <clocale>
#include <cstdio>
#include <string>

#include "app/cli_crawl.h"
#include "app/cli_stored_export.h"
#include "app/cli_table.h"
#include "app/commands.h"
#include "core/ut_ExportFormats.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "screens/ut_EmailGrid.h"
#include "team/ut_TeamStore.h"

namespace mercaro::app {

namespace {

std::u16string YesNo(bool Value) {
    return Value ? u"yes" : u"no";
}

std::u16string ExportCell(const std::u16string& Text) {
    return CutToWidth(TrimText(Text), kExportCellWidth);
}

}  // namespace

TExportTable StoredHarvestTable(const store::RStoredHarvest& Harvest) {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website", u"EMail", u"State", u"Reason"};
    table.Rows.reserve(Harvest.Sites.size());
    for (const store::RStoredSite& site : Harvest.Sites) {
        std::u16string addresses;
        for (const store::RStoredAddress& address : site.Addresses) {
            if (!addresses.empty()) {
                addresses += u',';
            }
            addresses += address.Address;
        }
        table.Rows.push_back({ExportCell(site.Company), ExportCell(site.Website),
                              std::move(addresses), site.State, site.Reason});
    }
    return table;
}

TExportTable StoredPerAddressTable(const store::RStoredHarvest& Harvest) {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    for (const store::RStoredSite& site : Harvest.Sites) {
        for (const store::RStoredAddress& address : site.Addresses) {
            table.Rows.push_back({ExportCell(site.Company), ExportCell(site.Website),
                                  std::u16string(TrimText(address.Address)), address.Page,
                                  YesNo(address.Role), YesNo(address.Freemail),
                                  YesNo(address.SameDomain), site.State});
        }
    }
    return table;
}

int ExportFromStore(const TCliArgs& args) {
    const std::optional<std::string> uri = args.Value("store");
    const std::optional<std::string> name = args.Value("queue-name");
    if (!uri || !name) {
        throw ECliError("--store postgresql://... and --queue-name NAME are required");
    }
    try {
        team::CheckStoreUri(*uri);
    } catch (const team::ETeamError& e) {
        throw ECliError(e.what());
    }
    TTableOutput output = ReadTableOutput(args);
    const bool perAddress = args.Flag("per-address");
    std::setlocale(LC_CTYPE, "");
    store::RStoredHarvest harvest;
    try {
        team::TTeamStore store(*uri);
        harvest = store.ReadHarvest(*name);
    } catch (const team::ETeamError& e) {
        throw ECommandError(e.what());
    }
    const TExportTable table =
        perAddress ? StoredPerAddressTable(harvest) : StoredHarvestTable(harvest);
    const std::span<const RExportColumn> columns =
        perAddress ? TEmailGrid::PerAddressColumns() : HarvestColumns();
    // A file without --format is CSV (UTF-8): a store has no screen whose format it would keep.
    WriteTable(table, columns, output, [&](const std::filesystem::path& File) {
        try {
            ExportDataSetTable(table, columns, TTableFormat::Csv, File);
        } catch (const EExportError& e) {
            throw ECommandError(e.what());
        }
    });
    int64_t addresses = 0;
    for (const store::RStoredSite& site : harvest.Sites) {
        addresses += static_cast<int64_t>(site.Addresses.size());
    }
    std::fprintf(stderr, "%zu sites, %lld addresses%s\n", harvest.Sites.size(),
                 static_cast<long long>(addresses), harvest.Finished ? "" : " (not finished)");
    return 0;
}

TCommand ExportCommand() {
    return {
        .Name = "export",
        .Summary = "write a team's harvest from its results store",
        .Usage =
            "usage: mercaro export --store postgresql://... --queue-name NAME\n"
            "                      [--per-address] [-o FILE] [--format F] [--no-header]\n"
            "  --store postgresql://[USER@]HOST[:PORT]/DATABASE[?...]\n"
            "                   the team's results store (no password in it: PGPASSWORD\n"
            "                   or a password file)\n"
            "  --queue-name NAME\n"
            "                   the harvest: the NAME of the workers' queue URL\n"
            "  --per-address    one row per address, as 'mercaro harvest --per-address'\n"
            "  -o, --output FILE\n"
            "                   write to FILE; without --format as CSV (UTF-8)\n" +
            std::string(kTableOutputUsage) +
            "Without -o the rows go to standard output as 'mercaro harvest' writes them:\n"
            "tab-separated UTF-8 lines with LF (title, website, addresses joined with ',',\n"
            "state, reason), sites in the order they were queued. Ends with 'N sites, M\n"
            "addresses' on standard error, '(not finished)' while sites may be missing.\n",
        .Syntax = {.Options = {"store", "queue-name", "output", "format"},
                   .Flags = {"no-header", "per-address"},
                   .MaxPositionals = 0,
                   .ShortNames = {{"o", "output"}}},
        .Run = ExportFromStore,
    };
}

}  // namespace mercaro::app
