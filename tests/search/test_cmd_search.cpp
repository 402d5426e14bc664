// "mercaro search" as a user runs it: a separate process with the reference plug-in,
// pointed at a fake engine on loopback through the plug-in's endpoint variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/ut_ProjectStore.h"
#include "tests/search/fake_engine.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using mercaro::testing::InheritedEnvironment;
using mercaro::testing::RChildStart;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::TChildProcess;
using mercaro::testing::TFakeEngine;
using mercaro::testing::TFakeHit;
using mercaro::testing::TScratchDir;

using TRun = mercaro::testing::RChildRun;

class CmdSearch : public ::testing::Test {
protected:
    // Starts mercaro with the plug-in pointed at `endpoint` (nothing listens there when
    // empty).
    std::unique_ptr<TChildProcess> Spawn(std::vector<std::string> args,
                                         const std::string& endpoint = "") const {
        args.insert(args.begin(), MERCARO_PATH);
        return std::make_unique<TChildProcess>(
            RChildStart{.Argv = std::move(args),
                        .Env = InheritedEnvironment(
                            {"SENGINE_AL_"},
                            {"SENGINE_AL_ENDPOINT=" +
                                 (endpoint.empty() ? std::string("http://127.0.0.1:9") : endpoint),
                             "SENGINE_AL_NAME=engine.example"}),
                        .Stdout = dir_ / "stdout",
                        .Stderr = dir_ / "stderr"});
    }

    TRun Run(std::vector<std::string> args, const std::string& endpoint = "") const {
        return Spawn(std::move(args), endpoint)->Finish();
    }

    const TScratchDir scratch_{"mercaro-search"};
    const fs::path dir_ = scratch_.Path();
};

const std::string kPlugin = SENGINE_AL_PATH;
// Standard output ends its lines with LF and heads the columns with the names scripts read,
// the same as `mercaro harvest`'s: the screen's three, a directory's phone, e-mail and address
// (empty for a web engine), then the hit's title; the screen's export file keeps CR LF, its
// captions and its three columns.
const std::string kHeader = "company\twebsite\tdescription\tphone\temail\taddress\ttitle\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A page with duplicates and the cases the screen cleans.
std::vector<TFakeHit> MixedPage(int start) {
    if (start != 0) {
        return {};
    }
    return {
        {"Brightfield <b>Lighting</b> Co.", "www.brightfield.example/en/", "LED lamps &amp; tubes"},
        {"Brightfield again", "www.brightfield.example/contact", "same site"},
        {"深圳光明电器有限公司深圳分公司", "gm.example", "Bob's \"best\" lamps"},
        {"", "untitled.example", "no title at all"},
        {"", "untitled-too.example", "still kept"},
        {"Lamp Shop Ltd", "shop.example", "a shop"},
        {"Multi\r\nline", "ml.example", "first<br>second"},
    };
}

TEST_F(CmdSearch, WritesTheRowsToStandardOutput) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) { return MixedPage(start); });
    engine.Start();
    const TRun run =
        Run({"search", "--plugin", kPlugin, "--keyword", " led lamp ", "--any", "red blue",
             "--include", "\"energy saving\" cheap", "--exclude", "used", "--end", "40"},
            engine.BaseUrl());
    ASSERT_EQ(run.Code, 0) << run.Err;
    // No progress line when standard error is no terminal: the engine's end and the count.
    EXPECT_EQ(Lines(run.Err),
              (std::vector<std::string>{"mercaro: engine engine.example: found 7 hits",
                                        "mercaro: 6 rows"}));
    EXPECT_EQ(engine.Queries(),
              std::vector<std::string>{"led lamp red OR blue +energy saving +cheap -used"});
    EXPECT_EQ(run.Out, kHeader +
                           "Brightfield Lighting Co.\twww.brightfield.example\tLED lamps & "
                           "tubes\t\t\t\tBrightfield Lighting Co.\n"
                           "深圳光明电器有限公司深圳\tgm.example\tBob“s “best“ "
                           "lamps\t\t\t\t深圳光明电器有限公司深圳分公司\n"
                           "\tuntitled.example\tno title at all\t\t\t\t\n"
                           "\tuntitled-too.example\tstill kept\t\t\t\t\n"
                           "Lamp Shop Ltd\tshop.example\ta shop\t\t\t\tLamp Shop Ltd\n"
                           "Multi line\tml.example\tfirst second\t\t\t\tMulti line\n");
}

// The formats other programs read, each parsed back; the screen's file stays the default of
// -o. One search per case against the same fake engine.
TEST_F(CmdSearch, WritesTheFormatsOtherProgramsRead) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? std::vector<TFakeHit>{{"Acme, Lamps", "a.example", "=1+1"},
                                                  {"Beta", "b.example", "bulbs"}}
                          : std::vector<TFakeHit>{};
    });
    engine.Start();
    const std::vector<std::string> search = {"search", "--plugin", kPlugin, "--keyword",
                                             "led",    "--end",    "40"};
    const auto with = [&](std::vector<std::string> More) {
        std::vector<std::string> args = search;
        args.insert(args.end(), More.begin(), More.end());
        return Run(args, engine.BaseUrl());
    };

    const TRun csv = with({"--format", "csv"});
    ASSERT_EQ(csv.Code, 0) << csv.Err;
    EXPECT_EQ(csv.Out,
              "company,website,description,phone,email,address,title\r\n\"Acme, "
              "Lamps\",a.example,'=1+1,,,,\"Acme, Lamps\"\r\nBeta,b.example,bulbs,,,,Beta\r\n");

    const TRun tsv = with({"--no-header"});
    ASSERT_EQ(tsv.Code, 0) << tsv.Err;
    EXPECT_EQ(
        tsv.Out,
        "Acme, Lamps\ta.example\t'=1+1\t\t\t\tAcme, Lamps\nBeta\tb.example\tbulbs\t\t\t\tBeta\n");

    const TRun jsonl = with({"--format", "jsonl"});
    ASSERT_EQ(jsonl.Code, 0) << jsonl.Err;
    const std::vector<std::string> lines = Lines(jsonl.Out);
    ASSERT_EQ(lines.size(), 2U) << jsonl.Out;
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first, nlohmann::json({{"company", "Acme, Lamps"},
                                     {"website", "a.example"},
                                     {"description", "=1+1"},
                                     {"phone", ""},
                                     {"email", ""},
                                     {"address", ""},
                                     {"title", "Acme, Lamps"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]).at("website"), "b.example");

    const fs::path book = dir_ / "rows.xlsx";
    const TRun xlsx = with({"--format", "xlsx", "-o", book.string()});
    ASSERT_EQ(xlsx.Code, 0) << xlsx.Err;
    EXPECT_EQ(xlsx.Out, "");
    EXPECT_TRUE(ReadFileBytes(book).starts_with("PK")) << "not a workbook";

    const fs::path file = dir_ / "rows.csv";
    const TRun csvFile = with({"--format", "csv", "-o", file.string()});
    ASSERT_EQ(csvFile.Code, 0) << csvFile.Err;
    EXPECT_EQ(ReadFileBytes(file), csv.Out);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--format", "xml"}, {"--format", "xlsx"}}) {
        const TRun refused = with(bad);
        EXPECT_EQ(refused.Code, 2) << bad[1];
        EXPECT_NE(refused.Err.find("--format"), std::string::npos) << refused.Err;
        EXPECT_EQ(refused.Out, "");
    }
}

TEST_F(CmdSearch, FiltersHitsAsTheyArrive) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) { return MixedPage(start); });
    engine.Start();
    const TRun run =
        Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40", "--title-not",
             "SHOP", "--url-not", "untitled", "--desc-has", "lamp \"same site\""},
            engine.BaseUrl());
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out), (std::vector<std::string>{
                                  "company\twebsite\tdescription\tphone\temail\taddress\ttitle",
                                  "Brightfield Lighting Co.\twww.brightfield.example\tLED lamps & "
                                  "tubes\t\t\t\tBrightfield Lighting Co.",
                                  "深圳光明电器有限公司深圳\tgm.example\tBob“s “best“ "
                                  "lamps\t\t\t\t深圳光明电器有限公司深圳分公司",
                              }));
}

TEST_F(CmdSearch, WritesTheScreensExportFile) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? std::vector<TFakeHit>{{"AB", "a.example", "x\ty"}}
                          : std::vector<TFakeHit>{};
    });
    engine.Start();
    const fs::path file = dir_ / "rows.csv";
    const TRun run =
        Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40", "-o", file.string()},
            engine.BaseUrl());
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    // FF FE, the captions, then "AB\ta.example\tx y\r\n", all UTF-16LE.
    const std::string expected(
        "\xFF\xFE"
        "\x6C\x51\xF8\x53\x0D\x54\xF0\x79\x09\x00\x51\x7F\x40\x57\x09\x00\xCF\x63\xF0\x8F"
        "\x0D\x00\x0A\x00"
        "A\0B\0\t\0a\0.\0e\0x\0a\0m\0p\0l\0e\0\t\0x\0 \0y\0\r\0\n\0",
        2 + 24 + 36);
    EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST_F(CmdSearch, KeepsFormulasFromTheWebAsTextOnStandardOutputAndInTheFile) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? std::vector<TFakeHit>{{"=2*21", "a.example", "@SUM(1,1)"}}
                          : std::vector<TFakeHit>{};
    });
    engine.Start();
    const std::string row = "'=2*21\ta.example\t'@SUM(1,1)\r\n";
    const TRun printed =
        Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40"}, engine.BaseUrl());
    ASSERT_EQ(printed.Code, 0) << printed.Err;
    EXPECT_EQ(printed.Out, kHeader + "'=2*21\ta.example\t'@SUM(1,1)\t\t\t\t'=2*21\n");

    const fs::path file = dir_ / "rows.csv";
    const TRun written =
        Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40", "-o", file.string()},
            engine.BaseUrl());
    ASSERT_EQ(written.Code, 0) << written.Err;
    std::string utf16;
    for (const char c : row) {
        utf16 += {c, '\0'};
    }
    const std::string bytes = ReadFileBytes(file);
    EXPECT_TRUE(bytes.ends_with(utf16)) << bytes;
}

TEST_F(CmdSearch, RunsEveryPageOfTheRange) {
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.Start();
    const TRun run = Run({"search", "--plugin", kPlugin, "--keyword", "led"}, engine.BaseUrl());
    ASSERT_EQ(run.Code, 0) << run.Err;
    std::vector<int> starts = engine.Starts();
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int>{0, 40, 80}));  // the screen's range 0 to 100: the third
                                                       // page's last 20 hits lie beyond it
    EXPECT_EQ(Lines(run.Out).size(), 1u + 100u);
}

// The defaults are the website screen's, from one record: a default the settings file's
// "[Search]" gives changes the command's option as it changes the screen's box
// (SearchHttpTest.TheSettingsFileSetsTheRangeBoxesDefaults); an option still wins, and the
// bounds stay the record's.
TEST_F(CmdSearch, TheSettingsFileSetsTheDefaultsOfTheRangeOptions) {
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.Start();
    const fs::path ini = dir_ / "Trawlix.ini";
    { std::ofstream(ini) << "[Search]\nStartRecord=40\nEndRecord=120\nTimeOut=5\n"; }
    struct TCase {
        std::vector<std::string> Options;
        std::vector<int> Starts;
    };
    const TCase cases[] = {
        {{}, {40, 80}},
        {{"--end", "80"}, {40}},
        {{"--start", "0"}, {0, 40, 80}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Options));
        std::vector<std::string> args{"search", "--plugin", kPlugin,     "--keyword",
                                      "led",    "--ini",    ini.string()};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const auto before = static_cast<std::ptrdiff_t>(engine.Starts().size());
        const TRun run = Run(args, engine.BaseUrl());
        ASSERT_EQ(run.Code, 0) << run.Err;
        std::vector<int> starts = engine.Starts();
        starts.erase(starts.begin(), starts.begin() + before);
        std::sort(starts.begin(), starts.end());
        EXPECT_EQ(starts, c.Starts);
    }
    const TRun beyond = Run({"search", "--plugin", kPlugin, "--keyword", "led", "--ini",
                             ini.string(), "--end", "1000001"},
                            engine.BaseUrl());
    EXPECT_EQ(beyond.Code, 2) << beyond.Err;
}

// Off a terminal, --progress tells of each result page as it is done, with what became of it;
// without it no such line is written.
TEST_F(CmdSearch, ProgressPrintsALinePerPageDone) {
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.Start();
    const auto progressLines = [](const std::string& Err) {
        std::vector<std::string> lines;
        std::istringstream in(Err);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("search: ")) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    const TRun quiet = Run({"search", "--plugin", kPlugin, "--keyword", "led"}, engine.BaseUrl());
    ASSERT_EQ(quiet.Code, 0) << quiet.Err;
    EXPECT_TRUE(progressLines(quiet.Err).empty()) << quiet.Err;

    const TRun run =
        Run({"search", "--plugin", kPlugin, "--keyword", "led", "--progress"}, engine.BaseUrl());
    ASSERT_EQ(run.Code, 0) << run.Err;
    const std::vector<std::string> lines = progressLines(run.Err);
    ASSERT_EQ(lines.size(), 3u) << run.Err;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("search: page " + std::to_string(i + 1) +
                                         " of 3 done (results), "))
            << lines[i];
    }
    EXPECT_EQ(lines.back(), "search: page 3 of 3 done (results), 100 rows");

    // A page that failed says why.
    const TRun failed = Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40",
                             "--timeout", "2", "--progress"});
    EXPECT_EQ(failed.Code, 1) << failed.Err;
    const std::vector<std::string> failedLines = progressLines(failed.Err);
    ASSERT_EQ(failedLines.size(), 1u) << failed.Err;
    EXPECT_TRUE(failedLines[0].starts_with("search: page 1 of 1 done (not reachable: "))
        << failedLines[0];
    EXPECT_TRUE(failedLines[0].ends_with("), 0 rows")) << failedLines[0];
}

// Ctrl-C while pages are still on their way: the driver stops, the rows that came are written
// as usual and the exit status tells of the interrupt.
TEST_F(CmdSearch, AnInterruptStopsTheSearchAndKeepsTheRowsFound) {
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Opened;
        bool Open = false;
    };
    const auto gate = std::make_shared<TGate>();
    TFakeEngine engine;
    engine.SetPages([gate](int start, const std::string&) {
        if (start == 0) {
            return TFakeEngine::NumberedHits(0, 40);
        }
        std::unique_lock lock(gate->Mutex);
        gate->Opened.wait_for(lock, TFakeEngine::kMaxHold, [&] { return gate->Open; });
        return std::vector<TFakeHit>();
    });
    engine.Start();
    const std::unique_ptr<TChildProcess> search =
        Spawn({"search", "--plugin", kPlugin, "--keyword", "led"}, engine.BaseUrl());
    ASSERT_TRUE(engine.WaitForRequests(3, std::chrono::seconds(20)));
    // Time for the first page's hits to reach the command's rows.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    search->Signal(SIGINT);
    const TRun run = search->Finish();
    {
        const std::lock_guard lock(gate->Mutex);
        gate->Open = true;
    }
    gate->Opened.notify_all();

    EXPECT_EQ(run.Code, 130) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front() + "\n", kHeader);
    EXPECT_EQ(lines.size(), 1u + 40u) << "the first page's rows are kept";
    EXPECT_NE(run.Err.find("interrupted"), std::string::npos) << run.Err;
}

// Every engine says how its search went; when every engine failed the exit code says so,
// so that an unreachable engine never passes for a web without hits.
TEST_F(CmdSearch, EachEngineSaysHowItWentAndAllFailedExitsOne) {
    TFakeEngine empty;
    empty.SetPages([](int, const std::string&) { return std::vector<TFakeHit>{}; });
    empty.Start();
    TFakeEngine wrongPath;
    wrongPath.SetStatus([](int) { return 404; });
    wrongPath.Start();
    struct TCase {
        const char* Name;
        std::string Endpoint;  // empty: a port where nothing listens
        int Code;
        const char* Says;
    };
    const std::vector<TCase> cases = {
        {"nothing listens", "", 1, "mercaro: engine engine.example: not reachable: "},
        {"a server answers 404", wrongPath.BaseUrl(), 1,
         "mercaro: engine engine.example: the server answered 404: is the address right?\n"},
        {"the engine answers without hits", empty.BaseUrl(), 0,
         "mercaro: engine engine.example: no hits\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Run(
            {"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40", "--timeout", "2"},
            c.Endpoint);
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        EXPECT_EQ(run.Out, kHeader);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("mercaro: 0 rows\n"), std::string::npos) << run.Err;
    }
}

// An engine that answers some pages and fails the others ends in a state of its own, on its
// line and in the exit code, with the rows it found still written.
TEST_F(CmdSearch, AnEngineThatFailsPartWaySaysSoAndExitsThree) {
    TFakeEngine engine;
    engine.SetHitsPerPage(40);
    engine.SetStatus([](int start) { return start == 0 ? 200 : 503; });
    engine.Start();
    const TRun run = Run({"search", "--plugin", kPlugin, "--keyword", "led"}, engine.BaseUrl());
    EXPECT_EQ(run.Code, 3) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 1u + 40u) << "the rows found are written";
    EXPECT_NE(run.Err.find("mercaro: engine engine.example: found 40 hits, 2 of 3 pages failed: "),
              std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("mercaro: 40 rows\n"), std::string::npos) << run.Err;

    const TRun help = Run({"search", "--help"});
    EXPECT_NE(help.Out.find("3 rows were found but some result pages failed"), std::string::npos)
        << help.Out;
}

TEST_F(CmdSearch, RefusesBadArgumentsWithUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {"search"},
        {"search", "--plugin", kPlugin, "--start", "ten"},
        {"search", "--plugin", kPlugin},
        {"search", "--plugin", kPlugin, "--keyword", "  "},
        {"search", "--plugin", kPlugin, "--keyword", "led", "--start", "80", "--end", "40"},
        {"search", "--plugin", kPlugin, "--timeout", "-1"},
        {"search", "--plugin", kPlugin, "--colour", "red"},
        {"search", "--plugin", kPlugin, "stray"},
        {"search", "--plugin", kPlugin, "--keyword"},
        {"search", "--plugin", kPlugin, "--page-limit", "0"},
        {"search", "--plugin", kPlugin, "--page-limit", "8MB"},
    };
    for (const auto& args : cases) {
        const TRun run = Run(args);
        EXPECT_EQ(run.Code, 2) << args.back();
        EXPECT_TRUE(run.Err.starts_with("mercaro: search: ")) << run.Err;
        EXPECT_TRUE(run.Err.ends_with("\nsee 'mercaro search --help'\n")) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

TEST_F(CmdSearch, APageLimitCutsEachResultPage) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? TFakeEngine::NumberedHits(0, 40) : std::vector<TFakeHit>();
    });
    engine.Start();
    const std::string page = TFakeEngine::PageHtml(TFakeEngine::NumberedHits(0, 40));
    struct TCase {
        std::vector<std::string> Limit;
        size_t MinRows;
        size_t MaxRows;
    };
    // A quarter of the page keeps at most the hits in that quarter; the default all 40.
    const TCase cases[] = {{{}, 40, 40},
                           {{"--page-limit", "8388608"}, 40, 40},
                           {{"--page-limit", std::to_string(page.size() / 4)}, 0, 20}};
    for (const TCase& c : cases) {
        std::vector<std::string> args{"search", "--plugin", kPlugin, "--keyword",
                                      "led",    "--end",    "40"};
        args.insert(args.end(), c.Limit.begin(), c.Limit.end());
        const TRun run = Run(args, engine.BaseUrl());
        ASSERT_EQ(run.Code, 0) << run.Err;
        const size_t rows = Lines(run.Out).size() - 1;
        EXPECT_GE(rows, c.MinRows) << ::testing::PrintToString(c.Limit);
        EXPECT_LE(rows, c.MaxRows) << ::testing::PrintToString(c.Limit);
    }

    const TRun help = Run({"search", "--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("--page-limit BYTES"), std::string::npos) << help.Out;
}

TEST_F(CmdSearch, APluginThatCannotBeLoadedFailsClearly) {
    const fs::path notALibrary = dir_ / "plugin.so";
    std::ofstream(notALibrary) << "not a library";
    for (const std::string& plugin : {notALibrary.string(), (dir_ / "missing.so").string()}) {
        const TRun run = Run({"search", "--plugin", plugin, "--keyword", "led"});
        EXPECT_EQ(run.Code, 1);
        EXPECT_NE(run.Err.find("cannot load plug-in '" + plugin + "'"), std::string::npos)
            << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

TEST_F(CmdSearch, AnExportThatCannotBeWrittenFails) {
    const fs::path file = dir_ / "no-such-folder" / "rows.csv";
    const TRun run = Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40",
                          "--timeout", "2", "--output", file.string()});
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Err.find(file.string()), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(file));
}

// --project keeps the run as its rows come, with the engine's end; the project's export of
// the websites is the search's own output, in each format and in the screen's file.
TEST_F(CmdSearch, AProjectKeepsTheRunAndExportsItAsTheSearchWroteIt) {
    TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) { return MixedPage(start); });
    engine.Start();
    const std::string project = (dir_ / "search.mercaro").string();
    const std::vector<std::string> kFormats[] = {
        {}, {"--format", "csv"}, {"--format", "jsonl"}, {"--no-header"}};
    for (const std::vector<std::string>& format : kFormats) {
        std::vector<std::string> search = {"search", "--plugin", kPlugin,     "--keyword", "led",
                                           "--end",  "40",       "--project", project};
        std::vector<std::string> exportArgs = {"export", "--project", project, "--websites"};
        search.insert(search.end(), format.begin(), format.end());
        exportArgs.insert(exportArgs.end(), format.begin(), format.end());
        const TRun run = Run(search, engine.BaseUrl());
        ASSERT_EQ(run.Code, 0) << run.Err;
        const TRun exported = Run(exportArgs);
        EXPECT_EQ(exported.Code, 0) << exported.Err;
        EXPECT_EQ(exported.Out, run.Out) << (format.empty() ? "tsv" : format.back());
    }
    const fs::path searched = dir_ / "searched.csv";
    const fs::path exported = dir_ / "exported.csv";
    ASSERT_EQ(Run({"search", "--plugin", kPlugin, "--keyword", "led", "--end", "40", "--project",
                   project, "-o", searched.string()},
                  engine.BaseUrl())
                  .Code,
              0);
    ASSERT_EQ(Run({"export", "--project", project, "--websites", "-o", exported.string()}).Code, 0);
    EXPECT_EQ(ReadFileBytes(exported), ReadFileBytes(searched));
    EXPECT_FALSE(ReadFileBytes(searched).empty());

    const mercaro::store::TProjectReader reader(project);
    const std::optional<mercaro::store::RStoredSearchRun> last = reader.LastSearchRun();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->Id, 5) << "one run per search";
    EXPECT_TRUE(last->Finished);
    EXPECT_EQ(last->Keywords, u"led");
    EXPECT_EQ(last->RangeEnd, 40);
    EXPECT_EQ(last->Websites.size(), 6U);
    ASSERT_EQ(last->EngineEnds.size(), 1U);
    EXPECT_EQ(last->EngineEnds[0].State, u"found");
    EXPECT_EQ(last->EngineEnds[0].Found, 7);
    // A harvest export of a project without a harvest says so.
    const TRun noHarvest = Run({"export", "--project", project});
    EXPECT_EQ(noHarvest.Code, 1);
    EXPECT_NE(noHarvest.Err.find("holds no harvest"), std::string::npos) << noHarvest.Err;
}

}  // namespace
