// The command-line tools as a user runs them, each a separate process without a terminal:
// mercaro-sign-plugin, mercaro-catalogue-server and "mercaro catalogue".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ut_PluginSignature.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tests/search/fake_engine.h"
#include "tests/support/child_process.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TScratchDir;
using testing::WriteFileBytes;

using TRun = testing::RChildRun;
using testing::RChildStart;
using testing::TChildProcess;

// The start of a program in a session of its own (so without a controlling terminal), with
// the parent's environment less MERCARO_PASSWORD plus `env`, and `input` on standard input.
RChildStart Start(const TScratchDir& dir, std::vector<std::string> args,
                  const std::vector<std::string>& env = {}, const std::string& input = "") {
    static int counter = 0;
    const std::string id = std::to_string(++counter);
    return {.Argv = std::move(args),
            .Env = testing::InheritedEnvironment({"MERCARO_PASSWORD="}, env),
            .Stdin = dir.Write("stdin-" + id, input),
            .Stdout = dir.File("stdout-" + id),
            .Stderr = dir.File("stderr-" + id),
            .OwnSession = true};
}

TRun RunTool(const TScratchDir& dir, std::vector<std::string> args,
             const std::vector<std::string>& env = {}, const std::string& input = "") {
    return testing::RunChild(Start(dir, std::move(args), env, input));
}

mode_t Mode(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Runs with the given umask in force for the children started meanwhile.
class TUmask {
public:
    explicit TUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~TUmask() { ::umask(saved_); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t saved_;
};

// ---- mercaro-sign-plugin -------------------------------------------------------------------

TEST(SignTool, GeneratesAPrivateKeyAndSignsWhatTheCheckAccepts) {
    const TScratchDir dir;
    const std::string name = (dir.Path() / "publisher").string();
    TRun made;
    {
        const TUmask permissive(0);  // the secret's mode must not depend on the umask
        made = RunTool(dir, {SIGN_TOOL_PATH, "--generate-key", name});
    }
    ASSERT_EQ(made.Code, 0) << made.Err;
    EXPECT_EQ(Mode(name + ".secret"), 0600u);
    EXPECT_EQ(Mode(name + ".pub"), 0644u);
    const std::string publicText = ReadFileBytes(name + ".pub");
    EXPECT_EQ(made.Out, publicText);
    const std::optional<TPluginPublicKey> publicKey = PublicKeyFromBase64(publicText);
    ASSERT_TRUE(publicKey);
    const std::optional<TPluginSecretKey> secret =
        TPluginSecretKey::FromBase64(ReadFileBytes(name + ".secret"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->PublicKey(), *publicKey);

    // An existing key pair is never overwritten.
    const std::string secretBefore = ReadFileBytes(name + ".secret");
    const TRun again = RunTool(dir, {SIGN_TOOL_PATH, "--generate-key", name});
    EXPECT_EQ(again.Code, 1);
    EXPECT_NE(again.Err.find("exists"), std::string::npos) << again.Err;
    EXPECT_EQ(ReadFileBytes(name + ".secret"), secretBefore);

    const auto in = dir.Write("plugin.so", std::string("\x7f"
                                                       "ELF\0\1payload",
                                                       12));
    const auto out = dir.Path() / "plugin.so01";
    const TRun signedRun = RunTool(dir, {SIGN_TOOL_PATH, "--key", name + ".secret", "--engine",
                                         "AL", "--version", "1.0.3", in, out});
    ASSERT_EQ(signedRun.Code, 0) << signedRun.Err;
    const std::string signedBytes = ReadFileBytes(out);
    std::string_view payload;
    RPluginManifest manifest;
    EXPECT_EQ(CheckPluginSignature(signedBytes, std::vector{*publicKey}, &payload, &manifest),
              TPluginCheck::Trusted);
    EXPECT_EQ(payload, ReadFileBytes(in));
    EXPECT_EQ(manifest.SearchEngineCode, "AL");
    EXPECT_EQ(manifest.Version, "1.0.3");

    const TRun twice = RunTool(dir, {SIGN_TOOL_PATH, "--key", name + ".secret", "--engine", "AL",
                                     "--version", "1.0.3", out, out.string() + "x"});
    EXPECT_EQ(twice.Code, 1);
    EXPECT_NE(twice.Err.find("signed already"), std::string::npos) << twice.Err;
}

TEST(SignTool, RefusesBadArgumentsAndKeys) {
    const TScratchDir dir;
    const auto in = dir.Write("in", "bytes");
    const auto junk = dir.Write("junk.secret", "not a key");
    struct TCase {
        std::vector<std::string> Args;
        int Code;
    };
    const std::string out = (dir.Path() / "out").string();
    const TPluginSecretKey key = TPluginSecretKey::Generate();
    const auto good = dir.Write("good.secret", key.ToBase64());
    for (const TCase& c : {
             TCase{{}, 2},
             TCase{{"--generate-key"}, 2},
             TCase{{"--key", junk, in}, 2},
             TCase{{"--key", good, in, out}, 2},  // no engine and version
             TCase{{"--key", junk, "--engine", "A", "--version", "1", in, out}, 1},
             TCase{{"--key", (dir.Path() / "none").string(), "--engine", "A", "--version", "1", in,
                    out},
                   1},
             TCase{{"--key", good, "--engine", "A", "--version", "1.x", in, out}, 2},
             TCase{{"--key", good, "--engine", "", "--version", "1", in, out}, 2},
             TCase{{"--key", good, "--version", "1", "--engine", "A", in, out}, 2},
         }) {
        std::vector<std::string> args = c.Args;
        args.insert(args.begin(), SIGN_TOOL_PATH);
        const TRun run = RunTool(dir, args);
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        EXPECT_FALSE(run.Err.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out"));
}

// ---- mercaro-catalogue-server and mercaro catalogue ----------------------------------------

constexpr char kCatalogueJson[] = R"([
  {"CatalogCode": "01", "CatalogName": "综合", "NodeType": 0, "SortId": 2},
  null,
  {"CatalogCode": "0101", "CatalogName": "Demo\tTab", "ParentCatalogCode": "01", "NodeType": 1,
   "SearchEngineFile": "sengine_al.dll", "SearchEngineCode": "AL", "SortId": 1, "VerNo": "1.0",
   "SearchEngineType": 1}
])";

constexpr char kHeaderLine[] =
    "CatalogCode\tCatalogName\tCatalogNameE\tParentCatalogCode\tNodeType\tSearchEngineFile\t"
    "SearchEngineCode\tSortId\tVerNo\tSearchEngineType\n";

TEST(CatalogueCommand, PrintsTheTableAsTsvOrFailsWithTheReason) {
    const TScratchDir dir;
    testing::TTestCatalogueServer server(dir, kCatalogueJson);
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});
    const std::vector<std::string> args = {MERCARO_PATH, "catalogue", "--ini",
                                           ini.string(), "--account", testing::kAccount};
    const std::string password = std::string("MERCARO_PASSWORD=") + testing::kPassword;

    std::filesystem::permissions(
        ini, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const TRun ok = RunTool(dir, args, {password});
    ASSERT_EQ(ok.Code, 0) << ok.Err;
    EXPECT_EQ(ok.Out, std::string(kHeaderLine) +
                          "01\t综合\t\t\t0\t\t\t2\t\t0\n"
                          "0101\tDemo\\tTab\t\t01\t1\tsengine_al.dll\tAL\t1\t1.0\t1\n");
    EXPECT_EQ(ok.Err, "");  // a private file and a service on this machine

    // A file others may read holds the passwords in the open: said, and the call still made.
    std::filesystem::permissions(ini, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    const TRun open = RunTool(dir, args, {password});
    EXPECT_EQ(open.Code, 0) << open.Err;
    EXPECT_EQ(open.Out, ok.Out);
    EXPECT_TRUE(open.Err.starts_with("mercaro: warning: " + ini.string() + " can be read"))
        << open.Err;
    EXPECT_NE(open.Err.find("chmod 600"), std::string::npos) << open.Err;

    struct TCase {
        const char* Name;
        std::vector<std::string> Env;
        std::vector<std::string> Args;
        const char* InError;
    };
    const std::vector<TCase> cases = {
        {"wrong password", {"MERCARO_PASSWORD=guess"}, args, "account or password is not valid"},
        {"no password and no terminal", {}, args, "no password"},
        {"no service",
         {password},
         {MERCARO_PATH, "catalogue", "--ini", (dir.Path() / "absent.ini").string(), "--account",
          "a"},
         "no catalogue service is configured"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun failed = RunTool(dir, c.Args, c.Env);
        EXPECT_EQ(failed.Code, 1);
        EXPECT_EQ(failed.Out, "");
        EXPECT_NE(failed.Err.find(c.InError), std::string::npos) << failed.Err;
        EXPECT_EQ(failed.Err.find("guess"), std::string::npos) << failed.Err;
    }
    EXPECT_EQ(RunTool(dir, {MERCARO_PATH, "catalogue", "--ini", ini.string()}, {password}).Code, 2);
}

// mercaro engines: the local catalogue beside the settings file (else the shipped one beside
// the program), with an account also the service's, merged as the screen merges them.
TEST(EnginesCommand, ListsTheLocalAndTheServiceCatalogue) {
    const TScratchDir dir;
    testing::TTestCatalogueServer server(dir, kCatalogueJson);
    const auto ini = WriteClientIni(dir, {.Service = server.ServiceUrl()});
    std::filesystem::permissions(
        ini, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string password = std::string("MERCARO_PASSWORD=") + testing::kPassword;
    const std::string header = "code\tengine\tname\tparent\tplugin\tsource\tsettings\n";
    // The program's own Mojeek plug-in is asked for its key; a plug-in that is not there, or
    // a service's, cannot be.
    const std::string localNodes =
        "01\t\t本地\t\t\tlocal\t\n"
        "0191\tMOJEEK\tMojeek\t01\tsengine_mojeek.so\tlocal\tmissing ApiKey\n"
        "0192\tAL\tsame engine as the service's\t01\tx.so\tlocal\tunknown\n";
    dir.Write("Catalogue.json", R"([
      {"CatalogCode": "01", "CatalogName": "本地"},
      {"CatalogCode": "0191", "CatalogName": "Mojeek", "ParentCatalogCode": "01",
       "SearchEngineFile": "sengine_mojeek.so", "SearchEngineCode": "MOJEEK"},
      {"CatalogCode": "0192", "CatalogName": "same engine as the service's",
       "ParentCatalogCode": "01", "SearchEngineFile": "x.so", "SearchEngineCode": "AL"}
    ])");

    const TRun local = RunTool(dir, {MERCARO_PATH, "engines", "--ini", ini.string()}, {});
    EXPECT_EQ(local.Code, 0) << local.Err;
    EXPECT_EQ(local.Out, header + localNodes);

    const TRun both = RunTool(
        dir, {MERCARO_PATH, "engines", "--ini", ini.string(), "--account", testing::kAccount},
        {password});
    EXPECT_EQ(both.Code, 0) << both.Err;
    EXPECT_EQ(both.Out, header +
                            "01\t\t综合\t\t\tservice\t\n"
                            "0101\tAL\tDemo\\tTab\t01\tsengine_al.dll\tservice\tunknown\n"
                            "0191\tMOJEEK\tMojeek\t01\tsengine_mojeek.so\tlocal\tmissing "
                            "ApiKey\n");

    // The key from the environment, then from the engine's section of the settings file.
    const std::string keyed = "0191\tMOJEEK\tMojeek\t01\tsengine_mojeek.so\tlocal\tyes\n";
    const TRun fromEnvironment = RunTool(dir, {MERCARO_PATH, "engines", "--ini", ini.string()},
                                         {"MERCARO_ENGINE_MOJEEK_APIKEY=k"});
    EXPECT_NE(fromEnvironment.Out.find(keyed), std::string::npos) << fromEnvironment.Out;
    const std::string settings = ReadFileBytes(ini);
    WriteFileBytes(ini, settings + "\n[MOJEEK]\nApiKey=k\n");
    const TRun fromFile = RunTool(dir, {MERCARO_PATH, "engines", "--ini", ini.string()}, {});
    EXPECT_NE(fromFile.Out.find(keyed), std::string::npos) << fromFile.Out;
    EXPECT_EQ(fromFile.Out.find("=k"), std::string::npos);
    WriteFileBytes(ini, settings);

    // The service fails: its engines are left out with the reason, the local ones stay.
    const TRun wrong = RunTool(
        dir, {MERCARO_PATH, "engines", "--ini", ini.string(), "--account", testing::kAccount},
        {"MERCARO_PASSWORD=guess"});
    EXPECT_EQ(wrong.Code, 0);
    EXPECT_EQ(wrong.Out, header + localNodes);
    EXPECT_NE(wrong.Err.find("account or password is not valid"), std::string::npos) << wrong.Err;

    // A broken local file and no service: nothing to list, and said why.
    dir.Write("Catalogue.json", "[{\"CatalogCode\": 7}]");
    const TRun broken = RunTool(dir, {MERCARO_PATH, "engines", "--ini", ini.string()}, {});
    EXPECT_EQ(broken.Code, 1);
    EXPECT_EQ(broken.Out, header);
    EXPECT_NE(broken.Err.find("Catalogue.json"), std::string::npos) << broken.Err;

    // No file beside the settings: the catalogue the program ships, with the real engines.
    std::filesystem::remove(dir.Path() / "Catalogue.json");
    const TRun shipped = RunTool(dir, {MERCARO_PATH, "engines", "--ini", ini.string()}, {});
    EXPECT_EQ(shipped.Code, 0) << shipped.Err;
    for (const char* engine : {"\tSEARXNG\t", "\tBRAVE\t", "\tMOJEEK\t"}) {
        EXPECT_NE(shipped.Out.find(engine), std::string::npos) << shipped.Out;
    }
}

TEST(CatalogueServerProgram, ManagesAccountsAndServesTheCatalogueCommand) {
    const TScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "plugins");
    dir.Write("catalogue.json", kCatalogueJson);
    const TRun hashed = RunTool(dir, {SERVER_PATH, "--hash-password"}, {}, "header secret\n");
    ASSERT_EQ(hashed.Code, 0) << hashed.Err;
    const std::string hash = hashed.Out.substr(0, hashed.Out.find('\n'));
    EXPECT_TRUE(VerifyPasswordHash(hash, "header secret"));
    const auto config = dir.Write("server.ini",
                                  "[Server]\nPort=0\nPluginFolder=plugins\n"
                                  "Catalogue=catalogue.json\nAccounts=accounts.txt\n"
                                  "HeaderUserName=client\nHeaderPasswordHash=" +
                                      hash + "\n");

    const TRun added =
        RunTool(dir, {SERVER_PATH, "--config", config, "--add-account", "ops@example.test"},
                {"MERCARO_PASSWORD=ops secret"});
    ASSERT_EQ(added.Code, 0) << added.Err;
    EXPECT_EQ(Mode(dir.Path() / "accounts.txt"), 0600u);
    const std::optional<std::string> stored =
        FindAccountHash(dir.Path() / "accounts.txt", "ops@example.test");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(VerifyPasswordHash(*stored, "ops secret"));
    EXPECT_EQ(RunTool(dir, {SERVER_PATH, "--config", config, "--add-account", "x"}, {}, "").Code,
              1);

    TChildProcess server(Start(dir, {SERVER_PATH, "--config", config}));
    ASSERT_TRUE(server.WaitForOutput("\n", 10s)) << server.Err();
    const std::string announced = server.Out();
    const size_t at = announced.find("http://");
    ASSERT_NE(at, std::string::npos) << announced << server.Err();
    const std::string service = announced.substr(at, announced.find('\n') - at);
    EXPECT_TRUE(service.starts_with("http://127.0.0.1:")) << service;

    const auto ini = WriteClientIni(
        dir, {.Service = service, .HeaderUser = "client", .HeaderPassword = "header secret"});
    const TRun listed = RunTool(
        dir, {MERCARO_PATH, "catalogue", "--ini", ini.string(), "--account", "ops@example.test"},
        {"MERCARO_PASSWORD=ops secret"});
    EXPECT_EQ(listed.Code, 0) << listed.Err;
    EXPECT_TRUE(listed.Out.starts_with(kHeaderLine)) << listed.Out;

    server.Signal(SIGTERM);
    const TRun stopped = server.Finish();
    EXPECT_EQ(stopped.Code, 0) << stopped.Err;
}

// ---- mercaro search --engine ----------------------------------------------------------------

TEST(SearchByEngineCode, FetchesChecksAndRunsTheCataloguesPlugin) {
    const TScratchDir dir;
    testing::TTestCatalogueServer server(dir, R"([
        {"CatalogCode": "01", "CatalogName": "All"},
        {"CatalogCode": "0101", "CatalogName": "Demo engine", "ParentCatalogCode": "01",
         "SearchEngineFile": "engines\\sengine_al.dll", "SearchEngineCode": "AL"}])");
    const TPluginSecretKey publisher = TPluginSecretKey::Generate();
    const std::string library = ReadFileBytes(SENGINE_AL_PATH);
    const std::string signedLibrary = SignPluginBytes(library, "AL", "1.0", publisher);
    const auto ini = WriteClientIni(
        dir, {.Service = server.ServiceUrl(), .PublicKeys = {ToBase64(publisher.PublicKey())}});
    testing::TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? testing::TFakeEngine::NumberedHits(1, 2)
                          : std::vector<testing::TFakeHit>{};
    });
    engine.Start();
    const std::vector<std::string> args = {MERCARO_PATH, "search", "--engine",  "AL",
                                           "--ini",      ini,      "--account", testing::kAccount,
                                           "--keyword",  "led",    "--end",     "40"};
    const std::vector<std::string> env = {std::string("MERCARO_PASSWORD=") + testing::kPassword,
                                          "SENGINE_AL_ENDPOINT=" + engine.BaseUrl()};
    const auto local = dir.Path() / "SearchEngine.dll";
    std::filesystem::permissions(ini, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);

    struct TCase {
        const char* Name;
        std::string Served;
        int Code;
        size_t Lines;  // header included
    };
    std::string tampered = signedLibrary;
    tampered[100] = static_cast<char>(tampered[100] ^ 0x20);
    const std::vector<TCase> cases = {
        {"signed", signedLibrary, 0, 3},
        {"tampered", tampered, 1, 0},
        {"unsigned", library, 1, 0},
        {"signed for another engine", SignPluginBytes(library, "XY", "1.0", publisher), 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.Write("plugins/sengine_al.dll01", c.Served);
        const TRun run = RunTool(dir, args, env);
        EXPECT_EQ(run.Code, c.Code) << run.Err;
        EXPECT_EQ(static_cast<size_t>(std::count(run.Out.begin(), run.Out.end(), '\n')), c.Lines)
            << run.Out;
        EXPECT_TRUE(
            run.Err.starts_with("mercaro: warning: " + ini.string() + " can be read or changed"))
            << run.Err;
        if (c.Code == 0) {
            EXPECT_EQ(ReadFileBytes(local), library);
        } else {
            EXPECT_NE(run.Err.find("更新搜索引擎失败"), std::string::npos) << run.Err;
            EXPECT_FALSE(std::filesystem::exists(local));
        }
    }
    EXPECT_EQ(engine.Queries(), std::vector<std::string>{"led"});  // only the signed run searched
}

// An engine of the local catalogue needs no account: the program's own plug-in loads as it
// stands. An engine the local catalogue lacks, or whose plug-in is not the program's, is
// refused with the reason.
TEST(SearchByEngineCode, RunsALocalEngineWithoutAnAccount) {
    const TScratchDir dir;
    const auto ini = WriteClientIni(dir, {});
    dir.Write("Catalogue.json", R"([
        {"CatalogCode": "01", "CatalogName": "本地"},
        {"CatalogCode": "0101", "CatalogName": "Demo engine", "ParentCatalogCode": "01",
         "SearchEngineFile": "sengine_al.so", "SearchEngineCode": "AL"},
        {"CatalogCode": "0102", "CatalogName": "Not installed", "ParentCatalogCode": "01",
         "SearchEngineFile": "sengine_none.so", "SearchEngineCode": "NONE"}])");
    testing::TFakeEngine engine;
    engine.SetPages([](int start, const std::string&) {
        return start == 0 ? testing::TFakeEngine::NumberedHits(1, 2)
                          : std::vector<testing::TFakeHit>{};
    });
    engine.Start();
    const std::vector<std::string> env = {"SENGINE_AL_ENDPOINT=" + engine.BaseUrl()};
    const auto search = [&](const char* Code) {
        return RunTool(dir,
                       {MERCARO_PATH, "search", "--engine", Code, "--ini", ini.string(),
                        "--keyword", "led", "--end", "40"},
                       env);
    };

    const TRun found = search("AL");
    EXPECT_EQ(found.Code, 0) << found.Err;
    EXPECT_EQ(std::count(found.Out.begin(), found.Out.end(), '\n'), 3) << found.Out;
    EXPECT_NE(found.Err.find("engine Demo engine: "), std::string::npos) << found.Err;
    // Nothing was fetched or copied for it.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "SearchEngine.dll"));

    const TRun missing = search("NONE");
    EXPECT_EQ(missing.Code, 1);
    EXPECT_NE(missing.Err.find("sengine_none.so"), std::string::npos) << missing.Err;

    const TRun unknown = search("BING");
    EXPECT_EQ(unknown.Code, 1);
    EXPECT_NE(unknown.Err.find("no engine 'BING'"), std::string::npos) << unknown.Err;
    EXPECT_NE(unknown.Err.find("--account"), std::string::npos) << unknown.Err;
    EXPECT_EQ(engine.Queries(), std::vector<std::string>{"led"});
}

}  // namespace
}  // namespace mercaro
