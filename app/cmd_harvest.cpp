// harvest: the e-mail screen's harvest from the command line. Reads company websites, crawls
// them with the screen's coordinator and crawlers, and writes the screen's exports.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_ExportText.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"
#include "screens/ut_EmailGrid.h"

namespace mercaro::app {

namespace {

// The e-mail screen's defaults.
constexpr int32_t kDefaultThreads = 30;
constexpr int32_t kDefaultTimeOut = 30;
constexpr int32_t kDefaultDepth = 1;
constexpr int32_t kDefaultMaxPages = 60;

struct THarvestOptions {
    int32_t Threads = kDefaultThreads;
    uint16_t TimeOut = kDefaultTimeOut;
    int32_t Depth = kDefaultDepth;
    int32_t MaxPages = kDefaultMaxPages;
    int32_t MaxEmailsPerSite = kDefaultMaxEmailsPerSite;
    std::optional<std::string> Output;
    bool EmailsOnly = false;
    bool PatternOnly = false;
    std::string Input = "-";
};

THarvestOptions ReadOptions(const TCliArgs& args) {
    THarvestOptions options;
    options.Threads = args.Int("threads", kDefaultThreads);
    if (options.Threads < 1) {
        throw ECliError("--threads must be at least 1");
    }
    const int32_t timeOut = args.Int("timeout", kDefaultTimeOut);
    if (timeOut < 0 || timeOut > std::numeric_limits<uint16_t>::max()) {
        throw ECliError("--timeout must be between 0 and 65535 seconds");
    }
    options.TimeOut = static_cast<uint16_t>(timeOut);
    options.Depth = args.Int("depth", kDefaultDepth);
    if (options.Depth < 0) {
        throw ECliError("--depth must not be negative");
    }
    options.MaxPages = args.Int("max-pages", kDefaultMaxPages);
    if (options.MaxPages < 0) {
        throw ECliError("--max-pages must not be negative");
    }
    options.MaxEmailsPerSite = args.Int("max-emails-per-site", kDefaultMaxEmailsPerSite);
    if (options.MaxEmailsPerSite < 1) {
        throw ECliError("--max-emails-per-site must be at least 1");
    }
    options.Output = args.Value("output");
    options.EmailsOnly = args.Flag("emails-only");
    options.PatternOnly = args.Flag("pattern-only");
    if (!args.Positionals().empty()) {
        options.Input = args.Positionals().front();
    }
    return options;
}

// One grid row per line that holds something: "site" or "company<TAB>site".
void LoadSites(std::string_view Bytes, TEmailGrid& Grid) {
    if (Bytes.starts_with("\xEF\xBB\xBF")) {
        Bytes.remove_prefix(3);
    }
    int32_t lineNumber = 0;
    while (!Bytes.empty()) {
        const size_t end = Bytes.find('\n');
        std::string_view line = Bytes.substr(0, end);
        Bytes.remove_prefix(end == std::string_view::npos ? Bytes.size() : end + 1);
        ++lineNumber;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::u16string text = Utf8ToText(line);
        if (TrimText(text).empty()) {
            continue;
        }
        const size_t tab = text.find(u'\t');
        const std::u16string_view company = tab == std::u16string::npos
                                                ? std::u16string_view()
                                                : std::u16string_view(text).substr(0, tab);
        const std::u16string_view site = tab == std::u16string::npos
                                             ? std::u16string_view(text)
                                             : std::u16string_view(text).substr(tab + 1);
        Grid.AddRow(IntToText(lineNumber), company, site);
    }
}

// The progress line on standard error, rewritten in place.
class TProgress {
public:
    explicit TProgress(int32_t Sites) : sites_(Sites), shown_(::isatty(STDERR_FILENO) == 1) {}

    void Update(const TEmailGrid& Grid) {
        if (!shown_) {
            return;
        }
        std::fprintf(stderr, "\r%d/%d sites, %d addresses\x1b[K", Grid.SearchCustomerCount(),
                     sites_, Grid.SearchEmailCount());
        std::fflush(stderr);
    }
    void End() {
        if (shown_) {
            std::fputs("\r\x1b[K", stderr);
        }
    }

private:
    int32_t sites_;
    bool shown_;
};

// Returns false when an interrupt stopped the harvest; the grid holds what was found.
bool Harvest(const THarvestOptions& Options, TEmailGrid& Grid) {
    TProgress progress(Grid.DataRowCount());
    auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        const std::optional<THarvestEvent> event = TakeHarvestEvent(msg);
        if (!event) {
            return;
        }
        Grid.Apply(*event);
        if (std::holds_alternative<RHarvestAddress>(*event) ||
            std::holds_alternative<RHarvestRowsHandled>(*event)) {
            progress.Update(Grid);
        }
    });

    ThreadSearchEmailMain harvest;
    harvest.TimeOut = Options.TimeOut;
    harvest.MaxThreadCount = Options.Threads;
    harvest.SearchLevelCount = Options.Depth;
    harvest.SearchMaxPageCount = Options.MaxPages;
    harvest.PatternOnly = Options.PatternOnly;
    harvest.MaxEmailsPerSite = Options.MaxEmailsPerSite;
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
        if (Options.Output) {
            if (Options.EmailsOnly) {
                Grid.ExportEmail(*Options.Output);
            } else {
                Grid.ExportFileAllEmail(*Options.Output);
            }
        } else if (Options.EmailsOnly) {
            WriteOutput(Grid.EmailListBytes());
        } else {
            WriteOutput(TextToUtf8(Grid.AllEmailExportText()));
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
    LoadSites(ReadInput(options.Input), grid);
    if (grid.DataRowCount() == 0) {
        throw ECommandError("harvest: no sites in the input");
    }
    const bool complete = Harvest(options, grid);
    WriteResult(options, grid);
    std::fprintf(stderr, "%d sites, %d addresses, %d failed%s\n", grid.DataRowCount(),
                 grid.SearchEmailCount(), grid.FailedRowCount(), complete ? "" : " (interrupted)");
    return complete ? 0 : kInterruptedExitCode;
}

}  // namespace

TCommand HarvestCommand() {
    return {
        .Name = "harvest",
        .Summary = "crawl company websites for e-mail addresses",
        .Usage =
            "usage: mercaro harvest [--threads N] [--timeout S] [--depth N] [--max-pages N]\n"
            "                       [--max-emails-per-site N] [--pattern-only] [-o FILE]\n"
            "                       [--emails-only] [INPUT|-]\n"
            "  --threads N      sites crawled at once, at least 1 (default 30)\n"
            "  --timeout S      seconds allowed to each page download (default 30)\n"
            "  --depth N        link levels followed below the home page (default 1)\n"
            "  --max-pages N    links taken from one site (default 60)\n"
            "  --max-emails-per-site N\n"
            "                   addresses kept from one site, at least 1 (default 10000);\n"
            "                   further ones are dropped\n"
            "  --pattern-only   find only what the address pattern matches; by default also\n"
            "                   addresses written with character references, in mailto:\n"
            "                   links, as [at]/(at) and [dot]/(dot), hex-protected or cut\n"
            "                   by tags\n"
            "  -o, --output FILE\n"
            "                   write the export to FILE: tab-separated UTF-16 with a\n"
            "                   byte-order mark, or with --emails-only the address list\n"
            "  --emails-only    export only the addresses, one a line, in the locale's\n"
            "                   character set\n"
            "  INPUT            one site a line, 'site' or 'company<TAB>site', UTF-8;\n"
            "                   standard input when '-' or absent\n"
            "Without -o the export goes to standard output: the tab-separated lines as\n"
            "UTF-8 (title, website, addresses joined with ','), or the address list.\n"
            "Ends with 'N sites, M addresses, K failed' on standard error. Ctrl-C stops the\n"
            "harvest, writes what was found and exits with 130; a second Ctrl-C quits.\n",
        .Syntax = {.Options = {"threads", "timeout", "depth", "max-pages", "max-emails-per-site",
                               "output"},
                   .Flags = {"emails-only", "pattern-only"},
                   .MaxPositionals = 1,
                   .ShortNames = {{"o", "output"}}},
        .Run = RunHarvest,
    };
}

}  // namespace mercaro::app
