// The mercaro command line as a user runs it: a separate process, its exit code and
// what it writes to standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harvest/ut_HarvestSettings.h"
#include "store/ut_ProjectStore.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using TRun = mercaro::testing::RChildRun;
using mercaro::testing::InheritedEnvironment;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::RunChild;
using mercaro::testing::TScratchDir;

// Runs mercaro with `args` and the parent's environment without the plug-in's settings plus
// `extraEnv`; standard input is `input`, or empty when not given.
TRun RunMercaro(std::vector<std::string> args, const std::optional<std::string>& input = {},
                const std::vector<std::string>& extraEnv = {}) {
    const TScratchDir dir;
    args.insert(args.begin(), MERCARO_PATH);
    return RunChild({.Argv = std::move(args),
                     .Env = InheritedEnvironment({"SENGINE_AL_"}, extraEnv),
                     .Stdin = dir.Write("stdin", input.value_or("")),
                     .Stdout = dir.File("stdout"),
                     .Stderr = dir.File("stderr")});
}

const std::string kPlugin = SENGINE_AL_PATH;
constexpr const char* kEndpointEnv = "SENGINE_AL_ENDPOINT=http://127.0.0.9:8080";

std::string PageUrl(int start, const std::string& keyword) {
    return "http://127.0.0.9:8080/search?vc=al&n=40&ei=UTF-8&b=" + std::to_string(start) +
           "&p=" + keyword + "\n";
}

// ---------------------------------------------------------------------------------------

struct TUrlsCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Expected;
};

TEST(MercaroPluginUrls, PrintsOneAddressALine) {
    const std::vector<TUrlsCase> cases = {
        {"default range",
         {"--keyword", "led lamp"},
         PageUrl(0, "led lamp") + PageUrl(40, "led lamp") + PageUrl(80, "led lamp")},
        {"given range",
         {"--keyword", "lamp", "--start", "40", "--end", "120"},
         PageUrl(40, "lamp") + PageUrl(80, "lamp")},
        {"inline values", {"--keyword=lamp", "--start=80", "--end=81"}, PageUrl(80, "lamp")},
        {"UTF-8 keyword",
         {"--keyword", "\xE7\x81\xAF\xE5\x85\xB7"},
         PageUrl(0, "\xE7\x81\xAF\xE5\x85\xB7") + PageUrl(40, "\xE7\x81\xAF\xE5\x85\xB7") +
             PageUrl(80, "\xE7\x81\xAF\xE5\x85\xB7")},
        {"blank keyword", {"--keyword", "   "}, ""},
    };
    for (const TUrlsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"plugin-urls", "--plugin", kPlugin};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun run = RunMercaro(args, {}, {kEndpointEnv});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Expected);
        EXPECT_EQ(run.Err, "");
    }
}

// ---------------------------------------------------------------------------------------

// A title with a backslash, a tab and a line break; a description with a <br>; a
// non-ASCII title; a block without an address.
constexpr const char* kEscapePage =
    "\xEF\xBB\xBF<html><body>\n"
    "<div><h3>Back\\slash\tand tab\nsecond line</h3>"
    "<span class=url>www.escape.test</span><div class=\"abstr\">one<br>two</div>"
    "<div class=\"res\">\n"
    "<div><h3>No address</h3><span class=url> </span><div class=\"res\">\n"
    "<div><h3>L\xC3\xA1mpara \xE7\x81\xAF</h3><span class=url>plain.test</span>"
    "<div class=\"res\">\n"
    "</body></html>\n";

constexpr const char* kEscapeTsv =
    "Back\\\\slash\\tand tab\\nsecond line\twww.escape.test\t\tone\\r\\ntwo\n"
    "L\xC3\xA1mpara \xE7\x81\xAF\tplain.test\t\t\n";

// An engine that takes its key in the address: the addresses are printed, the key is not.
TEST(MercaroPluginUrls, NeverPrintsAKeyTheAddressCarries) {
    const TRun run = RunMercaro(
        {"plugin-urls", "--plugin", SENGINE_MOJEEK_PATH, "--keyword", "lamp", "--end", "20"}, {},
        {"MERCARO_ENGINE_MOJEEK_APIKEY=K3Y-0F-TH3-US3R"});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "https://www.mojeek.com/search?q=lamp&fmt=json&t=10&s=1&api_key=***\n"
              "https://www.mojeek.com/search?q=lamp&fmt=json&t=10&s=11&api_key=***\n");
    EXPECT_EQ(run.Err.find("K3Y"), std::string::npos);
}

TEST(MercaroPluginDecode, PrintsEscapedTsvFromFileOrStandardInput) {
    const TScratchDir dir;
    const std::string page = dir.Write("page.html", kEscapePage).string();
    const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> ways = {
        {{"plugin-decode", "--plugin", kPlugin, page}, std::nullopt},
        {{"plugin-decode", "--plugin", kPlugin, "-"}, kEscapePage},
        {{"plugin-decode", "--plugin", kPlugin}, kEscapePage},
        {{"plugin-decode", "--plugin", kPlugin, "--", page}, std::nullopt},
    };
    for (const auto& [args, input] : ways) {
        SCOPED_TRACE(args.back());
        const TRun run = RunMercaro(args, input);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, kEscapeTsv);
        EXPECT_EQ(run.Err, "");
    }
}

// Standard output on a terminal of its own (raw, so that the bytes arrive as written);
// standard input empty, standard error to a file.
TRun RunMercaroOnTerminal(std::vector<std::string> args) {
    const TScratchDir dir;
    TRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        run.Err = "no terminal";
        return run;
    }
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    args.insert(args.begin(), MERCARO_PATH);
    mercaro::testing::TChildProcess child({.Argv = std::move(args),
                                           .Env = InheritedEnvironment({"SENGINE_AL_"}),
                                           .Stdin = dir.Write("stdin", ""),
                                           .Stdout = ptsname(master),
                                           .Stderr = dir.File("stderr")});
    // Read until the program's end closes the terminal (EIO), for at most 30 s.
    for (int waited = 0; waited < 300;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) == 0) {
            ++waited;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        run.Out.append(buffer, static_cast<size_t>(n));
    }
    run.Code = child.Wait().value_or(-1);
    close(master);
    run.Err = ReadFileBytes(dir.File("stderr"));
    return run;
}

// A page's text may hold what a terminal acts on (a colour, a window title, text turned
// around): on a terminal it is shown escaped; in a file or a pipe the output stays the
// format, byte for byte.
TEST(MercaroPluginDecode, ControlsFromThePageReachNoTerminal) {
    const std::string page =
        "<div><h3>Red \x1b[31mtitle\x1b]0;owned\x07 \xC2\x9B"
        "2J \xE2\x80\xAEtxt.exe\xE2\x81\xA6"
        "</h3><span class=url>www.escape.test</span><div class=\"res\">\n";
    const std::string raw =
        "Red \x1b[31mtitle\x1b]0;owned\x07 \xC2\x9B"
        "2J \xE2\x80\xAEtxt.exe\xE2\x81\xA6"
        "\twww.escape.test\t\t\n";
    const std::string shown =
        "Red \\x1b[31mtitle\\x1b]0;owned\\x07 \\u009b2J \\u202etxt.exe\\u2066"
        "\twww.escape.test\t\t\n";
    const TScratchDir dir;
    const std::string file = dir.Write("page.html", page).string();
    const TRun piped = RunMercaro({"plugin-decode", "--plugin", kPlugin, file});
    EXPECT_EQ(piped.Code, 0) << piped.Err;
    EXPECT_EQ(piped.Out, raw);
    const TRun shownRun = RunMercaroOnTerminal({"plugin-decode", "--plugin", kPlugin, file});
    EXPECT_EQ(shownRun.Code, 0) << shownRun.Err;
    EXPECT_EQ(shownRun.Out, shown);
    // Messages are for people wherever they go: a name in one is escaped in a file too.
    const TRun failed =
        RunMercaro({"plugin-decode", "--plugin", "/nonexistent/\x1b]0;x\x07.so", file});
    EXPECT_EQ(failed.Code, 1);
    EXPECT_NE(failed.Err.find("/nonexistent/\\x1b]0;x\\x07.so"), std::string::npos) << failed.Err;
    EXPECT_EQ(failed.Err.find('\x1b'), std::string::npos) << failed.Err;
}

TEST(MercaroPluginDecode, DecodesTheSamplePage) {
    const TRun run =
        RunMercaro({"plugin-decode", "--plugin", kPlugin, MERCARO_SAMPLES_DIR "/result_page.html"});
    ASSERT_EQ(run.Code, 0) << run.Err;
    std::vector<std::string> lines;
    for (size_t begin = 0, end; (end = run.Out.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        lines.push_back(run.Out.substr(begin, end - begin));
    }
    // Eleven blocks, one of them without an address.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(run.Out.find("Sponsored"), std::string::npos);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const size_t tab1 = line.find('\t');
        const size_t tab2 = line.find('\t', tab1 + 1);
        const size_t tab3 = line.find('\t', tab2 + 1);
        ASSERT_NE(tab3, std::string::npos);
        EXPECT_EQ(line.find('\t', tab3 + 1), std::string::npos);
        EXPECT_GT(tab2 - tab1, 1u) << "empty address";
        EXPECT_EQ(tab3, tab2 + 1) << "company name is left empty";
    }
}

// ---------------------------------------------------------------------------------------

TEST(MercaroCommandLine, BadArgumentsGiveUsageAndExitCode2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"plugin-urls", "--plugin", kPlugin},
        {"plugin-urls", "--keyword", "lamp"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--start", "ten"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--end", "12x"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--end", ""},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--start", "99999999999"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--bogus"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--keyword", "again"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "extra"},
        {"plugin-decode", "--plugin", kPlugin, "a.html", "b.html"},
        {"plugin-decode", "--plugin", kPlugin, "-x"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        const TRun run = RunMercaro(args);
        EXPECT_EQ(run.Code, 2);
        if (args.size() < 2) {
            // No command, or none of that name: the list of commands.
            EXPECT_NE(run.Err.find("usage: mercaro COMMAND"), std::string::npos) << run.Err;
        } else {
            // One line of error and where the options are, not the whole usage text.
            EXPECT_TRUE(run.Err.starts_with("mercaro: " + args.front() + ": ")) << run.Err;
            EXPECT_TRUE(run.Err.ends_with("\nsee 'mercaro " + args.front() + " --help'\n"))
                << run.Err;
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
        }
        EXPECT_EQ(run.Out, "");
    }
}

// The record range has the bound of the screen's number boxes: beyond it the commands stop
// before any work (a range of 2^31 records once ran for minutes and ended with exit 0).
TEST(MercaroCommandLine, RecordRangeBeyondTheScreensBoundIsAUsageError) {
    const std::vector<std::vector<std::string>> cases = {
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--end", "1000001"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--end", "2147483647"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--start", "-1"},
        {"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp", "--start", "1000001"},
        {"search", "--plugin", kPlugin, "--keyword", "lamp", "--end", "2147483647"},
        {"search", "--plugin", kPlugin, "--keyword", "lamp", "--start", "-5"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[5] + " " + args[6]);
        const TRun run = RunMercaro(args, {}, {kEndpointEnv});
        EXPECT_EQ(run.Code, 2);
        EXPECT_NE(run.Err.find("from 0 to 1000000"), std::string::npos) << run.Err;
        EXPECT_TRUE(run.Out.empty()) << run.Out.size() << " bytes on standard output";
    }
    const TRun edge = RunMercaro({"plugin-urls", "--plugin", kPlugin, "--keyword", "lamp",
                                  "--start", "1000000", "--end", "1000000"},
                                 {}, {kEndpointEnv});
    EXPECT_EQ(edge.Code, 0) << edge.Err;
}

TEST(MercaroCommandLine, HelpListsTheCommands) {
    const TRun run = RunMercaro({"--help"});
    EXPECT_EQ(run.Code, 0);
    EXPECT_NE(run.Out.find("plugin-urls"), std::string::npos);
    EXPECT_NE(run.Out.find("plugin-decode"), std::string::npos);

    const TRun command = RunMercaro({"plugin-decode", "--help"});
    EXPECT_EQ(command.Code, 0);
    EXPECT_TRUE(command.Out.starts_with("usage: mercaro plugin-decode")) << command.Out;
}

// `harvest` and `worker` crawl with the harvest's one settings record: both show its ranges
// and defaults, so a default changed there shows (and parses) the same in each.
TEST(MercaroCommandLine, HarvestAndWorkerShowTheSettingsRecordsDefaults) {
    using mercaro::kHarvestMaxPages;
    using mercaro::kHarvestThreads;
    using mercaro::kHarvestTimeOut;
    const std::string timeOut = std::to_string(kHarvestTimeOut.Min) + " to " +
                                std::to_string(kHarvestTimeOut.Max) + " (default " +
                                std::to_string(kHarvestTimeOut.Default) + ")";
    const std::string pages =
        "links taken from one site (default " + std::to_string(kHarvestMaxPages.Default) + ")";
    const std::string threads = "sites crawled at once, " + std::to_string(kHarvestThreads.Min) +
                                " to " + std::to_string(kHarvestThreads.Max);
    for (const char* command : {"harvest", "worker"}) {
        const TRun run = RunMercaro({command, "--help"});
        EXPECT_EQ(run.Code, 0) << command;
        EXPECT_NE(run.Out.find(timeOut), std::string::npos) << command << "\n" << run.Out;
        EXPECT_NE(run.Out.find(pages), std::string::npos) << command;
        EXPECT_NE(run.Out.find(threads), std::string::npos) << command;
    }
    // One past the record's bound is refused.
    EXPECT_EQ(RunMercaro({"harvest", "--timeout", std::to_string(kHarvestTimeOut.Max + 1)}).Code,
              2);
}

struct TFileLimitCase {
    const char* Command;
    const char* Threads;
    bool Warned;
};

// A harvest of more threads than the limit of open files allows says so on one line before it
// starts; one that fits says nothing. None has anything to crawl (no sites, a queue that does
// not answer): the warning comes once the options are read. The limit is set for the child
// alone, hard and soft, so that the raise at start cannot lift it.
TEST(MercaroCommandLine, ThreadsBeyondTheFileLimitAreWarnedOf) {
    if (!fs::exists("/usr/bin/prlimit")) {
        GTEST_SKIP() << "needs prlimit (util-linux) to start mercaro with a low file limit";
    }
    // 2,000 files: 100 threads fit, 500 need 256 + 4 each = 2,256.
    const TFileLimitCase cases[] = {
        {"harvest", "100", false},
        {"harvest", "500", true},
        {"worker", "500", true},
    };
    for (const TFileLimitCase& c : cases) {
        const TScratchDir dir;
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--nofile=2000:2000", MERCARO_PATH,
                                         c.Command,          "--threads",          c.Threads};
        const bool worker = std::string(c.Command) == "worker";
        if (worker) {  // nothing listens there
            argv.insert(argv.end(), {"--queue", "redis://127.0.0.1:1/none", "--store",
                                     "postgresql://127.0.0.1:1/none"});
        }
        mercaro::testing::TChildProcess child({.Argv = std::move(argv),
                                               .Env = InheritedEnvironment({"SENGINE_AL_"}),
                                               .Stdin = dir.Write("stdin", ""),
                                               .Stdout = dir.File("output")});
        if (worker) {
            // The worker tries its queue until stopped: its first retry is past the warning.
            EXPECT_TRUE(child.WaitForOutput("not reachable", std::chrono::seconds(30)));
            child.Signal(SIGTERM);
        }
        const std::string output = child.Finish().Out;
        const std::string line = "mercaro: warning: the limit of open files is 2000, and " +
                                 std::string(c.Threads) + " threads may need 2256";
        const std::string what = std::string(c.Command) + " --threads " + c.Threads;
        const size_t at = output.find(line);
        if (c.Warned) {
            ASSERT_NE(at, std::string::npos) << what << "\n" << output;
            EXPECT_EQ(output.find("limit of open files", at + line.size()), std::string::npos)
                << what << ": said once\n"
                << output;
        } else {
            EXPECT_EQ(output.find("limit of open files"), std::string::npos) << what << output;
            EXPECT_NE(output.find("no sites in the input"), std::string::npos) << what << output;
        }
    }
}

TEST(MercaroCommandLine, VersionNamesTheProgramsVersion) {
    for (const char* spelling : {"--version", "-V", "version"}) {
        const TRun run = RunMercaro({spelling});
        EXPECT_EQ(run.Code, 0) << spelling;
        EXPECT_EQ(run.Out, "mercaro " MERCARO_TEST_VERSION "\n") << spelling;
        EXPECT_EQ(run.Err, "") << spelling;
    }
}

struct TNotPluginCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string File;
    std::string Reason;
};

TEST(MercaroCommandLine, FileThatIsNotAPluginGivesExitCode1) {
    const TScratchDir dir;
    const std::string text = dir.Write("notes.txt", "just some text\n").string();
    const std::string missing = (dir.Path() / "missing.so").string();
    const std::string page = dir.Write("page.html", "<html></html>").string();
    const std::vector<TNotPluginCase> cases = {
        {"text file",
         {"plugin-urls", "--plugin", text, "--keyword", "lamp"},
         text,
         "cannot load plug-in"},
        {"text file, decode",
         {"plugin-decode", "--plugin", text, page},
         text,
         "cannot load plug-in"},
        {"missing file",
         {"plugin-urls", "--plugin", missing, "--keyword", "lamp"},
         missing,
         "No such file"},
        {"library without the export",
         {"plugin-urls", "--plugin", NOT_A_PLUGIN_PATH, "--keyword", "lamp"},
         NOT_A_PLUGIN_PATH,
         "does not export GetSearchHttps"},
        {"library without the decoder",
         {"plugin-decode", "--plugin", NOT_A_PLUGIN_PATH, page},
         NOT_A_PLUGIN_PATH,
         "does not export DecodeSearchPage"},
        {"missing page", {"plugin-decode", "--plugin", kPlugin, missing}, missing, "cannot read"},
        {"a folder as the page",
         {"plugin-decode", "--plugin", kPlugin, dir.Path().string()},
         dir.Path().string(),
         "it is a folder"},
        {"a folder as the harvest's input",
         {"harvest", dir.Path().string()},
         dir.Path().string(),
         "it is a folder"},
    };
    for (const TNotPluginCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = RunMercaro(c.Args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_NE(run.Err.find(c.File), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("usage:"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

// `mercaro verify` end to end: the input's distinct addresses in order, each with its state,
// reason and mail host, without and with the probe.
TEST(MercaroCli, VerifyPrintsOneRowPerDistinctAddress) {
    using mercaro::testing::TFakeDnsServer;
    using mercaro::testing::TFakeSmtpServer;
    TFakeDnsServer dns;
    dns.Set("ok.test", {.Mx = {{10, "mx.ok.test"}}});
    dns.Set("mx.ok.test", {.A = {"127.0.0.21"}});
    dns.Set("nullmx.test", {.Mx = {{0, "."}}});
    const TFakeSmtpServer smtp({{"127.0.0.21",
                                 TFakeSmtpServer::TBehaviour::Mailboxes,
                                 {"sales@ok.test"},
                                 std::chrono::milliseconds(0)}});
    const TScratchDir dir;
    const std::string ini = dir.Write("Trawlix.ini", "[Verify]\nProbesPerMinute=6000\n").string();
    const std::string input =
        "company\twebsite\temails\tstate\treason\n"
        "Oak\thttp://ok.test\tsales@ok.test,nobody@ok.test\tdone\t\n"
        "Oak\thttp://ok.test\tSALES@ok.test\tdone\t\n"
        "Null\thttp://nullmx.test\tinfo@nullmx.test\tdone\t\n"
        "Bad\thttp://bad.test\tinfo@@bad.test\tdone\t\n";
    const std::vector<std::string> common = {"verify", "--dns-server", dns.Address(), "--ini", ini};

    const TRun plain = RunMercaro(common, input);
    EXPECT_EQ(plain.Code, 0) << plain.Err;
    EXPECT_EQ(plain.Out,
              "email\tstate\treason\tmx\n"
              "sales@ok.test\tunknown\tnot-probed\tmx.ok.test\n"
              "nobody@ok.test\tunknown\tnot-probed\tmx.ok.test\n"
              "info@nullmx.test\tundeliverable\tnull-mx\t\n"
              "info@@bad.test\tundeliverable\tsyntax\t\n");

    std::vector<std::string> probe = common;
    probe.insert(probe.end(), {"--smtp", "--smtp-port", std::to_string(smtp.Port()), "--helo",
                               "probe.test", "--mail-from", "check@probe.test"});
    const TRun probed = RunMercaro(probe, input);
    EXPECT_EQ(probed.Code, 0) << probed.Err;
    EXPECT_EQ(probed.Out,
              "email\tstate\treason\tmx\n"
              "sales@ok.test\tdeliverable\tok\tmx.ok.test\n"
              "nobody@ok.test\tundeliverable\tmailbox-refused\tmx.ok.test\n"
              "info@nullmx.test\tundeliverable\tnull-mx\t\n"
              "info@@bad.test\tundeliverable\tsyntax\t\n");
    EXPECT_EQ(smtp.DataSeen(), 0);

    // With a project the second run asks the DNS nothing the first learnt, and prints the
    // same; with [Verify] CacheHours=0 nothing kept serves.
    const std::string project = dir.File("verify.mercaro").string();
    std::vector<std::string> kept = common;
    kept.insert(kept.end(), {"--project", project});
    const TRun first = RunMercaro(kept, input);
    EXPECT_EQ(first.Code, 0) << first.Err;
    EXPECT_EQ(first.Out, plain.Out);
    const int64_t queries = dns.Queries();
    const TRun second = RunMercaro(kept, input);
    EXPECT_EQ(second.Out, plain.Out);
    EXPECT_EQ(dns.Queries(), queries);
    const std::string noCache = dir.Write("NoCache.ini", "[Verify]\nCacheHours=0\n").string();
    const TRun uncached = RunMercaro(
        {"verify", "--dns-server", dns.Address(), "--ini", noCache, "--project", project}, input);
    EXPECT_EQ(uncached.Out, plain.Out);
    EXPECT_GT(dns.Queries(), queries);
    EXPECT_EQ(mercaro::store::TProjectReader(project).Verdicts().size(), 4U);

    const TRun badServer = RunMercaro({"verify", "--dns-server", "dns.example.test"}, input);
    EXPECT_EQ(badServer.Code, 2);
    EXPECT_NE(badServer.Err.find("no DNS server address"), std::string::npos) << badServer.Err;
    const TRun help = RunMercaro({"verify", "--help"});
    EXPECT_NE(help.Out.find("rate-limit"), std::string::npos);
    EXPECT_NE(help.Out.find("port 25 is closed"), std::string::npos);
}

}  // namespace
