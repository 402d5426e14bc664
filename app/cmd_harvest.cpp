// harvest: the e-mail screen's harvest from the command line. Reads company websites, crawls
// them with the screen's coordinator and crawlers, and writes the screen's exports.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/cli_crawl.h"
#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_table.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AddressLabels.h"
#include "core/ut_DoNotContact.h"
#include "core/ut_ExportText.h"
#include "core/ut_LocaleText.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"
#include "harvest/ut_SiteList.h"
#include "screens/ut_EmailGrid.h"

namespace mercaro::app {

namespace {

struct THarvestOptions {
    RCrawlOptions Crawl;
    TTableOutput Table;
    bool EmailsOnly = false;
    bool PerAddress = false;
    bool Progress = false;
    std::optional<std::string> ExcludeList;
    std::string Input = "-";
};

THarvestOptions ReadOptions(const TCliArgs& args) {
    THarvestOptions options;
    options.Crawl = ReadCrawlOptions(args);
    options.Table = ReadTableOutput(args);
    options.EmailsOnly = args.Flag("emails-only");
    if (options.EmailsOnly && (options.Table.Format || !options.Table.Header)) {
        throw ECliError("--emails-only writes a plain list: no --format or --no-header with it");
    }
    options.PerAddress = args.Flag("per-address");
    if (options.PerAddress && options.EmailsOnly) {
        throw ECliError("--per-address writes a table: not with --emails-only");
    }
    if (options.PerAddress && options.Table.File && !options.Table.Format) {
        // The file the e-mail screen saves as "Addresses with source": the table as CSV.
        options.Table.Format = "csv";
    }
    options.Progress = args.Flag("progress");
    options.ExcludeList = args.Value("exclude-list");
    if (!args.Positionals().empty()) {
        options.Input = args.Positionals().front();
    }
    return options;
}

// One grid row per site of the input, whatever form it has (harvest/ut_SiteList.h).
void LoadSites(const RSiteList& List, TEmailGrid& Grid) {
    for (const RSiteEntry& site : List.Sites) {
        Grid.AddRow(IntToText(site.Line), site.Company, site.Website);
    }
}

// The harvest's progress on standard error: on a terminal one line rewritten in place, the
// sites finished (not started) with the addresses and failures so far; off a terminal, with
// --progress, one line per finished site.
class TProgress {
public:
    TProgress(int32_t Sites, bool Lines)
        : sites_(Sites), terminal_(::isatty(STDERR_FILENO) == 1), lines_(Lines && !terminal_) {}

    void Update(const TEmailGrid& Grid) {
        if (!terminal_) {
            return;
        }
        std::fprintf(stderr, "\r%d/%d sites done, %d addresses, %d failed\x1b[K",
                     Grid.EndedRowCount(), sites_, Grid.SearchEmailCount(),
                     Grid.EndedFailedCount());
        std::fflush(stderr);
    }
    // Row has just ended.
    void SiteEnded(const TEmailGrid& Grid, int32_t Row) {
        if (!lines_) {
            return;
        }
        const TEmailGrid::ROutcome outcome = Grid.RowOutcome(Row);
        const int32_t addresses = Grid.RowEmailCount(Row);
        const std::u16string site(TrimText(Grid.Cell(TEmailGrid::kWebsiteCol, Row)));
        std::fprintf(stderr, "harvest: %d/%d %s %s, %d address%s\n", Grid.EndedRowCount(), sites_,
                     site.empty() ? "-" : TextToUtf8(site).c_str(),
                     TextToUtf8(outcome.State).c_str(), addresses, addresses == 1 ? "" : "es");
        std::fflush(stderr);
    }
    void End() {
        if (terminal_) {
            std::fputs("\r\x1b[K", stderr);
        }
    }

private:
    int32_t sites_;
    bool terminal_;
    bool lines_;
};

// Returns false when an interrupt stopped the harvest; the grid holds what was found.
bool Harvest(const THarvestOptions& Options, TEmailGrid& Grid) {
    TProgress progress(Grid.DataRowCount(), Options.Progress);
    auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        const std::optional<THarvestEvent> event = TakeHarvestEvent(msg);
        if (!event) {
            return;
        }
        const int32_t row = Grid.Apply(*event);
        if (const auto* state = std::get_if<RHarvestRowState>(&*event)) {
            const bool ended = state->State == THarvestRowState::Finished ||
                               state->State == THarvestRowState::Failed;
            if (ended && row != 0) {
                progress.SiteEnded(Grid, row);
                progress.Update(Grid);
            }
        } else if (std::holds_alternative<RHarvestAddress>(*event)) {
            progress.Update(Grid);
        }
    });

    ThreadSearchEmailMain harvest;
    ApplyCrawlOptions(Options.Crawl, harvest);
    harvest.CustomerList = Grid.GetCustomerList();
    harvest.Target = target;
    // Before Start: the harvest's threads inherit the blocked signals.
    const TInterruptWatch interrupt([&harvest] { harvest.Stop(); });
    harvest.Start();
    try {
        while (!target->ProcessMessagesFor([&] { return Grid.HarvestFinished(); },
                                           std::chrono::hours(1))) {
        }
    } catch (...) {
        // Senders waiting for this thread are let go, so the harvest can stop and be waited
        // for on the way out.
        target->Close();
        throw;
    }
    // Nothing is sent after the finish message; this returns as soon as the thread does.
    harvest.WaitFor();
    progress.End();
    return !interrupt.Interrupted();
}

void WriteResult(const THarvestOptions& Options, const TEmailGrid& Grid) {
    try {
        if (Options.EmailsOnly && Options.Table.File) {
            Grid.ExportEmail(*Options.Table.File);
        } else if (Options.EmailsOnly) {
            std::u16string list;
            for (const std::u16string& address : Grid.GetEmailList()) {
                list += address;
                list += u'\n';
            }
            WriteOutput(TextToLocaleCharset(list));
        } else if (Options.PerAddress) {
            // No screen export of its own: a file always names its format (ReadOptions).
            const TExportTable table = Grid.PerAddressTable();
            WriteTable(table, TEmailGrid::PerAddressColumns(), Options.Table,
                       [&table](const std::filesystem::path& File) {
                           ExportDataSetTable(table, TEmailGrid::PerAddressColumns(),
                                              TTableFormat::Csv, File);
                       });
        } else {
            WriteTable(
                Grid.AllEmailTable(), HarvestColumns(), Options.Table,
                [&Grid](const std::filesystem::path& File) { Grid.ExportFileAllEmail(File); });
        }
    } catch (const EExportError& e) {
        throw ECommandError(e.what());
    }
}

int RunHarvest(const TCliArgs& args) {
    const THarvestOptions options = ReadOptions(args);
    // The e-mail list is written in the locale's character set, as addresses in URLs are.
    std::setlocale(LC_CTYPE, "");

    TEmailGrid grid;
    if (options.ExcludeList) {
        std::string error;
        std::optional<TDoNotContactList> list =
            TDoNotContactList::Load(*options.ExcludeList, &error);
        if (!list) {
            throw ECommandError(error);
        }
        grid.SetDoNotContact(std::move(*list));
    }
    if (options.PerAddress) {
        grid.SetFreemailList(
            TFreemailList::Load(ShippedDataFolder(ProgramFolder()) / kFreemailFileName));
    }
    LoadSites(ReadSiteInput(options.Input), grid);
    if (grid.DataRowCount() == 0) {
        throw ECommandError("harvest: no sites in the input");
    }
    const bool complete = Harvest(options, grid);
    WriteResult(options, grid);
    // Every failure counted by its kind, so that a refused or silent site is never a site
    // that merely had no address.
    std::map<std::string, int32_t> kinds;
    int32_t failed = 0;
    for (int32_t row = 1; row <= grid.DataRowCount(); ++row) {
        const TEmailGrid::ROutcome outcome = grid.RowOutcome(row);
        if (outcome.Failed && (complete || outcome.State != u"stopped")) {
            ++failed;
            ++kinds[TextToUtf8(outcome.State)];
        }
    }
    std::string breakdown;
    for (const auto& [kind, count] : kinds) {
        breakdown += (breakdown.empty() ? " (" : ", ") + std::to_string(count) + " " + kind;
    }
    if (!breakdown.empty()) {
        breakdown += ")";
    }
    const std::string dropped =
        grid.DroppedEmailCount() > 0
            ? ", " + std::to_string(grid.DroppedEmailCount()) + " dropped (do-not-contact)"
            : std::string();
    std::fprintf(stderr, "%d sites, %d addresses, %d failed%s%s%s\n", grid.DataRowCount(),
                 grid.SearchEmailCount(), failed, breakdown.c_str(), dropped.c_str(),
                 complete ? "" : " (interrupted)");
    if (!complete) {
        return kInterruptedExitCode;
    }
    return failed == grid.DataRowCount() ? 1 : 0;
}

}  // namespace

TCommand HarvestCommand() {
    return {
        .Name = "harvest",
        .Summary = "crawl company websites for e-mail addresses",
        .Usage =
            "usage: mercaro harvest [--threads N] [--timeout S] [--depth N] [--max-pages N]\n"
            "                       [--max-emails-per-site N] [--pattern-only] [-o FILE]\n"
            "                       [--format F] [--no-header] [--emails-only] [--per-address]\n"
            "                       [--progress] [--ignore-robots] [--max-host-connections N]\n"
            "                       [--host-delay MS] [--exclude-list FILE] [INPUT|-]\n" +
            std::string(kCrawlOptionsUsage) +
            "  -o, --output FILE\n"
            "                   write the export to FILE, by default as the screen's\n"
            "                   \"导出到文件\" does: tab-separated UTF-16 with a byte-order mark;\n"
            "                   with --emails-only the screen's address list (CR LF)\n" +
            std::string(kTableOutputUsage) +
            "  --emails-only    only the addresses, one a line, in the locale's character set\n"
            "  --per-address    one row per address instead of one per site: company,\n"
            "                   website, email, page (the page it was first found on), role\n"
            "                   (info@, sales@ and the like), freemail (a provider of\n"
            "                   share/mercaro/FreemailDomains.txt), same_domain (the site's\n"
            "                   domain or a parent or subdomain of it), each yes or no, and\n"
            "                   state; with -o and no --format the file is CSV (UTF-8)\n"
            "  --progress       off a terminal: one line on standard error per finished site,\n"
            "                   'harvest: N/TOTAL SITE STATE, K addresses' ('-' for a row\n"
            "                   without a site). On a terminal one line always shows the\n"
            "                   sites finished, the addresses and the failures so far\n"
            "  --exclude-list FILE\n"
            "                   a do-not-contact list: addresses and domains never reported,\n"
            "                   one a line ('info@example.com', 'example.com', or\n"
            "                   '*.example.com' for the domain and its subdomains; '#'\n"
            "                   starts a comment); the count dropped ends the last line\n"
            "  INPUT            the sites: one a line ('site' or 'company<TAB>site'), the\n"
            "                   output or -o file of 'mercaro search', or the website\n"
            "                   screen's exports (UTF-8, or UTF-16 with its byte-order mark;\n"
            "                   a header line names the address column); one site written\n"
            "                   several ways is crawled once. Standard input when '-' or absent\n"
            "Without -o the rows go to standard output as tab-separated UTF-8 lines with LF\n"
            "(title, website, addresses joined with ',', state, reason), or the address list.\n"
            "The state is done, no address, or the failure: name not found, refused,\n"
            "time-out, tls, http error, too large, redirect, bad address, network, stopped.\n"
            "Ends with 'N sites, M addresses, K failed (counts by kind)' on standard error and\n"
            "exits 1 when every site failed. Ctrl-C stops the harvest, writes what was found\n"
            "and exits with 130; a second Ctrl-C quits.\n",
        .Syntax = {.Options = {"threads", "timeout", "depth", "max-pages", "max-emails-per-site",
                               "max-host-connections", "host-delay", "output", "format",
                               "exclude-list"},
                   .Flags = {"emails-only", "pattern-only", "ignore-robots", "no-header",
                             "progress", "per-address"},
                   .MaxPositionals = 1,
                   .ShortNames = {{"o", "output"}}},
        .Run = RunHarvest,
    };
}

}  // namespace mercaro::app
