// "mercaro harvest" as a user runs it: a separate process against company sites on their
// own loopback addresses, its exports byte for byte, its summary and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "store/ut_ProjectStore.h"
#include "tests/harvest/address_forms_site.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/support/child_process.h"
#include "tests/support/export_readers.h"
#include "tests/support/fake_dns_server.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using mercaro::testing::RChildStart;
using mercaro::testing::ReadFileBytes;
using mercaro::testing::TChildProcess;
using mercaro::testing::TScratchDir;
using mercaro::testing::TTestPage;
using mercaro::testing::TTestWeb;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using TRun = mercaro::testing::RChildRun;

std::string Utf16LeFile(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

class CliHarvestTest : public ::testing::Test {
protected:
    CliHarvestTest() {
        acme_.AddPage(kAcme, "/", "info@acme-corp.com <a href=\"contact.html\">contact</a>");
        acme_.AddPage(kAcme, "/contact.html", "sales@acme-corp.com INFO@ACME-CORP.COM");
        beta_.AddPage(kBeta, "/", "hello@beta-corp.com");
        // Three rows: a named site, a bare site (CR LF ended), a company without a site;
        // the blank line between them is no row.
        input_ = Write("sites.txt", "Acme Corp\t" + acme_.HomePage(kAcme) + "\n\n" +
                                        beta_.HomePage(kBeta) + "\r\nNobody\t\n");
    }
    std::string Write(const std::string& name, const std::string& content) const {
        return dir_.Write(name, content).string();
    }

    // Starts mercaro with standard input from StdinFile, in the C locale.
    std::unique_ptr<TChildProcess> Spawn(std::vector<std::string> args,
                                         const std::string& StdinFile = "/dev/null",
                                         const std::string& Command = "harvest") const {
        args.insert(args.begin(), {MERCARO_PATH, Command});
        // No browser outside the render tests' loopback namespace.
        std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin", "MERCARO_RENDER=never"};
        env.insert(env.end(), env_.begin(), env_.end());
        return std::make_unique<TChildProcess>(RChildStart{.Argv = std::move(args),
                                                           .Env = std::move(env),
                                                           .Stdin = StdinFile,
                                                           .Stdout = dir_.File("stdout"),
                                                           .Stderr = dir_.File("stderr")});
    }

    TRun Run(std::vector<std::string> args, const std::string& StdinFile = "/dev/null",
             const std::string& Command = "harvest") const {
        return Spawn(std::move(args), StdinFile, Command)->Finish();
    }

    // The rows with End after each line: LF on standard output, which adds each site's state
    // and reason and the other kinds' columns (none found on these sites); CR LF in the
    // screen's file, which keeps its three columns.
    std::u16string ExportText(const std::u16string& End) const {
        const bool states = End == u"\n";
        const auto state = [&](const char16_t* State) {
            return states ? u"\t" + std::u16string(State) + u"\t" + kNoKindCells + End : End;
        };
        return std::u16string(states ? u"company\twebsite\temails\tstate\treason" +
                                           std::u16string(kKindKeys)
                                     : u"标题\t网址\tEmail") +
               End + u"Acme Corp\t" + mercaro::Utf8ToText(acme_.HomePage(kAcme)) +
               u"\tinfo@acme-corp.com,sales@acme-corp.com" + state(u"done") + u"\t" +
               mercaro::Utf8ToText(beta_.HomePage(kBeta)) + u"\thello@beta-corp.com" +
               state(u"done") + u"Nobody\t\t" + state(u"bad address");
    }

    // The names of the other kinds' columns, and their cells on a site without any.
    static constexpr const char16_t* kKindKeys =
        u"\tphones\tfaxes\twhatsapp\tlinkedin\tfacebook\tinstagram\tx\tyoutube";
    static constexpr const char16_t* kNoKindCells = u"\t\t\t\t\t\t\t\t";
    // Their arrays in JSON Lines on such a site.
    static constexpr const char* kNoKindArrays =
        ",\"phones\":[],\"faxes\":[],\"whatsapp\":[],\"linkedin\":[],\"facebook\":[],"
        "\"instagram\":[],\"x\":[],\"youtube\":[]";
    static constexpr const char* kAcme = "127.0.0.2";
    static constexpr const char* kBeta = "127.0.0.3";
    TTestWeb acme_{kAcme};
    TTestWeb beta_{kBeta};
    TScratchDir dir_{"mercaro-harvest"};
    std::string input_;
    std::vector<std::string> env_;  // "NAME=VALUE" beside the locale and the path
};

TEST_F(CliHarvestTest, WritesTheGridExportAsUtf8ToStandardOutput) {
    const TRun run = Run({"--threads", "2"}, input_);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, mercaro::TextToUtf8(ExportText(u"\n")));
    EXPECT_EQ(run.Err, "3 sites, 3 addresses, 1 failed (1 bad address)\n");
}

// JSON Lines give each site's addresses as an array (none: an empty one), where the tables
// keep them joined with ",".
TEST_F(CliHarvestTest, JsonLinesGiveTheAddressesAsAnArray) {
    const TRun run = Run({"--format", "jsonl"}, input_);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "{\"company\":\"Acme Corp\",\"website\":\"" + acme_.HomePage(kAcme) +
                           "\",\"emails\":[\"info@acme-corp.com\",\"sales@acme-corp.com\"],"
                           "\"state\":\"done\",\"reason\":\"\"" +
                           kNoKindArrays +
                           "}\n"
                           "{\"company\":\"\",\"website\":\"" +
                           beta_.HomePage(kBeta) +
                           "\",\"emails\":[\"hello@beta-corp.com\"],\"state\":\"done\","
                           "\"reason\":\"\"" +
                           kNoKindArrays +
                           "}\n"
                           "{\"company\":\"Nobody\",\"website\":\"\",\"emails\":[],"
                           "\"state\":\"bad address\",\"reason\":\"\"" +
                           kNoKindArrays + "}\n");
}

// Off a terminal, --progress tells of each site as it finishes, numbered in the order they
// finish; without it standard error holds the summary alone (see above).
TEST_F(CliHarvestTest, ProgressPrintsALinePerFinishedSite) {
    const TRun run = Run({"--progress", "--threads", "2", input_});
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::vector<std::string> lines;
    std::istringstream err(run.Err);
    for (std::string line; std::getline(err, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u) << run.Err;
    EXPECT_EQ(lines.back(), "3 sites, 3 addresses, 1 failed (1 bad address)");
    std::vector<std::string> sites;
    for (size_t i = 0; i < 3; ++i) {
        const std::string prefix = "harvest: " + std::to_string(i + 1) + "/3 ";
        ASSERT_TRUE(lines[i].starts_with(prefix)) << lines[i];
        sites.push_back(lines[i].substr(prefix.size()));
    }
    std::sort(sites.begin(), sites.end());
    std::vector<std::string> expected = {
        "- bad address, 0 addresses",
        acme_.HomePage(kAcme) + " done, 2 addresses",
        beta_.HomePage(kBeta) + " done, 1 address",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sites, expected);
}

// What `mercaro search` prints, and the website screen's UTF-16 export, feed the harvest; one
// site written several ways is crawled once, and the user is told.
TEST_F(CliHarvestTest, ReadsTheSearchTablesAndMergesSpellingsOfASite) {
    const std::string acme = acme_.HomePage(kAcme);
    const std::string table = "公司名称\t网址\t描述\nAcme Corp\thttp://" + acme +
                              "/\tLamps, lights\nAcme again\t" + acme + "\tsame site\n" +
                              "Beta\tHTTP://" + beta_.HomePage(kBeta) + "/\tbulbs\n";
    std::u16string wide = mercaro::Utf8ToText(table);
    const std::string printed = Write("search.tsv", table);
    const std::string exported =
        Write("export.csv", Utf16LeFile([&] {
                  std::u16string crlf;
                  for (const char16_t c : wide) {
                      crlf += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
                  }
                  return crlf;
              }()));
    for (const std::string& input : {printed, exported}) {
        SCOPED_TRACE(input);
        const TRun run = Run({"--emails-only", input});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, "info@acme-corp.com\nsales@acme-corp.com\nhello@beta-corp.com\n");
        EXPECT_THAT(run.Err, HasSubstr("1 line named a site already listed"));
        EXPECT_THAT(run.Err, HasSubstr("2 sites, 3 addresses, 0 failed"));
    }
}

// A harvest in which every site failed is no harvest without addresses: the row says why and
// the exit code says so.
TEST_F(CliHarvestTest, EverySiteFailedExitsOneWithTheKindOfEachFailure) {
    int closedPort = 0;
    {
        mercaro::testing::TLoopbackServer closed;
        closed.Start();
        closedPort = closed.Port();
    }
    const std::string site = "127.0.0.1:" + std::to_string(closedPort);
    const TRun run = Run({Write("closed.txt", "Closed\t" + site + "\n")});
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_THAT(run.Out, HasSubstr("Closed\t" + site + "\t\trefused\t"));
    EXPECT_EQ(run.Err, "1 sites, 0 addresses, 1 failed (1 refused)\n");

    // One site that worked is enough for exit 0.
    const TRun mixed =
        Run({Write("mixed.txt", "Closed\t" + site + "\nAcme\t" + acme_.HomePage(kAcme) + "\n")});
    EXPECT_EQ(mixed.Code, 0) << mixed.Err;
    EXPECT_EQ(mixed.Err, "2 sites, 2 addresses, 1 failed (1 refused)\n");
}

TEST_F(CliHarvestTest, TheLogHasALinePerRequestOfTheHarvest) {
    const std::string log = dir_.File("requests.log").string();
    const TRun run = Run({"--log", log, input_});
    ASSERT_EQ(run.Code, 0) << run.Err;
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(log));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const auto count = [&](const std::string& Part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& Line) {
            return Line.find(Part) != std::string::npos;
        });
    };
    // Each site's robots.txt, which the test web does not have; Acme's home and contact
    // pages; Beta's home page, then the usual names it guesses for a home page without
    // links, which the test web does not have either.
    EXPECT_EQ(count(std::string("\tGET\t") + kAcme + "\t200\t"), 2) << ReadFileBytes(log);
    EXPECT_EQ(count(std::string("\tGET\t") + kAcme + "\tHTTP status 404\t"), 1)
        << ReadFileBytes(log);
    EXPECT_EQ(count(std::string("\tGET\t") + kBeta + "\t200\t"), 1) << ReadFileBytes(log);
    EXPECT_EQ(count(std::string("\tGET\t") + kBeta + "\tHTTP status 404\t"),
              static_cast<long>(lines.size()) - 4);
    EXPECT_EQ(Run({"--log", dir_.Path().string(), input_}).Code, 1)
        << "a log that cannot be opened is an error, not a silent harvest";
}

TEST_F(CliHarvestTest, WritesTheGridExportToAFileAsUtf16) {
    const fs::path file = dir_.File("out.csv");
    const TRun run = Run({"-o", file.string(), input_});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadFileBytes(file), Utf16LeFile(ExportText(u"\r\n")));
    EXPECT_EQ(run.Err, "3 sites, 3 addresses, 1 failed (1 bad address)\n");
}

TEST_F(CliHarvestTest, WritesOnlyTheAddressesWhenAsked) {
    const std::string expected =
        "info@acme-corp.com\r\nsales@acme-corp.com\r\nhello@beta-corp.com\r\n";
    const TRun toStdout = Run({"--emails-only", "-"}, input_);
    EXPECT_EQ(toStdout.Code, 0) << toStdout.Err;
    EXPECT_EQ(toStdout.Out, "info@acme-corp.com\nsales@acme-corp.com\nhello@beta-corp.com\n");

    const fs::path file = dir_.File("emails.txt");
    const TRun toFile = Run({"--emails-only", "--output", file.string(), input_});
    EXPECT_EQ(toFile.Code, 0) << toFile.Err;
    EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST_F(CliHarvestTest, PassesDepthAndThePageAndAddressCapsToTheCrawl) {
    struct TCase {
        std::vector<std::string> Args;
        std::string AcmeAddresses;
    };
    const TCase cases[] = {
        {{"--depth", "0"}, "info@acme-corp.com\n"},
        {{"--max-pages", "0"}, "info@acme-corp.com\n"},
        {{"--depth", "1", "--timeout", "5"}, "info@acme-corp.com\nsales@acme-corp.com\n"},
        {{"--max-emails-per-site", "1"}, "info@acme-corp.com\n"},
        {{"--max-emails-per-site", "2"}, "info@acme-corp.com\nsales@acme-corp.com\n"},
    };
    const std::string acmeOnly = Write("acme.txt", acme_.HomePage(kAcme) + "\n");
    for (const TCase& c : cases) {
        std::vector<std::string> args = c.Args;
        args.insert(args.end(), {"--emails-only", acmeOnly});
        const TRun run = Run(args);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, c.AcmeAddresses) << c.Args.front();
    }
}

TEST_F(CliHarvestTest, FindsTheAddressFormsUnlessToldToUseThePatternAlone) {
    constexpr const char* kForms = "127.0.0.4";
    TTestWeb forms{kForms};
    mercaro::testing::AddAddressFormsSite(forms, kForms);
    const std::string site = Write("forms.txt", forms.HomePage(kForms) + "\n");
    const auto lines = [](const std::vector<std::u16string>& Addresses) {
        std::string text;
        for (const std::u16string& address : Addresses) {
            text += mercaro::TextToUtf8(address) + "\n";
        }
        return text;
    };
    struct TCase {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const TCase cases[] = {
        {{"--emails-only", site}, lines(mercaro::testing::AddressFormsSiteEmails())},
        {{"--pattern-only", "--emails-only", site},
         lines(mercaro::testing::AddressFormsSitePatternEmails())},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Expected) << c.Args.front();
    }
}

// --per-address: a row per address with the page it was first found on and its labels, the
// free-mail providers read from the list shipped beside the program. The site goes by a name
// (resolved to its loopback address by the override file) so that an address can share it.
TEST_F(CliHarvestTest, PerAddressWritesARowPerAddressWithItsPageAndLabels) {
    constexpr const char* kNamed = "127.0.0.4";
    constexpr const char* kName = "www.named-corp.com";
    TTestWeb named{kNamed};
    named.AddPage(kName, "/",
                  "info@named-corp.com jane@gmail.com <a href=\"contact.html\">contact</a>");
    named.AddPage(kName, "/contact.html",
                  "information@named-corp.com JANE@GMAIL.COM partner@other-corp.com");
    env_.push_back("MERCARO_RESOLVE=" + Write("hosts", std::string(kNamed) + " " + kName + "\n"));
    const std::string home = "http://" + named.HomePage(kName) + "/";
    const std::string contact = "http://" + named.HomePage(kName) + "/contact.html";
    const std::string sites = Write("named.txt", "Named\t" + home + "\nNobody\t\n");

    const std::string prefix = "Named\t" + home + "\t";
    const TRun tsv = Run({"--per-address", sites});
    EXPECT_EQ(tsv.Code, 0) << tsv.Err;
    EXPECT_EQ(tsv.Out, "company\twebsite\temail\tpage\trole\tfreemail\tsame_domain\tstate\n" +
                           prefix + "info@named-corp.com\t" + home + "\tyes\tno\tyes\tdone\n" +
                           prefix + "jane@gmail.com\t" + home + "\tno\tyes\tno\tdone\n" + prefix +
                           "information@named-corp.com\t" + contact + "\tno\tno\tyes\tdone\n" +
                           prefix + "partner@other-corp.com\t" + contact + "\tno\tno\tno\tdone\n");
    EXPECT_EQ(tsv.Err, "2 sites, 4 addresses, 1 failed (1 bad address)\n");

    const TRun jsonl = Run({"--per-address", "--format", "jsonl", sites});
    EXPECT_EQ(jsonl.Code, 0) << jsonl.Err;
    const auto object = [&](const std::string& Email, const std::string& Page, const char* Role,
                            const char* Freemail, const char* Same) {
        return R"({"company":"Named","website":")" + home + R"(","email":")" + Email +
               R"(","page":")" + Page + R"(","role":")" + Role + R"(","freemail":")" + Freemail +
               R"(","same_domain":")" + Same + R"(","state":"done"})" + "\n";
    };
    EXPECT_EQ(jsonl.Out, object("info@named-corp.com", home, "yes", "no", "yes") +
                             object("jane@gmail.com", home, "no", "yes", "no") +
                             object("information@named-corp.com", contact, "no", "no", "yes") +
                             object("partner@other-corp.com", contact, "no", "no", "no"));

    // A file without --format is CSV, as the e-mail screen saves the same table.
    const fs::path file = dir_.File("addresses.csv");
    const TRun toFile = Run({"--per-address", "--no-header", "-o", file.string(), sites});
    EXPECT_EQ(toFile.Code, 0) << toFile.Err;
    EXPECT_EQ(toFile.Out, "");
    EXPECT_THAT(ReadFileBytes(file),
                ::testing::StartsWith("Named," + home + ",info@named-corp.com," + home +
                                      ",yes,no,yes,done\r\n"));
}

// --per-contact: a row per distinct find of every kind with its page; a project's finds of the
// other kinds (written here as the harvest's finders would) come back through `export`, in
// the per-contact table, as arrays in JSON Lines and as columns of the CSV. A number's "+"
// reads as a formula to a spreadsheet: the tables keep it as text ("'+49..."), JSON Lines as
// it is.
TEST_F(CliHarvestTest, PerContactWritesARowPerFindAndExportGivesTheProjectsFinds) {
    constexpr const char* kNamed = "127.0.0.4";
    TTestWeb named{kNamed};
    named.AddPage(kNamed, "/", "info@named-corp.com <a href=\"contact.html\">contact</a>");
    named.AddPage(kNamed, "/contact.html", "INFO@named-corp.com sales@named-corp.com");
    const std::string home = "http://" + named.HomePage(kNamed) + "/";
    const std::string contact = "http://" + named.HomePage(kNamed) + "/contact.html";
    const std::string sites = Write("named.txt", "Named\t" + home + "\n");
    const std::string project = dir_.File("contacts.mercaro").string();

    const TRun tsv = Run({"--per-contact", "--project", project, sites});
    EXPECT_EQ(tsv.Code, 0) << tsv.Err;
    const std::string prefix = "Named\t" + home + "\t";
    const std::string emails = prefix + "email\tinfo@named-corp.com\t" + home + "\n" + prefix +
                               "email\tsales@named-corp.com\t" + contact + "\n";
    EXPECT_EQ(tsv.Out, "company\twebsite\tkind\tvalue\tpage\n" + emails)
        << "an address seen again in another letter case is one find";

    {
        const std::optional<mercaro::store::RStoredHarvest> stored =
            mercaro::store::TProjectReader(project).LastHarvest();
        ASSERT_TRUE(stored.has_value());
        mercaro::store::TProjectWriter writer(project);
        for (const mercaro::store::RStoredFind& find : {
                 mercaro::store::RStoredFind{mercaro::TFindKind::Phone, u"+493012345", u""},
                 mercaro::store::RStoredFind{mercaro::TFindKind::LinkedIn,
                                             u"https://www.linkedin.com/company/named",
                                             mercaro::Utf8ToText(contact)},
                 mercaro::store::RStoredFind{mercaro::TFindKind::Phone, u"+493012346", u""},
             }) {
            writer.AddFind(stored->Id, stored->Sites[0].Site, find);
        }
        writer.Flush();
    }
    const TRun perContact = Run({"--project", project, "--per-contact"}, "/dev/null", "export");
    EXPECT_EQ(perContact.Code, 0) << perContact.Err;
    EXPECT_EQ(perContact.Out, "company\twebsite\tkind\tvalue\tpage\n" + emails + prefix +
                                  "phone\t'+493012345\t\n" + prefix + "phone\t'+493012346\t\n" +
                                  prefix + "linkedin\thttps://www.linkedin.com/company/named\t" +
                                  contact + "\n");

    const TRun jsonl = Run({"--project", project, "--format", "jsonl"}, "/dev/null", "export");
    EXPECT_EQ(jsonl.Code, 0) << jsonl.Err;
    EXPECT_EQ(jsonl.Out, R"({"company":"Named","website":")" + home +
                             R"(","emails":["info@named-corp.com","sales@named-corp.com"],)"
                             R"("state":"done","reason":"","phones":["+493012345","+493012346"],)"
                             R"("faxes":[],"whatsapp":[],)"
                             R"("linkedin":["https://www.linkedin.com/company/named"],)"
                             R"("facebook":[],"instagram":[],"x":[],"youtube":[]})"
                             "\n");

    const fs::path csv = dir_.File("sites.csv");
    const TRun toCsv =
        Run({"--project", project, "--format", "csv", "-o", csv.string()}, "/dev/null", "export");
    EXPECT_EQ(toCsv.Code, 0) << toCsv.Err;
    const std::vector<std::vector<std::string>> records = mercaro::testing::ReadCsvRecords(csv);
    ASSERT_EQ(records.size(), 2U);
    ASSERT_EQ(records[1].size(), 13U);
    EXPECT_EQ(records[1][2], "info@named-corp.com,sales@named-corp.com");
    EXPECT_EQ(records[1][5], "'+493012345,+493012346");
    EXPECT_EQ(records[1][8], "https://www.linkedin.com/company/named");

    // For a CRM: the sites with their finds under the names the import maps, or a card per
    // company; neither goes with a table of finds or the search's websites.
    const fs::path hubspot = dir_.File("hubspot.csv");
    const TRun toHubSpot =
        Run({"--project", project, "--format", "hubspot", "-o", hubspot.string()}, "/dev/null",
            "export");
    EXPECT_EQ(toHubSpot.Code, 0) << toHubSpot.Err;
    const std::vector<std::vector<std::string>> crm = mercaro::testing::ReadCsvRecords(hubspot);
    ASSERT_EQ(crm.size(), 3U);
    EXPECT_EQ(crm[0][0], "Company name");
    EXPECT_EQ(crm[2], (std::vector<std::string>{"Named", "127.0.0.4", home, "sales@named-corp.com",
                                                "+493012345", "",
                                                "https://www.linkedin.com/company/named", ""}));
    const TRun vcard = Run({"--project", project, "--format", "vcard"}, "/dev/null", "export");
    EXPECT_EQ(vcard.Code, 0) << vcard.Err;
    EXPECT_EQ(vcard.Out,
              "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Named\r\nORG:Named\r\n"
              "EMAIL;TYPE=work:info@named-corp.com\r\n"
              "EMAIL;TYPE=work:sales@named-corp.com\r\n"
              "TEL;TYPE=\"work,voice\";VALUE=uri:tel:+493012345\r\n"
              "TEL;TYPE=\"work,voice\";VALUE=uri:tel:+493012346\r\nURL;TYPE=work:" +
                  home + "\r\nURL:https://www.linkedin.com/company/named\r\nEND:VCARD\r\n");
    for (const std::vector<std::string>& refused : {
             std::vector<std::string>{"--project", project, "--format", "vcard", "--per-contact"},
             std::vector<std::string>{"--project", project, "--format", "hubspot", "--websites"},
         }) {
        const TRun run = Run(refused, "/dev/null", "export");
        EXPECT_EQ(run.Code, 2) << refused.back();
        EXPECT_THAT(run.Err, HasSubstr("for a CRM")) << run.Err;
    }

    // The screen's own file (-o without --format) stays the addresses' alone.
    const fs::path own = dir_.File("own.csv");
    EXPECT_EQ(Run({"--project", project, "-o", own.string()}, "/dev/null", "export").Code, 0);
    EXPECT_EQ(ReadFileBytes(own),
              Utf16LeFile(u"标题\t网址\tEmail\r\nNamed\t" + mercaro::Utf8ToText(home) +
                          u"\tinfo@named-corp.com,sales@named-corp.com\r\n"));
}

// --verify: the addresses found are judged after the crawl, each distinct one once, and the
// tables that carry a state per address gain it; the sites' TSV does not change.
TEST_F(CliHarvestTest, VerifyGivesEachFoundAddressItsStateAndReason) {
    using mercaro::testing::TFakeDnsServer;
    using mercaro::testing::TFakeSmtpServer;
    TFakeDnsServer dns;
    dns.Set("acme-corp.com", {.Mx = {{10, "mx.acme-corp.com"}}});
    dns.Set("mx.acme-corp.com", {.A = {"127.0.0.21"}});
    dns.Set("beta-corp.com", {.Mx = {{0, "."}}});
    const TFakeSmtpServer smtp({{"127.0.0.21",
                                 TFakeSmtpServer::TBehaviour::Mailboxes,
                                 {"info@acme-corp.com"},
                                 std::chrono::milliseconds(0)}});
    const std::string ini = Write("Trawlix.ini", "[Verify]\nProbesPerMinute=6000\n");
    const std::vector<std::string> verify = {"--verify", "--dns-server", dns.Address(), "--ini",
                                             ini};
    const auto with = [&](std::vector<std::string> Args, bool Probe) {
        Args.insert(Args.end(), verify.begin(), verify.end());
        if (Probe) {
            Args.insert(Args.end(), {"--smtp", "--smtp-port", std::to_string(smtp.Port()), "--helo",
                                     "probe.test", "--mail-from", "check@probe.test"});
        }
        Args.push_back(input_);
        return Args;
    };
    // The last three columns of each per-address row: the site's state, then the address's.
    const auto tails = [](const std::string& Out) {
        std::vector<std::string> rows;
        std::istringstream lines(Out);
        for (std::string line; std::getline(lines, line);) {
            size_t cut = line.size();
            for (int tab = 0; tab < 3 && cut != std::string::npos; ++tab) {
                cut = line.rfind('\t', cut - 1);
            }
            rows.push_back(line.substr(cut + 1));
        }
        return rows;
    };

    struct RCase {
        bool Probe;
        std::vector<std::string> Rows;
    };
    const RCase cases[] = {
        {false,
         {"state\temail_state\temail_reason", "done\tunknown\tnot-probed",
          "done\tunknown\tnot-probed", "done\tundeliverable\tnull-mx"}},
        {true,
         {"state\temail_state\temail_reason", "done\tdeliverable\tok",
          "done\tundeliverable\tmailbox-refused", "done\tundeliverable\tnull-mx"}},
    };
    for (const RCase& test : cases) {
        const TRun run = Run(with({"--per-address"}, test.Probe));
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(tails(run.Out), test.Rows) << run.Out;
    }
    EXPECT_EQ(smtp.DataSeen(), 0);

    // Arrays item for item beside the site's addresses; a site without any has empty ones.
    const TRun jsonl = Run(with({"--format", "jsonl"}, true));
    EXPECT_EQ(jsonl.Code, 0) << jsonl.Err;
    EXPECT_THAT(jsonl.Out,
                HasSubstr(std::string("\"emails\":[\"info@acme-corp.com\",\"sales@acme-corp.com\"],"
                                      "\"state\":\"done\",\"reason\":\"\"") +
                          kNoKindArrays +
                          ",\"email_states\":[\"deliverable\",\"undeliverable\"],"
                          "\"email_reasons\":[\"ok\",\"mailbox-refused\"]}\n"));
    EXPECT_THAT(jsonl.Out,
                HasSubstr(std::string("\"emails\":[\"hello@beta-corp.com\"],\"state\":\"done\","
                                      "\"reason\":\"\"") +
                          kNoKindArrays +
                          ",\"email_states\":[\"undeliverable\"],"
                          "\"email_reasons\":[\"null-mx\"]}\n"));
    EXPECT_THAT(jsonl.Out, HasSubstr("\"emails\":[],\"state\":\"bad address\",\"reason\":"));
    EXPECT_THAT(jsonl.Out, HasSubstr("\"email_states\":[],\"email_reasons\":[]}\n"));

    const TRun sites = Run(with({}, false));
    EXPECT_EQ(sites.Code, 0) << sites.Err;
    EXPECT_EQ(sites.Out, mercaro::TextToUtf8(ExportText(u"\n")));

    // Kept in the project, the verdicts come back with its export; a harvest not verified
    // leaves them there.
    const std::string project = dir_.File("verified.mercaro").string();
    const TRun kept = Run(with({"--per-address", "--project", project}, true));
    EXPECT_EQ(kept.Code, 0) << kept.Err;
    EXPECT_EQ(tails(kept.Out), cases[1].Rows);
    const TRun again = Run({"--project", project, input_});
    EXPECT_EQ(again.Code, 0) << again.Err;
    const TRun exported = Run({"--project", project, "--per-address"}, "/dev/null", "export");
    EXPECT_EQ(exported.Code, 0) << exported.Err;
    EXPECT_EQ(exported.Out, kept.Out);

    // A second verification of the project asks the DNS nothing it kept from the first.
    const int64_t queries = dns.Queries();
    const TRun cached = Run(with({"--per-address", "--project", project}, true));
    EXPECT_EQ(cached.Code, 0) << cached.Err;
    EXPECT_EQ(tails(cached.Out), cases[1].Rows);
    EXPECT_EQ(dns.Queries(), queries);

    // The export's filters by verdict: the sites left with an address that passes, and the
    // site the harvest found no address on while undeliverable ones are only hidden.
    struct RFilterCase {
        std::vector<std::string> Args;
        std::string Expected;
    };
    const std::string acme = "Acme Corp\t" + acme_.HomePage(kAcme);
    // The columns of the other kinds of find, empty here.
    const std::string header =
        "company\twebsite\temails\tstate\treason\tphones\tfaxes\twhatsapp\tlinkedin\tfacebook\t"
        "instagram\tx\tyoutube\n";
    const std::string noFinds(8, '\t');
    const RFilterCase filters[] = {
        {{"--deliverable-only"}, header + acme + "\tinfo@acme-corp.com\tdone\t" + noFinds + "\n"},
        {{"--hide-undeliverable"},
         header + acme + "\tinfo@acme-corp.com\tdone\t" + noFinds + "\nNobody\t\t\tbad address\t" +
             noFinds + "\n"},
    };
    for (const RFilterCase& filter : filters) {
        std::vector<std::string> args = {"--project", project};
        args.insert(args.end(), filter.Args.begin(), filter.Args.end());
        const TRun run = Run(args, "/dev/null", "export");
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_THAT(run.Out, ::testing::StartsWith(filter.Expected)) << filter.Args[0];
    }
    const TRun both = Run({"--project", project, "--deliverable-only", "--hide-undeliverable"},
                          "/dev/null", "export");
    EXPECT_EQ(both.Code, 2);
    EXPECT_THAT(both.Err, HasSubstr("choose one"));
}

// --exclude-list: the listed address and every address of a listed domain are never written,
// and the last line counts them; a list that cannot be read stops the command.
TEST_F(CliHarvestTest, ADoNotContactListDropsItsAddresses) {
    const std::string list = Write("no.txt", "# never\nsales@acme-corp.com\nbeta-corp.com\n");
    const TRun run = Run({"--emails-only", "--exclude-list", list, input_});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "info@acme-corp.com\n");
    EXPECT_THAT(run.Err, HasSubstr("2 dropped (do-not-contact)"));

    const TRun unreadable = Run({"--exclude-list", dir_.Path().string(), input_});
    EXPECT_EQ(unreadable.Code, 1);
    EXPECT_THAT(unreadable.Err, HasSubstr("cannot read the do-not-contact list"));
    EXPECT_EQ(unreadable.Out, "");
}

// The site's robots.txt keeps the contact page from us unless we are told to ignore it; the
// file is asked for once, and not at all when ignored.
TEST_F(CliHarvestTest, ObeysRobotsTxtUnlessToldToIgnoreIt) {
    constexpr const char* kRobots = "127.0.0.4";
    TTestWeb site{kRobots};
    site.AddPage(kRobots, "/", "info@robots-corp.com <a href=\"contact.html\">contact</a>");
    site.AddPage(kRobots, "/contact.html", "sales@robots-corp.com");
    site.AddPage(kRobots, "/robots.txt", "User-agent: *\nDisallow: /contact\n");
    const std::string sites = Write("robots.txt", site.HomePage(kRobots) + "\n");
    // The requests pinned below are the classic crawl's.
    const TRun polite = Run({"--classic-crawl", "--emails-only", sites});
    EXPECT_EQ(polite.Code, 0) << polite.Err;
    EXPECT_EQ(polite.Out, "info@robots-corp.com\n");
    EXPECT_EQ(site.RobotsRequests(kRobots), 1);
    const TRun ignoring = Run({"--classic-crawl", "--ignore-robots", "--max-host-connections", "1",
                               "--host-delay", "10", "--emails-only", sites});
    EXPECT_EQ(ignoring.Code, 0) << ignoring.Err;
    EXPECT_EQ(ignoring.Out, "info@robots-corp.com\nsales@robots-corp.com\n");
    EXPECT_EQ(site.RobotsRequests(kRobots), 1) << "not asked again";
    EXPECT_THAT(site.Targets(kRobots), ::testing::ElementsAre("/", "/", "/contact.html"));
}

// A legal notice linked from nowhere is read from its usual path unless the crawl is told to
// follow the links alone, which then fetches the links' pages and nothing else.
TEST_F(CliHarvestTest, ReadsTheLegalNoticeUnlessToldToCrawlClassically) {
    constexpr const char* kLegal = "127.0.0.4";
    TTestWeb site{kLegal};
    site.AddPage(kLegal, "/", "info@legal-corp.com <a href=\"products.html\">products</a>");
    site.AddPage(kLegal, "/products.html", "products");
    site.AddPage(kLegal, "/impressum", "Impressum: legal@legal-corp.com");
    const std::string sites = Write("legal.txt", site.HomePage(kLegal) + "\n");

    const TRun classic = Run({"--classic-crawl", "--emails-only", sites});
    EXPECT_EQ(classic.Code, 0) << classic.Err;
    EXPECT_EQ(classic.Out, "info@legal-corp.com\n");
    EXPECT_THAT(site.Targets(kLegal), ::testing::ElementsAre("/", "/products.html"));

    const TRun seeking = Run({"--emails-only", sites});
    EXPECT_EQ(seeking.Code, 0) << seeking.Err;
    EXPECT_EQ(seeking.Out, "info@legal-corp.com\nlegal@legal-corp.com\n");
    EXPECT_THAT(site.Targets(kLegal), ::testing::Contains("/impressum"));
}

// Over two connections a site the command line crawls gives the addresses of one connection,
// in the same order, and the server sees both connections busy at once.
TEST_F(CliHarvestTest, TwoConnectionsASiteGiveTheAddressesOfOne) {
    constexpr const char* kSite = "127.0.0.4";
    std::string sequential;
    for (const int connections : {1, 2}) {
        SCOPED_TRACE(connections);
        TTestWeb site{kSite};
        std::string home = "home@pair-corp.com";
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            home += " <a href=\"p" + n + ".html\">" + n + "</a>";
            // Over two connections a page answers only once two requests are in flight.
            site.AddPage(kSite, "/p" + n + ".html",
                         TTestPage{.Body = "p" + n + "@pair-corp.com <a href=\"q" + n +
                                           ".html\">q</a> home@pair-corp.com",
                                   .WaitForInFlight = connections > 1 ? 2 : 0});
            site.AddPage(kSite, "/q" + n + ".html", "q" + n + "@pair-corp.com");
        }
        site.AddPage(kSite, "/", home);
        const std::string sites = Write("pair.txt", site.HomePage(kSite) + "\n");
        const TRun run = Run({"--classic-crawl", "--depth", "2", "--max-host-connections",
                              std::to_string(connections), "--emails-only", sites});
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(site.MaxInFlight(), connections);
        if (connections == 1) {
            sequential = run.Out;
            EXPECT_THAT(sequential, StartsWith("home@pair-corp.com\np0@pair-corp.com\n"
                                               "q0@pair-corp.com\np1@pair-corp.com\n"));
        } else {
            EXPECT_EQ(run.Out, sequential);
        }
    }
}

// Ctrl-C while a site keeps its page back: the harvest stops at once and the sites done by
// then are written as usual, with the interrupted status; into a project too, whose writer
// thread must not take the signal, and which then holds the harvest as far as it went.
TEST_F(CliHarvestTest, AnInterruptStopsTheHarvestAndKeepsWhatWasFound) {
    constexpr const char* kSlow = "127.0.0.4";
    for (const bool intoProject : {false, true}) {
        SCOPED_TRACE(intoProject ? "with --project" : "without a project");
        TTestWeb slow{kSlow};
        slow.AddPage(kSlow, "/", TTestPage{.Body = "late@slow-corp.com", .Held = true});
        const std::string sites = Write("two.txt", "Acme Corp\t" + acme_.HomePage(kAcme) +
                                                       "\nSlow\t" + slow.HomePage(kSlow) + "\n");
        const std::string output = dir_.File("interrupted.tsv").string();
        const std::string project = dir_.File("interrupted.mercaro").string();
        fs::remove(output);
        fs::remove(project);
        // One crawler at a time: once the slow site is asked, Acme's row is complete.
        std::vector<std::string> args = {"--threads", "1", "-o", output, "--format", "tsv"};
        if (intoProject) {
            args.insert(args.end(), {"--project", project});
        }
        args.push_back(sites);
        const std::unique_ptr<TChildProcess> harvest = Spawn(args);
        ASSERT_TRUE(slow.WaitForRequests(1, std::chrono::seconds(20)))
            << "the slow site was never asked";
        harvest->Signal(SIGINT);
        const TRun run = harvest->Finish();

        EXPECT_EQ(run.Code, 130) << run.Err;
        // The site the stop cut off says so.
        EXPECT_EQ(
            ReadFileBytes(output),
            mercaro::TextToUtf8(
                u"company\twebsite\temails\tstate\treason" + std::u16string(kKindKeys) +
                u"\nAcme Corp\t" + mercaro::Utf8ToText(acme_.HomePage(kAcme)) +
                u"\tinfo@acme-corp.com,sales@acme-corp.com\tdone\t" + std::u16string(kNoKindCells) +
                u"\nSlow\t" + mercaro::Utf8ToText(slow.HomePage(kSlow)) + u"\t\tstopped\tstopped" +
                std::u16string(kNoKindCells) + u"\n"));
        EXPECT_THAT(run.Err, HasSubstr("2 sites, 2 addresses"));
        EXPECT_THAT(run.Err, EndsWith("(interrupted)\n"));
        if (intoProject) {
            const mercaro::store::TProjectReader reader(project);
            const std::optional<mercaro::store::RStoredHarvest> stored = reader.LastHarvest();
            ASSERT_TRUE(stored.has_value());
            EXPECT_FALSE(stored->Finished);
            ASSERT_EQ(stored->Sites.size(), 2U);
            EXPECT_EQ(mercaro::TextToUtf8(stored->Sites[0].State), "done");
            EXPECT_EQ(stored->Sites[0].Addresses.size(), 2U);
            EXPECT_EQ(reader.UnfinishedSites(stored->Id).size(), 1U);
        }
    }
}

TEST_F(CliHarvestTest, RefusesBadSettingsWithUsage) {
    const std::vector<std::string> cases[] = {
        {"--threads", "0"},
        {"--depth", "-1"},
        {"--timeout", "70000"},
        {"--threads", "many"},
        {"--color"},
        {"--max-emails-per-site", "0"},
        {"--max-host-connections", "0"},
        {"--max-host-connections", "1001"},
        {"--host-delay", "-1"},
        {"--host-delay", "600001"},
        {"--per-address", "--emails-only"},
        {"--per-contact", "--per-address"},
        {"--per-contact", "--emails-only"},
        {"--format", "salesforce", "--per-address"},
        {"--format", "vcf"},
        {"--verify", "--emails-only"},
        {"--smtp"},
        {"--dns-server", "127.0.0.1:53"},
        {"--verify", "--dns-server", "dns.example.test"},
        {"--verify", "--helo", "two words"},
        {"--verify", "--mail-from", "nobody"},
    };
    for (const auto& args : cases) {
        const TRun run = Run(args, input_);
        EXPECT_EQ(run.Code, 2) << args.front();
        EXPECT_EQ(run.Out, "");
        // One line of error and where to look, not the whole usage text.
        EXPECT_THAT(run.Err, StartsWith("mercaro: harvest: "));
        EXPECT_THAT(run.Err, EndsWith("\nsee 'mercaro harvest --help'\n"));
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    }
    EXPECT_TRUE(acme_.Requests().empty());
}

// An input with no site, and a workbook or another binary file, which would otherwise be
// read as lines of made-up host names: refused with the reason, before any crawl.
TEST_F(CliHarvestTest, AnInputWithoutSitesOrNotTextIsAnError) {
    const std::string site = acme_.HomePage(kAcme);
    const struct {
        std::string Name;
        std::string Bytes;
        std::string Message;
    } kCases[] = {
        {"empty.txt", "\n  \n", "harvest: no sites in the input"},
        {"sites.xlsx", std::string("PK\x03\x04\x14\0\x06\0", 8) + site + "\n",
         "is a workbook (xlsx or another zip file), not a list of sites"},
        {"sites.bin", site + "\n" + std::string("\x7F\0\x01\x02", 4) + site + "\n",
         "is a binary file, not a list of sites"},
    };
    for (const auto& c : kCases) {
        const std::string input = Write(c.Name, c.Bytes);
        const TRun run = Run({input});
        EXPECT_EQ(run.Code, 1) << c.Name;
        EXPECT_THAT(run.Err, HasSubstr(c.Message)) << c.Name;
        EXPECT_EQ(run.Out, "") << c.Name;
    }
    // From standard input too.
    const TRun piped = Run({}, dir_.File("sites.xlsx").string());
    EXPECT_EQ(piped.Code, 1);
    EXPECT_THAT(piped.Err, HasSubstr("the input is a workbook"));
    EXPECT_TRUE(acme_.Requests().empty());
}

// The lines "harvest: N/TOTAL SITE STATE, K addresses" of --progress printed so far.
std::vector<std::string> ProgressLines(const std::string& Err) {
    std::vector<std::string> lines;
    std::istringstream in(Err);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("harvest: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A harvest into a project killed outright: every site the process reported a second before
// is in the project with its state and addresses, --resume crawls only the site it had not
// finished and ends with what one uninterrupted harvest writes, and the project's export is
// that result too.
TEST_F(CliHarvestTest, AProjectSurvivesAKillAndResumesToTheWholeHarvest) {
    constexpr const char* kSlow = "127.0.0.4";
    TTestWeb slow{kSlow};
    // Its home page answers, the page it links to only once released: the crawl of this site
    // is under way, with an address found, when the process is killed.
    slow.AddPage(kSlow, "/", "first@slow-corp.com <a href=\"more.html\">more</a>");
    slow.AddPage(kSlow, "/more.html", TTestPage{.Body = "second@slow-corp.com", .Held = true});
    const std::string sites =
        Write("four.txt", ReadFileBytes(input_) + "Slow\t" + slow.HomePage(kSlow) + "\n");
    const std::string project = dir_.File("harvest.mercaro").string();

    const std::unique_ptr<TChildProcess> harvest =
        Spawn({"--progress", "--threads", "4", "--project", project, sites});
    ASSERT_TRUE(slow.WaitForRequests(2, std::chrono::seconds(20))) << "the slow page was not asked";
    std::vector<std::string> reported;
    for (int i = 0; i < 200 && reported.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reported = ProgressLines(ReadFileBytes(dir_.File("stderr")));
    }
    ASSERT_EQ(reported.size(), 3U) << ReadFileBytes(dir_.File("stderr"));
    // What the project promises: whatever was written a second ago is committed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    harvest->Signal(SIGKILL);
    ASSERT_EQ(harvest->Wait(), -SIGKILL);

    {
        const mercaro::store::TProjectReader reader(project);
        const std::optional<mercaro::store::RStoredHarvest> stored = reader.LastHarvest();
        ASSERT_TRUE(stored.has_value());
        EXPECT_FALSE(stored->Finished);
        ASSERT_EQ(stored->Sites.size(), 4U);
        for (const std::string& line : reported) {
            // "harvest: N/4 SITE STATE, K address(es)"
            std::istringstream words(line.substr(line.find('/') + 3));
            std::string site;
            words >> site;
            const std::string rest = line.substr(line.find(site, line.find('/')) + site.size() + 1);
            const std::string state = rest.substr(0, rest.find(','));
            const int addresses = std::stoi(rest.substr(rest.find(", ") + 2));
            const auto found =
                std::find_if(stored->Sites.begin(), stored->Sites.end(), [&](const auto& Stored) {
                    return mercaro::TextToUtf8(Stored.Website) == (site == "-" ? "" : site);
                });
            ASSERT_NE(found, stored->Sites.end()) << line;
            EXPECT_EQ(mercaro::TextToUtf8(found->State), state) << line;
            EXPECT_EQ(found->Addresses.size(), static_cast<size_t>(addresses)) << line;
        }
        const std::vector<mercaro::store::RStoredSite> unfinished =
            reader.UnfinishedSites(stored->Id);
        ASSERT_EQ(unfinished.size(), 1U);
        EXPECT_EQ(mercaro::TextToUtf8(unfinished[0].Website), slow.HomePage(kSlow));
    }

    slow.ReleaseHeld();
    const size_t acmeAsked = acme_.Requests().size();
    const size_t slowAsked = slow.Requests().size();
    const TRun resumed = Run({"--project", project, "--resume"});
    // The resumed harvest crawled the unfinished site alone.
    EXPECT_EQ(acme_.Requests().size(), acmeAsked);
    EXPECT_GT(slow.Requests().size(), slowAsked);
    const TRun whole = Run({sites});
    ASSERT_EQ(whole.Code, 0) << whole.Err;
    EXPECT_EQ(resumed.Code, whole.Code) << resumed.Err;
    EXPECT_EQ(resumed.Out, whole.Out);
    EXPECT_EQ(resumed.Err, whole.Err);
    EXPECT_THAT(whole.Out, HasSubstr("first@slow-corp.com,second@slow-corp.com\tdone"));

    const mercaro::store::TProjectReader reader(project);
    const std::optional<mercaro::store::RStoredHarvest> finished = reader.LastHarvest();
    ASSERT_TRUE(finished.has_value());
    EXPECT_TRUE(finished->Finished);
    EXPECT_TRUE(reader.UnfinishedSites(finished->Id).empty());

    // The project's export is the harvest's own output, in each table.
    const TRun exported = Run({"--project", project}, "/dev/null", "export");
    EXPECT_EQ(exported.Code, 0) << exported.Err;
    EXPECT_EQ(exported.Out, whole.Out);
    const TRun perAddress = Run({"--per-address", "--format", "csv", sites});
    const TRun exportedPerAddress =
        Run({"--project", project, "--per-address", "--format", "csv"}, "/dev/null", "export");
    EXPECT_EQ(exportedPerAddress.Code, 0) << exportedPerAddress.Err;
    EXPECT_EQ(exportedPerAddress.Out, perAddress.Out);
    EXPECT_THAT(perAddress.Out, HasSubstr("second@slow-corp.com"));
}

// A second --project harvest of the same sites into the same file is a harvest of its own;
// what cannot be a project, or a resume without one, is refused before any crawl.
TEST_F(CliHarvestTest, ProjectOptionsAreCheckedBeforeAnyCrawl) {
    const std::string notProject = Write("sites.mercaro", "just text\n");
    const struct {
        std::vector<std::string> Args;
        int Code;
        std::string Message;
    } kCases[] = {
        {{"--resume"}, 2, "--resume"},
        {{"--resume", "--project", dir_.File("p.mercaro").string(), input_}, 2, "no INPUT"},
        {{"--project", notProject, input_}, 1, "not a Mercaro project"},
        {{"--resume", "--project", dir_.File("empty.mercaro").string()}, 1, "no harvest"},
    };
    for (const auto& c : kCases) {
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Code, c.Code) << c.Message << ": " << run.Err;
        EXPECT_THAT(run.Err, HasSubstr(c.Message));
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_TRUE(acme_.Requests().empty());
    EXPECT_EQ(ReadFileBytes(notProject), "just text\n");
}

}  // namespace
