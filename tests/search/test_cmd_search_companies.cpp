// "mercaro search" as a list of companies: the OpenStreetMap plug-in against a loopback fake of
// the Overpass API that refuses for a while (429 with Retry-After, or a status page that says
// when a slot is free, as the OSM wiki's "Overpass API" page documents /api/status), the
// directory's phone, e-mail and address columns, open data's terms on standard error; and the
// reference plug-in's web hits held against the list of sites that are no company's.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/search/fake_engine.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using mercaro::testing::InheritedEnvironment;
using mercaro::testing::RChildStart;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::TChildProcess;
using mercaro::testing::TFakeEngine;
using mercaro::testing::TFakeHit;
using mercaro::testing::TLoopbackServer;
using mercaro::testing::TScratchDir;

// A final newline adds no empty last line and empty text gives no lines at all, so a count of
// lines is a count of rows. A blank line in the middle is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One answer of the fake interpreter.
struct TAnswer {
    int Status = 200;
    std::string RetryAfter;  // the header's value; empty: no header
    std::string Body;
};

// The interpreter answers its queue in order and then the recorded page of elements; the
// status page answers StatusPage. Every request's path is kept.
class TOverpassFake {
public:
    // The handlers capture this, so the fake has to stay where it was built. The mutex member
    // already rules out copying and moving it.
    TOverpassFake(std::deque<TAnswer> Answers, std::string StatusPage)
        : answers_(std::move(Answers)), statusPage_(std::move(StatusPage)) {
        server_.Server().Get("/api/interpreter", [this](const httplib::Request&,
                                                        httplib::Response& res) {
            // The recorded page is the default and a queued answer replaces it. With one 429 in
            // the queue, the first request gets the 429 and every later one gets status 200 with
            // the elements.
            TAnswer answer{200, "",
                           ReadFileBytes(fs::path(JSON_SAMPLES_DIR) / "overpass_elements.json")};
            {
                // The server calls handlers on its own threads while the test reads Paths(), so
                // the log and the queue change under one lock. The response is then filled from
                // the local copy, after the lock is released.
                const std::lock_guard lock(mutex_);
                paths_.push_back("/api/interpreter");
                if (!answers_.empty()) {
                    answer = answers_.front();
                    answers_.pop_front();
                }
            }
            res.status = answer.Status;
            // Leaving the header out altogether, and not sending it empty, is what makes the
            // plug-in turn to the status page.
            if (!answer.RetryAfter.empty()) {
                res.set_header("Retry-After", answer.RetryAfter);
            }
            res.set_content(answer.Body, answer.Status == 200 ? "application/json" : "text/html");
        });
        server_.Server().Get("/api/status",
                             [this](const httplib::Request&, httplib::Response& res) {
                                 {
                                     // Only the path log needs the lock: statusPage_ is const, and
                                     // the same text answers however often it is asked.
                                     const std::lock_guard lock(mutex_);
                                     paths_.push_back("/api/status");
                                 }
                                 res.set_content(statusPage_, "text/plain");
                             });
        // Both routes are registered before the server starts, so no request can arrive at a path
        // that has no handler yet.
        server_.Start();
    }

    [[nodiscard]] std::string Endpoint() const { return server_.BaseUrl() + "/api/interpreter"; }
    // Returns a copy made under the lock, so a caller can compare or count it while the server is
    // still running.
    [[nodiscard]] std::vector<std::string> Paths() const {
        const std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<TAnswer> answers_;
    const std::string statusPage_;
    std::vector<std::string> paths_;
    // Last member: its handlers use everything above, so it stops first.
    TLoopbackServer server_;
};

// A refusal without Retry-After. Cases that need the header build their own answer and borrow only
// the body.
const TAnswer kBusy{429, "", "<html><body>Too Many Requests</body></html>"};

class CmdSearchCompanies : public ::testing::Test {
protected:
    // Puts the program's path in front of the arguments, as argv[0]. Each call sends its output to
    // the same two scratch files, so runs within one test must follow one another and not overlap.
    mercaro::testing::RChildRun Run(std::vector<std::string> args,
                                    const std::vector<std::string>& env) const {
        args.insert(args.begin(), MERCARO_PATH);
        return TChildProcess(RChildStart{.Argv = std::move(args),
                                         .Env = InheritedEnvironment(
                                             {"MERCARO_ENGINE_OVERPASS_", "SENGINE_AL_"}, env),
                                         .Stdout = dir_ / "stdout",
                                         .Stderr = dir_ / "stderr"})
            .Finish();
    }

    // mercaro search with the OpenStreetMap plug-in against the fake, in Germany.
    mercaro::testing::RChildRun SearchDirectory(const TOverpassFake& fake,
                                                const std::vector<std::string>& more = {}) const {
        // The settings file is the one WriteIni writes, so a test calls that first. A second
        // search against the same fake goes on with whatever its queue still holds; it does not
        // start the answers again.
        std::vector<std::string> args{
            "search", "--plugin", SENGINE_OVERPASS_PATH,          "--keyword",
            "valves", "--ini",    (dir_ / "Trawlix.ini").string()};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args, {"MERCARO_ENGINE_OVERPASS_COUNTRY=DE",
                          "MERCARO_ENGINE_OVERPASS_ENDPOINT=" + fake.Endpoint()});
    }

    // Replaces the whole file, so no setting of an earlier call survives. The temporary stream is
    // closed at the end of the statement, which puts the text on disk before a child process
    // starts.
    void WriteIni(const std::string& text) const {
        std::ofstream(dir_ / "Trawlix.ini", std::ios::binary) << text;
    }

    // Must stay above dir_, which is initialised from it: members are built in the order they are
    // declared.
    const TScratchDir scratch_{"mercaro-companies"};
    const fs::path dir_ = scratch_.Path();
};

// The rows of the recorded elements, as the TSV of standard output has them: a phone's "+" is
// kept from starting a formula, as every cell of the table is; a directory's name is also the
// hit's title.
const std::vector<std::string> kDirectoryRows = {
    "company\twebsite\tdescription\tphone\temail\taddress\ttitle",
    "Armaturenwerk Nord\tarmaturen-nord.example\toffice=company; product=valves\t"
    "'+49 30 1234567\tinfo@armaturen-nord.example\tHauptstraße 5, 10115 Berlin\tArmaturenwerk Nord",
    "Ventilbau Süd\tventilbau-sued.example\tIndustrial valves\t'+49 89 7654321\t"
    "sales@ventilbau-sued.example\tMünchen\tVentilbau Süd",
    "Valve Group\tvalve-group.example\tcraft=metal_construction\t\t\t\tValve Group",
};

TEST_F(CmdSearchCompanies, ARefusalWithRetryAfterIsWaitedOutAndTheRowsShowTheDirectorysContacts) {
    WriteIni("");
    // One refusal that asks for a second's wait. After it the queue is empty, so the retry gets
    // the recorded elements.
    const TOverpassFake fake({{429, "1", kBusy.Body}}, "");
    const auto run = SearchDirectory(fake);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out), kDirectoryRows);
    EXPECT_EQ(fake.Paths(), (std::vector<std::string>{"/api/interpreter", "/api/interpreter"}))
        << "the Retry-After answers the wait: no status page";
    EXPECT_TRUE(Contains(run.Err, "OpenStreetMap contributors")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "ODbL")) << run.Err;

    // JSON Lines name the same columns.
    const auto jsonl = SearchDirectory(fake, {"--format", "jsonl"});
    ASSERT_EQ(jsonl.Code, 0) << jsonl.Err;
    const std::vector<std::string> lines = Lines(jsonl.Out);
    // Three elements give three lines, as this format has no caption line, while kDirectoryRows
    // has four entries with its captions.
    ASSERT_EQ(lines.size(), 3U);
    const auto first = nlohmann::json::parse(lines[0]);
    // No apostrophe before the "+" here: that guard belongs to the table's cells and must not leak
    // into JSON values.
    EXPECT_EQ(first.value("phone", ""), "+49 30 1234567");
    EXPECT_EQ(first.value("email", ""), "info@armaturen-nord.example");
    EXPECT_EQ(first.value("address", ""), "Hauptstraße 5, 10115 Berlin");
}

TEST_F(CmdSearchCompanies, WithoutRetryAfterTheStatusPageSaysWhenASlotIsFree) {
    WriteIni("");
    // The gateway timeout (504) has to be treated like the 429: wait, then try again. The slots
    // are listed with the longer wait first, but the test checks only that the page is asked, not
    // how long the plug-in waited.
    const TOverpassFake fake({kBusy, {504, "", "<html><body>Gateway Timeout</body></html>"}},
                             "Connected as: 2130706433\nRate limit: 2\n"
                             "Slot available after: 2027-01-04T10:00:05Z, in 3 seconds.\n"
                             "Slot available after: 2027-01-04T10:00:01Z, in 1 seconds.\n");
    const auto run = SearchDirectory(fake);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(Lines(run.Out), kDirectoryRows);
    // Read in order: the 429, its status page, the 504, its status page, and then the answer with
    // the elements. The status page is asked afresh after each refusal, not remembered from the
    // first.
    EXPECT_EQ(fake.Paths(),
              (std::vector<std::string>{"/api/interpreter", "/api/status", "/api/interpreter",
                                        "/api/status", "/api/interpreter"}));
}

TEST_F(CmdSearchCompanies, AWaitTooLongOrNoEndOfRefusalsEndsTheEngineRefusedWithTheReason) {
    WriteIni("");
    struct TCase {
        const char* Name;
        std::deque<TAnswer> Answers;
        std::string StatusPage;
        size_t Requests;  // to the interpreter
        std::vector<std::string> InReason;
    };
    // In the last case "0" lets the retries follow without a wait. Its queue holds five refusals
    // for four expected tries, so a plug-in that tried once more would be refused again and show
    // up as a count of 5.
    const std::vector<TCase> cases = {
        {"a wait of an hour is not waited",
         {{429, "3600", kBusy.Body}},
         "",
         1,
         {"rate-limited", "asks for a wait of 3600 s"}},
        {"a status page that names no wait", {kBusy}, "Rate limit: 2\n", 1, {"rate-limited"}},
        {"refused on every try",
         {{429, "0", kBusy.Body},
          {429, "0", kBusy.Body},
          {429, "0", kBusy.Body},
          {429, "0", kBusy.Body},
          {429, "0", kBusy.Body}},
         "",
         4,
         {"rate-limited", "4 tries"}},
    };
    for (const TCase& c : cases) {
        // Each case gets its own server and its own copy of the answers, so neither the queue nor
        // the request count carries over.
        const TOverpassFake fake(c.Answers, c.StatusPage);
        const auto run = SearchDirectory(fake);
        EXPECT_EQ(run.Code, 1) << c.Name << ": " << run.Err;
        // At most the caption line may be printed. Empty output passes as well, but a single row
        // would not.
        EXPECT_TRUE(Lines(run.Out).size() <= 1) << c.Name << ": " << run.Out;
        for (const std::string& part : c.InReason) {
            EXPECT_TRUE(Contains(run.Err, part)) << c.Name << ": " << run.Err;
        }
        const auto paths = fake.Paths();
        // Requests for the status page are left out of this count. The second case therefore
        // expects 1, although the plug-in may have read the status page too.
        EXPECT_EQ(static_cast<size_t>(std::count(paths.begin(), paths.end(), "/api/interpreter")),
                  c.Requests)
            << c.Name;
    }
}

TEST_F(CmdSearchCompanies, WebHitsOfSitesThatAreNoCompanysAreLeftOutUnlessAllAreKept) {
    // A company, a second host of it, and sites that are no company's.
    TFakeEngine engine;
    // Hits come only for start 0 and any later page is empty, so a search that goes on to further
    // pages finds nothing more.
    engine.SetPages([](int start, const std::string&) {
        return start != 0 ? std::vector<TFakeHit>{}
                          : std::vector<TFakeHit>{
                                {"Armaturen Nord", "www.armaturen-nord.example/", "valves"},
                                {"Armaturen Nord shop", "shop.armaturen-nord.example/", "its shop"},
                                {"Valves on a marketplace", "www.amazon.de/valves", "buy valves"},
                                {"Valve - Wikipedia", "de.wikipedia.org/wiki/Ventil", "an article"},
                                {"Brightfield", "brightfield.example", "lamps"},
                            };
    });
    engine.Start();
    // The scratch settings file is read anew on each call, so the same command shows the effect of
    // every WriteIni below.
    const auto web = [&](std::vector<std::string> more) {
        std::vector<std::string> args{"search",    "--plugin", SENGINE_AL_PATH,
                                      "--keyword", "valves",   "--end",
                                      "10",        "--ini",    (dir_ / "Trawlix.ini").string()};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args,
                   {"SENGINE_AL_ENDPOINT=" + engine.BaseUrl(), "SENGINE_AL_NAME=engine.example"});
    };
    // Cuts out the second column, the text between the first and second tab. The caption line goes
    // through it too, which is why the expected lists begin with "website". A line without a tab
    // comes back whole.
    const auto hosts = [](const std::string& out) {
        std::vector<std::string> found;
        for (const std::string& line : Lines(out)) {
            const size_t tab = line.find('\t');
            const size_t next = line.find('\t', tab + 1);
            found.push_back(line.substr(tab + 1, next - tab - 1));
        }
        return found;
    };
    const std::vector<std::string> companies = {"website", "www.armaturen-nord.example",
                                                "brightfield.example"};
    // The shop is missing here as well: keeping all sites switches off the list, not the merging
    // of one company's hosts.
    const std::vector<std::string> all = {"website", "www.armaturen-nord.example", "www.amazon.de",
                                          "de.wikipedia.org", "brightfield.example"};

    WriteIni("");
    EXPECT_EQ(hosts(web({}).Out), companies) << "one row per company, the shop merged in";
    EXPECT_EQ(hosts(web({"--keep-all-sites"}).Out), all);
    // The setting alone must do what the command-line switch did above.
    WriteIni("[Search]\nKeepAllSites=1\n");
    EXPECT_EQ(hosts(web({}).Out), all);
    // The user's own list extends the shipped one.
    std::ofstream(dir_ / "mine.txt") << "# mine\nBrightfield.example\n";
    // This rewrite also drops KeepAllSites=1 from the step before; otherwise the user's list would
    // have no effect to show.
    WriteIni("[Search]\nNonCompanyList=" + (dir_ / "mine.txt").string() + "\n");
    // The capital B in the file still matches the lower-case host, and the marketplace and the
    // encyclopedia stay out although mine.txt does not name them.
    EXPECT_EQ(hosts(web({}).Out),
              (std::vector<std::string>{"website", "www.armaturen-nord.example"}));
    EXPECT_FALSE(Contains(web({}).Err, "OpenStreetMap")) << "no open data, no terms";
}

}  // namespace
