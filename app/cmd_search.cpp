// search: one job of the website search screen from the command line, run by the same
// TSearchRun as the screen's. The query is composed from the keyword options as the keyword
// dialog and the screen compose it, the plug-in runs with its own worker limit, every hit is
// accepted and cleaned as on the screen, and the rows are written in the screen's "导出到文件"
// format.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/cli_catalogue.h"
#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_results.h"
#include "app/cli_table.h"
#include "app/commands.h"
#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_SearchSetup.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_ExportText.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_PluginAbi.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"
#include "results/ut_ProjectSearch.h"
#include "search/ut_HttpSearchEngine.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchResultRows.h"
#include "search/ut_SearchRun.h"
#include "store/ut_ProjectStore.h"

namespace mercaro::app {

namespace {

// Rows were found, but some result pages failed: the rows are not all the engine had.
constexpr int kPagesFailedExitCode = 3;

std::u16string TextOption(const TCliArgs& args, std::string_view name) {
    return Utf8ToText(args.Value(name).value_or(""));
}

// The keyword set as the two dialogs would return it for these boxes.
RKeywordInfo KeywordFromOptions(const TCliArgs& args) {
    RKeywordInfo keyword = ApplyKeywordTexts(
        {}, {TextOption(args, "keyword"), TextOption(args, "group"), TextOption(args, "any"),
             TextOption(args, "include"), TextOption(args, "exclude")});
    RHttpFilterInfo boxes;
    boxes.TitleBH = TextOption(args, "title-has");
    boxes.TitleBBH = TextOption(args, "title-not");
    boxes.HttpBH = TextOption(args, "url-has");
    boxes.HttpBBH = TextOption(args, "url-not");
    boxes.ContentBH = TextOption(args, "desc-has");
    boxes.ContentBBH = TextOption(args, "desc-not");
    keyword.FilterInfo = ApplyFilterTexts({}, boxes);
    return keyword;
}

// A page's outcome as a word for the progress lines.
std::string_view PageOutcomeName(TPageOutcome Outcome) {
    switch (Outcome) {
        case TPageOutcome::Results:
            return "results";
        case TPageOutcome::Empty:
            return "no results";
        case TPageOutcome::NotReachable:
            return "not reachable";
        case TPageOutcome::Refused:
            return "refused";
        case TPageOutcome::Unreadable:
            return "unreadable";
        case TPageOutcome::Stopped:
            break;
    }
    return "stopped";
}

// The pages done and the rows found so far: on a terminal one line rewritten in place, which
// ends at the last count; off a terminal, with --progress, one line per page done.
class TProgress {
public:
    explicit TProgress(bool Lines)
        : terminal_(::isatty(STDERR_FILENO) == 1), lines_(Lines && !terminal_) {}

    void Total(std::intptr_t pages) {
        total_ = pages;
        Show();
    }
    void PageDone(const RSearchPageOutcome& Page) {
        ++done_;
        Show();
        if (!lines_) {
            return;
        }
        // A server that answered with an error was reached: its reason says so by itself.
        std::string outcome(Page.AnsweredStatus != 0 ? std::string_view()
                                                     : PageOutcomeName(Page.Outcome));
        if (!Page.Reason.empty()) {
            outcome += (outcome.empty() ? "" : ": ") + TextToUtf8(Page.Reason);
        }
        std::fprintf(stderr, "search: page %jd of %jd done (%s), %zu rows\n", done_,
                     std::max<std::intmax_t>(total_, done_), outcome.c_str(), rows_);
        std::fflush(stderr);
    }
    void Rows(size_t rows) {
        rows_ = rows;
        Show();
    }
    void Finish() {
        if (terminal_ && total_ >= 0) {
            Show();
            std::fputc('\n', stderr);
        }
    }

private:
    void Show() const {
        if (!terminal_) {
            return;
        }
        std::fprintf(stderr, "\rsearching: page %jd of %jd done, %zu rows\x1b[K", done_,
                     std::max<std::intmax_t>(total_, 0), rows_);
        std::fflush(stderr);
    }

    bool terminal_;
    bool lines_;
    std::intmax_t total_ = -1;
    std::intmax_t done_ = 0;
    size_t rows_ = 0;
};

// --project: the run, its rows as they are accepted and each engine's end, kept in a project
// file of the command's own.
class TProjectFile {
public:
    TProjectFile(const std::string& File, const RSearchEngineInfo& Engine,
                 const RKeywordInfo& Keyword) {
        try {
            writer_ = std::make_unique<store::TProjectWriter>(File);
            recorder_.emplace(TSearchRecorder::BeginNew(
                *writer_, Keyword, {Engine}, Engine.SearchStartRecord, Engine.SearchEndRecord));
        } catch (const store::EProjectError& e) {
            throw ECommandError(e.what());
        }
    }

    // Row Index of the rows has just been accepted.
    void Row(const TSearchResultRows& Rows, size_t Index) {
        Write([&] { recorder_->Row(*writer_, Rows, Index); });
    }
    void JobEnded(const RSearchJobState& Job) {
        Write([&] { recorder_->JobEnded(*writer_, Job); });
    }
    // The run is over; everything is committed when this returns. Throws ECommandError when
    // the project could not be written.
    void Finish() {
        try {
            recorder_->Finish(*writer_);
            writer_->Flush();
        } catch (const store::EProjectError& e) {
            throw ECommandError(e.what());
        }
    }

private:
    // The search goes on without the project once a write failed; the writer keeps the
    // failure for Finish.
    template <typename TWrite>
    void Write(TWrite&& Do) {
        if (failed_) {
            return;
        }
        try {
            Do();
        } catch (const store::EProjectError&) {
            failed_ = true;
        }
    }

    std::unique_ptr<store::TProjectWriter> writer_;
    std::optional<TSearchRecorder> recorder_;
    bool failed_ = false;
};

struct TTargetCloser {
    TQueueMessageTarget& Target;
    ~TTargetCloser() { Target.Close(); }
};

// --engine: the engine of the catalogue the desktop program would show. An engine of the
// local catalogue loads the program's own plug-in (or a signed one of the user's plug-in
// folder) and needs no account; an engine of the catalogue service is fetched from its server
// and checked, as a search job does, into "SearchEngine.dll" beside a settings file named with
// --ini, else where the desktop program keeps it.
RPluginPreparation PrepareEngineOption(const TCliArgs& args, RSearchEngineInfo& engine) {
    if (args.Value("plugin")) {
        throw ECliError("--plugin and --engine exclude each other");
    }
    const std::u16string code = Utf8ToText(*args.Value("engine"));
    if (code.empty()) {
        throw ECliError("--engine needs an engine code (see mercaro engines)");
    }
    RCliCatalogueSetup setup;
    ReadCatalogueSetup(args, setup);
    const REngineCatalogue catalogue = LoadEngineCatalogue(
        setup.Paths, setup.Ini, setup.Account ? &*setup.Account : nullptr, ProgramVerNo());
    const RCatalogueNode* node = FindCatalogueEngine(catalogue.Nodes, code);
    if (node == nullptr) {
        std::string message = "no engine '" + TextToUtf8(code) + "' in the catalogue";
        for (const std::string& failure : {catalogue.LocalFailure, catalogue.ServiceFailure}) {
            if (!failure.empty()) {
                message += "; " + failure;
            }
        }
        if (!setup.Account) {
            message +=
                " (an engine of the catalogue service needs --account; mercaro engines "
                "lists the others)";
        }
        throw ECommandError(message);
    }
    // The node came with the catalogue just read: no second catalogue call for it.
    engine = CatalogueEngineInfo(*node);
    RPluginPreparation plugin = PrepareEnginePlugin(setup.Paths, setup.Ini, engine);
    if (plugin.PluginFile.empty()) {
        const std::string reason = TextToUtf8(plugin.FailureReason);
        throw ECommandError(
            node->Local ? reason : TextToUtf8(kStatusUpdateSearchEngineFailed) + ": " + reason);
    }
    return plugin;
}

// The command line's plug-in preparation: the plug-in is already where it is loaded from
// (named with --plugin, or fetched by FetchEnginePlugin); the user deserves the reason when it
// does not load, which the driver would keep to itself.
RPluginPreparation PrepareNamedPlugin(const std::string& file,
                                      const std::shared_ptr<const TPluginFile>& checked) {
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    std::string reason;
    const bool loads = checked != nullptr ? TPluginLibrary::Load(checked, &reason) != nullptr
                                          : TPluginLibrary::Load(path, &reason) != nullptr;
    if (!loads) {
        return {.PluginFile = {},
                .FailureReason = Utf8ToText("cannot load plug-in '" + file + "': " + reason)};
    }
    return {.PluginFile = Utf8ToText(path), .FailureReason = {}, .Checked = checked};
}

int RunSearch(const TCliArgs& args) {
    RSearchEngineInfo catalogueEngine;
    const bool fromCatalogue = args.Value("engine").has_value();
    const RPluginPreparation prepared =
        fromCatalogue ? PrepareEngineOption(args, catalogueEngine)
                      : RPluginPreparation{.PluginFile = Utf8ToText(args.Required("plugin")),
                                           .FailureReason = {}};
    const std::string file = TextToUtf8(prepared.PluginFile);
    const std::filesystem::path iniFile =
        args.Value("ini") ? std::filesystem::absolute(*args.Value("ini"))
                          : FindIniFile(AppPathsOf(ProgramFolder()), kTrawlixIniFileName);
    const RSearchSettings settings = ReadSearchSettings(iniFile);
    const auto number = [&](std::string_view Option, const RSearchNumber& Number) {
        return args.Int(Option, Number.Default, Number.Low, Number.High);
    };
    const int32_t start = number("start", settings.StartRecord);
    const int32_t end = number("end", settings.EndRecord);
    const int32_t timeOut = number("timeout", settings.TimeOut);
    int64_t pageLimit = settings.PageMaxSize;
    if (const std::optional<std::string> limit = args.Value("page-limit")) {
        const std::optional<int64_t> bytes = ParsePageMaxSize(Utf8ToText(*limit));
        if (!bytes) {
            throw ECliError("--page-limit must be a positive number of bytes");
        }
        pageLimit = *bytes;
    }
    const TTableOutput tableOutput = ReadTableOutput(args);
    const RKeywordInfo keyword = KeywordFromOptions(args);
    // Either would search for nothing and look like a web without hits.
    if (TrimText(BuildSearchKeyword(keyword)).empty()) {
        throw ECliError("nothing to search for: give --keyword, --group, --any or --include");
    }
    if (start > end) {
        throw ECliError("--start must not be above --end");
    }

    RSearchEngineInfo job = catalogueEngine;
    if (!fromCatalogue) {
        // Without a catalogue the plug-in's own display name is the engine's name (the run
        // gives it to an engine without a name).
        job.SearchEngineName.clear();
        job.SearchEngineFileName = Utf8ToText(file);
    }
    job.TimeOut = timeOut;
    job.SearchStartRecord = start;
    job.SearchEndRecord = end;
    job.ThreadCount = settings.Threads.Default;

    TSearchResultRows rows;
    rows.SetCompanyRules(
        ReadCompanyRules(iniFile, ShippedDataFolder(ProgramFolder()), args.Flag("keep-all-sites")));
    std::optional<TProjectFile> recorder;
    if (const std::optional<std::string> project = args.Value("project")) {
        recorder.emplace(*project, job, keyword);
    }
    TProgress progress(args.Flag("progress"));
    bool finished = false;
    bool interrupted = false;
    std::optional<std::u16string> failure;
    std::unique_ptr<TSearchRun> run;
    const auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        if (msg.Msg == WM_STOP_REQUEST) {
            // Stop as the screen does: the driver ends its workers and still finishes.
            if (run != nullptr) {
                run->Stop();
            }
            interrupted = true;
            return;
        }
        if (run != nullptr) {
            run->HandleMessage(msg);
        }
    });

    RSearchRunEvents events;
    events.PageTotal = [&](std::intptr_t pages) { progress.Total(pages); };
    events.PageDone = [&](const RSearchPageOutcome& page) { progress.PageDone(page); };
    events.Hit = [&](std::unique_ptr<RSearchRecord> hit) {
        if (rows.AddSearchRecord(*hit)) {
            progress.Rows(rows.RowCount());
            if (recorder) {
                recorder->Row(rows, rows.RowCount() - 1);
            }
        }
    };
    std::vector<RSearchJobState> ended;
    events.JobEnded = [&](const RSearchJobState& state) {
        // An engine that cannot run fails the command, as the one engine it searches.
        if (state.End == TSearchJobEnd::Failed) {
            failure = state.Reason;
        }
        ended.push_back(state);
        if (recorder) {
            recorder->JobEnded(state);
        }
    };
    events.EngineSetting = EngineSettingsLookup(iniFile);
    events.RunFinished = [&] { finished = true; };
    // Before the run's threads start, so that they inherit the blocked signals. The stop
    // request goes through the target, to the thread that owns the run.
    const TInterruptWatch interrupt([&target] { target->Send(TMessage(WM_STOP_REQUEST)); });
    run = std::make_unique<TSearchRun>(
        target,
        [file, checked = prepared.Checked](
            const RSearchEngineInfo&, const std::function<void(TSearchRunStatus)>&,
            std::stop_token) { return PrepareNamedPlugin(file, checked); },
        std::move(events));
    run->SetPageMaxSize(pageLimit);
    // Closed before the run goes, so that no thread of it is left waiting to deliver, and
    // before the watch ends, so that a stop request on its way cannot hold it.
    const TTargetCloser closeFirst{*target};
    run->Start({job}, {keyword});
    while (!target->ProcessMessagesFor([&] { return finished || failure.has_value(); },
                                       std::chrono::hours(1))) {
    }
    progress.Finish();
    if (failure) {
        throw ECommandError(TextToUtf8(*failure));
    }

    WriteSearchTable(rows, tableOutput);
    // Open data's terms go with its rows; on standard error, so that no reader of the table
    // takes them for a row.
    if (const std::u16string attribution = rows.ExportAttribution(); !attribution.empty()) {
        WriteMessageLine("mercaro: " + TextToUtf8(attribution));
    }
    if (recorder) {
        recorder->Finish();
    }
    // How each engine's search went, so that a failure never passes for an empty web.
    bool everyEngineFailed = !ended.empty();
    bool pagesFailed = false;
    for (const RSearchJobState& state : ended) {
        WriteMessageLine("mercaro: engine " + TextToUtf8(state.SearchEngineInfo.SearchEngineName) +
                         ": " + TextToUtf8(JobEndText(state)));
        everyEngineFailed = everyEngineFailed && IsFailedEnd(state.End);
        pagesFailed = pagesFailed || state.End == TSearchJobEnd::PartlyFailed;
    }
    std::fprintf(stderr, "mercaro: %zu rows\n", rows.RowCount());
    if (interrupted) {
        return kInterruptedExitCode;
    }
    if (everyEngineFailed) {
        return 1;
    }
    return pagesFailed ? kPagesFailedExitCode : 0;
}

}  // namespace

TCommand SearchCommand() {
    constexpr RSearchSettings kBuiltIn;
    return {
        .Name = "search",
        .Summary = "search company websites through a search-engine plug-in",
        .Usage =
            "usage: mercaro search --plugin FILE [--keyword T] [--group T] [--any WORDS]\n"
            "       mercaro search --engine CODE [--ini FILE] [--account NAME] [--keyword T] ...\n"
            "                      [--include WORDS] [--exclude WORDS] [--start N] [--end N]\n"
            "                      [--timeout S] [--page-limit BYTES] [--title-has W]\n"
            "                      [--title-not W] [--url-has W] [--url-not W] [--desc-has W]\n"
            "                      [--desc-not W] [-o FILE] [--format F] [--no-header]\n"
            "                      [--progress] [--project FILE]\n"
            "Runs one search job as the website search screen does and writes one row per\n"
            "company website: company name, address and description.\n"
            "  --plugin FILE    the search-engine plug-in library to load\n"
            "  --engine CODE    instead of --plugin: the engine with that code in the catalogue\n"
            "                   (mercaro engines lists it). An engine of the local catalogue\n"
            "                   loads the program's own plug-in, or one of the user's plug-in\n"
            "                   folder only when it is signed with a trusted key; an engine of\n"
            "                   the catalogue service is fetched from its server and its\n"
            "                   signature checked, as a search job does\n"
            "  --ini FILE       with --engine: the settings file (its engine sections, its\n"
            "                   folder's \"Catalogue.json\"), a fetched plug-in kept beside it\n"
            "                   (default: the desktop program's \"Trawlix.ini\" and plug-in)\n"
            "  --account NAME   with --engine: the catalogue service's account, needed for the\n"
            "                   service's engines; the password comes from MERCARO_PASSWORD or\n"
            "                   the terminal\n"
            "  --keyword T      the main keyword, sent as it stands\n"
            "  --group T        a phrase searched as a whole\n"
            "  --any WORDS      words of which any one may occur\n"
            "  --include WORDS  words that must occur as well\n"
            "  --exclude WORDS  words that must not occur\n"
            "  --start N        first result record (default " +
            std::to_string(kBuiltIn.StartRecord.Default) + ", at most " +
            std::to_string(kBuiltIn.StartRecord.High) +
            ")\n"
            "  --end N          end of the record range (default " +
            std::to_string(kBuiltIn.EndRecord.Default) + ", at most " +
            std::to_string(kBuiltIn.EndRecord.High) +
            ")\n"
            "  --timeout S      time-out of each result-page download in seconds (default " +
            std::to_string(kBuiltIn.TimeOut.Default) +
            ")\n"
            "  --page-limit BYTES\n"
            "                   bytes read of one result page, the rest cut off (default\n"
            "                   " +
            std::to_string(kBuiltIn.PageMaxSize) + ", " +
            std::to_string(kBuiltIn.PageMaxSize >> 20) +
            " MB)\n"
            "                   Section [Search] of the settings file (--ini) may give other\n"
            "                   defaults: StartRecord, EndRecord, TimeOut, PageMaxSize\n"
            "  --title-has W    keep only hits whose title holds one of the words\n"
            "  --title-not W    drop hits whose title holds one of the words\n"
            "  --url-has W, --url-not W, --desc-has W, --desc-not W\n"
            "                   the same for the address and the description\n"
            "  -o, --output FILE\n"
            "                   write the rows to FILE, by default as the screen's \"导出到文件\"\n"
            "                   does: tab-separated UTF-16 with a byte-order mark; without it\n"
            "                   they go to standard output as tab-separated UTF-8 lines\n" +
            std::string(kTableOutputUsage) +
            "  --progress       off a terminal: one line on standard error per result page\n"
            "                   done, 'search: page N of TOTAL done (OUTCOME), K rows'. On a\n"
            "                   terminal one line always shows the pages done and the rows\n"
            "                   found so far, 'page 3 of 3 done, K rows' at the end\n"
            "  --keep-all-sites keep the sites on the list of sites that are no company's, as\n"
            "                   [Search] KeepAllSites=1 does\n"
            "  --project FILE   also keep the run in the project FILE (created when missing):\n"
            "                   its rows as they are found and how the engine's search ended\n"
            "                   (mercaro export --websites writes them again)\n"
            "Words are separated by blanks; a phrase in double quotes is one word. Letter case\n"
            "does not matter in the filters. Ctrl-C stops the search, writes the rows found and\n"
            "exits with 130; a second Ctrl-C quits.\n"
            "Exit codes: 0 done, 1 the engine failed (no rows for want of it), 2 bad arguments,\n"
            "3 rows were found but some result pages failed ('found N hits, M of K pages\n"
            "failed: REASON'), 130 stopped by Ctrl-C.\n",
        .Syntax = {.Options = {"plugin",  "engine",  "ini",        "account",   "keyword",
                               "group",   "any",     "include",    "exclude",   "start",
                               "end",     "timeout", "page-limit", "title-has", "title-not",
                               "url-has", "url-not", "desc-has",   "desc-not",  "output",
                               "format",  "project"},
                   .Flags = {"no-header", "progress", "keep-all-sites"},
                   .ShortNames = {{"o", "output"}}},
        .Run = RunSearch,
    };
}

}  // namespace mercaro::app
