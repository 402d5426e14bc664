// harvest: the e-mail screen's harvest from the command line. Reads company websites, crawls
// them with the screen's coordinator and crawlers, and writes the screen's exports.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_crawl.h"
#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_results.h"
#include "app/cli_table.h"
#include "app/cli_verify.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AddressLabels.h"
#include "core/ut_DoNotContact.h"
#include "core/ut_ExportText.h"
#include "core/ut_LocaleText.h"
#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"
#include "results/ut_EmailGrid.h"
#include "results/ut_HarvestSession.h"
#include "store/ut_ProjectStore.h"

namespace mercaro::app {

namespace {

struct THarvestOptions {
    RHarvestSettings Crawl;
    TTableOutput Table;
    bool EmailsOnly = false;
    bool PerAddress = false;
    bool PerContact = false;
    bool Progress = false;
    std::optional<std::string> ExcludeList;
    std::optional<std::string> Project;
    bool Resume = false;
    // --verify: the found addresses judged after the crawl.
    std::optional<RVerifySetup> Verify;
    std::string Input = "-";
};

struct RFoundVerified {
    std::vector<std::string> Addresses;
    RVerification Verification;
    TAddressVerdicts ByAddress;
};

// The distinct addresses the rows hold, each judged once whatever its letter case, with the
// DNS answers the project keeps from earlier verifications.
RFoundVerified VerifyFound(RVerifySetup Setup, const TEmailGrid& Grid,
                           const std::optional<std::string>& Project, const std::stop_token& Stop) {
    RFoundVerified found{DistinctGridAddresses(Grid), {}, {}};
    std::vector<store::RStoredDnsAnswer> known;
    if (Project) {
        try {
            known = store::TProjectReader(*Project).DnsAnswers();
        } catch (const store::EProjectError&) {
            // The writer has reported what is wrong with the project; the names are asked.
        }
    }
    found.Verification = VerifyAddresses(std::move(Setup), found.Addresses, Stop, known);
    for (size_t i = 0; i < found.Addresses.size(); ++i) {
        found.ByAddress[VerdictKey(found.Addresses[i])] =
            StoredVerdict(found.Addresses[i], found.Verification.Verdicts[i]);
    }
    return found;
}

THarvestOptions ReadOptions(const TCliArgs& args) {
    THarvestOptions options;
    options.Crawl = ReadCrawlOptions(args);
    options.Table = ReadTableOutput(args, true);
    options.EmailsOnly = args.Flag("emails-only");
    if (options.EmailsOnly && (options.Table.Format || !options.Table.Header)) {
        throw ECliError("--emails-only writes a plain list: no --format or --no-header with it");
    }
    const THarvestTable table = ReadHarvestTableOption(args, options.Table);
    if (table != THarvestTable::Sites && options.EmailsOnly) {
        throw ECliError("--per-address and --per-contact write a table: not with --emails-only");
    }
    options.PerAddress = table == THarvestTable::PerAddress;
    options.PerContact = table == THarvestTable::PerContact;
    options.Progress = args.Flag("progress");
    options.ExcludeList = args.Value("exclude-list");
    options.Project = args.Value("project");
    options.Resume = args.Flag("resume");
    if (options.Resume && !options.Project) {
        throw ECliError("--resume goes on with a project's harvest: name it with --project FILE");
    }
    if (options.Resume && !args.Positionals().empty()) {
        throw ECliError("--resume takes the sites from the project: no INPUT with it");
    }
    if (!args.Positionals().empty()) {
        options.Input = args.Positionals().front();
    }
    if (args.Flag("verify") && options.EmailsOnly) {
        throw ECliError("--verify adds columns to a table: not with --emails-only");
    }
    options.Verify = ReadVerifyOption(args);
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
        WriteMessageLine("harvest: " + std::to_string(Grid.EndedRowCount()) + "/" +
                         std::to_string(sites_) + " " + (site.empty() ? "-" : TextToUtf8(site)) +
                         " " + TextToUtf8(outcome.State) + ", " + std::to_string(addresses) +
                         " address" + (addresses == 1 ? "" : "es"));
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

// An interrupt stops the harvest; the rows hold what was found.
void Harvest(const THarvestOptions& Options, THarvestSession& Session) {
    const TEmailGrid& grid = Session.Rows();
    TProgress progress(grid.DataRowCount(), Options.Progress);
    Session.Events.RowState = [&](int32_t Row, bool Ended) {
        if (Ended) {
            progress.SiteEnded(grid, Row);
            progress.Update(grid);
        }
    };
    Session.Events.Address = [&](int32_t /*Row*/, bool /*Kept*/) { progress.Update(grid); };
    Session.Run(Options.Crawl);
    Session.Events = {};
    progress.End();
}

void WriteResult(const THarvestOptions& Options, const TEmailGrid& Grid,
                 const std::optional<TAddressVerdicts>& Verdicts) {
    WriteHarvestTable(Grid,
                      Options.EmailsOnly   ? THarvestTable::EmailsOnly
                      : Options.PerAddress ? THarvestTable::PerAddress
                      : Options.PerContact ? THarvestTable::PerContact
                                           : THarvestTable::Sites,
                      Options.Table, Verdicts ? &*Verdicts : nullptr);
}

// The project a harvest writes into.
struct RProjectHarvest {
    std::unique_ptr<store::TProjectWriter> Writer;
    // Kept apart from the session's recorder, which a failed write drops.
    int64_t HarvestId = 0;
    bool NothingToCrawl = false;
};

// --project: a new harvest of the session's rows, or with --resume the project's last harvest
// put into the session.
RProjectHarvest OpenProjectHarvest(const THarvestOptions& Options, THarvestSession& Session) {
    RProjectHarvest project;
    TFreemailList freemail =
        TFreemailList::Load(ShippedDataFolder(ProgramFolder()) / kFreemailFileName);
    try {
        project.Writer = std::make_unique<store::TProjectWriter>(*Options.Project, freemail);
        if (Options.Resume) {
            std::optional<store::RStoredHarvest> last =
                store::TProjectReader(*Options.Project, freemail).LastHarvest();
            if (!last) {
                throw ECommandError("harvest: the project '" + *Options.Project +
                                    "' holds no harvest to resume");
            }
            project.NothingToCrawl = !Session.Resume(*last, *project.Writer, std::move(freemail));
        } else {
            Session.RecordNew(*project.Writer, std::move(freemail));
        }
    } catch (const store::EProjectError& e) {
        throw ECommandError(e.what());
    }
    project.HarvestId = Session.Recorder()->HarvestId();
    return project;
}

int RunHarvest(const TCliArgs& args) {
    THarvestOptions options = ReadOptions(args);
    WarnOfOpenFileLimit(options.Crawl.Threads);
    SettleRenderMode(options.Crawl);
    // The e-mail list is written in the locale's character set, as addresses in URLs are.
    std::setlocale(LC_CTYPE, "");

    THarvestSession session;
    TEmailGrid& grid = session.Rows();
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
    if (!options.Resume) {
        LoadSites(ReadSiteInput(options.Input), grid);
        if (grid.DataRowCount() == 0) {
            throw ECommandError("harvest: no sites in the input");
        }
    }
    // Before any thread starts (the project's writer, the crawl's): each inherits the blocked
    // signals, and one that did not would take Ctrl-C and end the process with nothing written.
    // An interrupt before the crawl starts makes the crawl stop at once.
    std::stop_source stop;
    const TInterruptWatch interrupt([&session, &stop] {
        session.Stop();
        stop.request_stop();
    });
    RProjectHarvest project;
    if (options.Project) {
        project = OpenProjectHarvest(options, session);
    }
    if (!project.NothingToCrawl) {
        Harvest(options, session);
    }
    const bool complete = !interrupt.Interrupted();
    // After an interrupt the verifier stops at once: what it did not judge reads "unknown".
    std::optional<RFoundVerified> verified;
    if (options.Verify) {
        verified = VerifyFound(std::move(*options.Verify), grid, options.Project, stop.get_token());
    }
    // A project that could not be written fails the command, after the rows are written.
    std::string projectFailure;
    if (project.Writer != nullptr) {
        try {
            if (complete) {
                project.Writer->FinishHarvest(project.HarvestId);
            }
            // A verification cut short would put "unknown" over what an earlier one learnt.
            if (verified && !stop.stop_requested()) {
                KeepVerification(*project.Writer, verified->Addresses, verified->Verification);
            }
            project.Writer->Flush();
        } catch (const store::EProjectError& e) {
            projectFailure = e.what();
        }
    }
    WriteResult(options, grid,
                verified ? std::optional<TAddressVerdicts>(verified->ByAddress) : std::nullopt);
    if (!projectFailure.empty()) {
        throw ECommandError(projectFailure);
    }
    // Every failure counted by its kind, so that a refused or silent site is never a site
    // that merely had no address.
    std::map<std::string, int32_t> kinds;
    int32_t failed = 0;
    for (int32_t row = 1; row <= grid.DataRowCount(); ++row) {
        const TEmailGrid::ROutcome outcome = grid.RowOutcome(row);
        if (outcome.Failed && (complete || !outcome.Stopped())) {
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
    std::fprintf(stderr, "%d sites, %d addresses%s, %d failed%s%s%s\n", grid.DataRowCount(),
                 grid.SearchEmailCount(), grid.OtherFindsText().c_str(), failed, breakdown.c_str(),
                 dropped.c_str(), complete ? "" : " (interrupted)");
    if (!complete) {
        return kInterruptedExitCode;
    }
    return failed == grid.DataRowCount() ? 1 : 0;
}

std::vector<std::string> HarvestValueOptions() {
    std::vector<std::string> options = CrawlOptionNames();
    options.insert(options.end(), {"output", "format", "exclude-list", "project"});
    options.insert(options.end(), std::begin(kVerifyValueOptions), std::end(kVerifyValueOptions));
    return options;
}

}  // namespace

TCommand HarvestCommand() {
    return {
        .Name = "harvest",
        .Summary = "crawl company websites for e-mail addresses",
        .Usage =
            "usage: mercaro harvest [--threads N] [--timeout S] [--depth N] [--max-pages N]\n"
            "                       [--max-emails-per-site N] [--pattern-only] [--classic-crawl]\n"
            "                       [-o FILE]\n"
            "                       [--format F] [--no-header] [--emails-only] [--per-address]\n"
            "                       [--per-contact]\n"
            "                       [--progress] [--ignore-robots] [--max-host-connections N]\n"
            "                       [--host-delay MS] [--render auto|always|never]\n"
            "                       [--browser PATH] [--exclude-list FILE] [--project FILE]\n"
            "                       [--verify [--smtp] [--dns-server HOST:PORT]\n"
            "                       [--smtp-port N] [--helo NAME] [--mail-from ADDR]\n"
            "                       [--ini FILE]] [INPUT|-]\n"
            "       mercaro harvest --project FILE --resume [options]\n" +
            CrawlOptionsUsage() +
            "  -o, --output FILE\n"
            "                   write the export to FILE, by default as the screen's\n"
            "                   \"导出到文件\" does: tab-separated UTF-16 with a byte-order mark;\n"
            "                   with --emails-only the screen's address list (CR LF)\n" +
            std::string(kTableOutputUsage) + std::string(kCrmFormatUsage) +
            "  --emails-only    only the addresses, one a line, in the locale's character set\n"
            "  --per-address    one row per address instead of one per site: company,\n"
            "                   website, email, page (the page it was first found on), role\n"
            "                   (info@, sales@ and the like), freemail (a provider of\n"
            "                   share/mercaro/FreemailDomains.txt), same_domain (the site's\n"
            "                   domain or a parent or subdomain of it), each yes or no, and\n"
            "                   state; with -o and no --format the file is CSV (UTF-8)\n"
            "  --per-contact    one row per distinct find of every kind: company, website,\n"
            "                   kind (email, phone, fax, whatsapp, linkedin, facebook,\n"
            "                   instagram, x, youtube), value (numbers in E.164, profiles as\n"
            "                   their canonical https: link) and page; with -o and no --format\n"
            "                   the file is CSV (UTF-8)\n"
            "  --progress       off a terminal: one line on standard error per finished site,\n"
            "                   'harvest: N/TOTAL SITE STATE, K addresses' ('-' for a row\n"
            "                   without a site). On a terminal one line always shows the\n"
            "                   sites finished, the addresses and the failures so far\n"
            "  --exclude-list FILE\n"
            "                   a do-not-contact list: addresses and domains never reported,\n"
            "                   one a line ('info@example.com', 'example.com', or\n"
            "                   '*.example.com' for the domain and its subdomains; '#'\n"
            "                   starts a comment); the count dropped ends the last line\n"
            "  --project FILE   also keep the harvest in the project FILE (created when\n"
            "                   missing): its sites, each site's state and reason, every\n"
            "                   address with its page and labels, written as they come, so\n"
            "                   that a crash loses at most the last second\n"
            "  --resume         with --project and no INPUT: go on with the project's last\n"
            "                   harvest, crawling the sites it did not finish and keeping the\n"
            "                   others; the output is the whole harvest\n"
            "  --verify         after the crawl, judge each distinct address found as\n"
            "                   'mercaro verify' does: with --per-address two more columns,\n"
            "                   email_state and email_reason (state there is the site's);\n"
            "                   with --format jsonl the site rows gain 'email_states' and\n"
            "                   'email_reasons', arrays parallel to 'emails'; the site rows\n"
            "                   of TSV, CSV and the screen's file stay as they are. After\n"
            "                   Ctrl-C the addresses not judged yet read unknown. With\n"
            "                   --project each address's verdict is kept there too, for\n"
            "                   'mercaro export'\n"
            "                   The options below go with --verify only:\n" +
            std::string(kVerifyOptionsUsage) +
            "  INPUT            the sites: one a line ('site' or 'company<TAB>site'), the\n"
            "                   output or -o file of 'mercaro search', or the website\n"
            "                   screen's exports (UTF-8, or UTF-16 with its byte-order mark;\n"
            "                   a header line names the address column); one site written\n"
            "                   several ways is crawled once. Standard input when '-' or absent\n"
            "Without -o the rows go to standard output as tab-separated UTF-8 lines with LF\n"
            "(title, website, addresses joined with ',', state, reason, then the phones, faxes,\n"
            "WhatsApp numbers and LinkedIn, Facebook, Instagram, X and YouTube profiles, each\n"
            "joined with ','), or the address list. JSON Lines gives each of these as an array\n"
            "(emails, phones, faxes, whatsapp, linkedin, facebook, instagram, x, youtube).\n"
            "The state is done, no address, or the failure: name not found, refused,\n"
            "time-out, tls, http error, too large, redirect, bad address, network, stopped.\n"
            "Ends with 'N sites, M addresses, K failed (counts by kind)' on standard error and\n"
            "exits 1 when every site failed. Ctrl-C stops the harvest, writes what was found\n"
            "and exits with 130; a second Ctrl-C quits.\n",
        .Syntax = {.Options = HarvestValueOptions(),
                   .Flags = {"emails-only", "pattern-only", "classic-crawl", "ignore-robots",
                             "no-header", "progress", "per-address", "per-contact", "resume",
                             "verify", "smtp"},
                   .MaxPositionals = 1,
                   .ShortNames = {{"o", "output"}}},
        .Run = RunHarvest,
    };
}

}  // namespace mercaro::app
