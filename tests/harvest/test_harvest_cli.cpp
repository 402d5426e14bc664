// "mercaro harvest" as a user runs it: a separate process against company sites on their
// own loopback addresses, its exports byte for byte, its summary and its refusals.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "tests/harvest/harvest_test_web.h"

namespace {

namespace fs = std::filesystem;
using mercaro::testing::TTestWeb;
using ::testing::EndsWith;
using ::testing::HasSubstr;

struct TRun {
    int Code = -1;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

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
        std::string pattern = (fs::temp_directory_path() / "mercaro-harvest-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = pattern;
        acme_.AddPage(kAcme, "/", "info@acme-corp.com <a href=\"contact.html\">contact</a>");
        acme_.AddPage(kAcme, "/contact.html", "sales@acme-corp.com INFO@ACME-CORP.COM");
        beta_.AddPage(kBeta, "/", "hello@beta-corp.com");
        // Three rows: a named site, a bare site (CR LF ended), a company without a site;
        // the blank line between them is no row.
        input_ = Write("sites.txt", "Acme Corp\t" + acme_.HomePage(kAcme) + "\n\n" +
                                        beta_.HomePage(kBeta) + "\r\nNobody\t\n");
    }
    ~CliHarvestTest() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& content) const {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

    // Runs mercaro with standard input from StdinFile, in the C locale.
    TRun Run(std::vector<std::string> args, const std::string& StdinFile = "/dev/null") const {
        args.insert(args.begin(), {MERCARO_PATH, "harvest"});
        const std::string outFile = (dir_ / "stdout").string();
        const std::string errFile = (dir_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, StdinFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::string locale = "LC_ALL=C";
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {locale.data(), path.data(), nullptr};
        pid_t pid = 0;
        TRun run;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.Out = ReadFile(outFile);
        run.Err = ReadFile(errFile);
        return run;
    }

    std::u16string ExportText() const {
        return u"标题\t网址\tEmail\r\n"
               u"Acme Corp\t" +
               mercaro::Utf8ToText(acme_.HomePage(kAcme)) +
               u"\tinfo@acme-corp.com,sales@acme-corp.com\r\n"
               u"\t" +
               mercaro::Utf8ToText(beta_.HomePage(kBeta)) +
               u"\thello@beta-corp.com\r\n"
               u"Nobody\t\t\r\n";
    }

    static constexpr const char* kAcme = "127.0.0.2";
    static constexpr const char* kBeta = "127.0.0.3";
    TTestWeb acme_{kAcme};
    TTestWeb beta_{kBeta};
    fs::path dir_;
    std::string input_;
};

TEST_F(CliHarvestTest, WritesTheGridExportAsUtf8ToStandardOutput) {
    const TRun run = Run({"--threads", "2"}, input_);
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, mercaro::TextToUtf8(ExportText()));
    EXPECT_EQ(run.Err, "3 sites, 3 addresses, 1 failed\n");
}

TEST_F(CliHarvestTest, WritesTheGridExportToAFileAsUtf16) {
    const fs::path file = dir_ / "out.csv";
    const TRun run = Run({"-o", file.string(), input_});
    EXPECT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadFile(file), Utf16LeFile(ExportText()));
    EXPECT_EQ(run.Err, "3 sites, 3 addresses, 1 failed\n");
}

TEST_F(CliHarvestTest, WritesOnlyTheAddressesWhenAsked) {
    const std::string expected =
        "info@acme-corp.com\r\nsales@acme-corp.com\r\nhello@beta-corp.com\r\n";
    const TRun toStdout = Run({"--emails-only", "-"}, input_);
    EXPECT_EQ(toStdout.Code, 0) << toStdout.Err;
    EXPECT_EQ(toStdout.Out, expected);

    const fs::path file = dir_ / "emails.txt";
    const TRun toFile = Run({"--emails-only", "--output", file.string(), input_});
    EXPECT_EQ(toFile.Code, 0) << toFile.Err;
    EXPECT_EQ(ReadFile(file), expected);
}

TEST_F(CliHarvestTest, PassesDepthAndPageCapToTheCrawl) {
    struct TCase {
        std::vector<std::string> Args;
        std::string AcmeAddresses;
    };
    const TCase cases[] = {
        {{"--depth", "0"}, "info@acme-corp.com\r\n"},
        {{"--max-pages", "0"}, "info@acme-corp.com\r\n"},
        {{"--depth", "1", "--timeout", "5"}, "info@acme-corp.com\r\nsales@acme-corp.com\r\n"},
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

TEST_F(CliHarvestTest, RefusesBadSettingsWithUsage) {
    const std::vector<std::string> cases[] = {
        {"--threads", "0"},    {"--depth", "-1"}, {"--timeout", "70000"},
        {"--threads", "many"}, {"--color"},
    };
    for (const auto& args : cases) {
        const TRun run = Run(args, input_);
        EXPECT_EQ(run.Code, 2) << args.front();
        EXPECT_EQ(run.Out, "");
        EXPECT_THAT(run.Err, HasSubstr("usage: mercaro harvest"));
    }
    EXPECT_TRUE(acme_.Requests().empty());
}

TEST_F(CliHarvestTest, AnInputWithoutSitesIsAnError) {
    const TRun run = Run({Write("empty.txt", "\n  \n")});
    EXPECT_EQ(run.Code, 1);
    EXPECT_THAT(run.Err, HasSubstr("no sites"));
}

}  // namespace
