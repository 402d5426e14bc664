#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ut_AppPaths.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

// Fields in the order the table reads best, not the tightest: a table of a few cases.
struct TPathsCase {  // NOLINT(clang-analyzer-optin.performance.Padding)
    const char* Name;
    bool Writable;
    RAppPathsEnvironment Environment;
    bool Portable;
    const char* DataFolder;
    std::vector<fs::path> IniFolders;
    const char* IniWriteFolder;
};

TEST(AppPaths, WhereTheFilesGo) {
    const fs::path program = "/opt/mercaro/bin";
    const TPathsCase cases[] = {
        {"a writable program folder keeps everything beside the program, whatever XDG says",
         true,
         {"/x/data", "/x/config", "/home/ann"},
         true,
         "/opt/mercaro/bin",
         {program},
         "/opt/mercaro/bin"},
        {"an installed program follows the XDG variables",
         false,
         {"/x/data", "/x/config", "/home/ann"},
         false,
         "/x/data/mercaro",
         {"/x/config/mercaro", program},
         "/x/config/mercaro"},
        {"without XDG variables the usual folders under HOME",
         false,
         {"", "", "/home/ann"},
         false,
         "/home/ann/.local/share/mercaro",
         {"/home/ann/.config/mercaro", program},
         "/home/ann/.config/mercaro"},
        {"relative XDG values are ignored",
         false,
         {"rel/data", "rel/config", "/home/ann"},
         false,
         "/home/ann/.local/share/mercaro",
         {"/home/ann/.config/mercaro", program},
         "/home/ann/.config/mercaro"},
        {"each variable on its own",
         false,
         {"/x/data", "", "/home/ann"},
         false,
         "/x/data/mercaro",
         {"/home/ann/.config/mercaro", program},
         "/home/ann/.config/mercaro"},
        {"no user folder to be named: beside the program after all",
         false,
         {"", "", ""},
         true,
         "/opt/mercaro/bin",
         {program},
         "/opt/mercaro/bin"},
        {"a relative HOME names no user folder either",
         false,
         {"", "", "home/ann"},
         true,
         "/opt/mercaro/bin",
         {program},
         "/opt/mercaro/bin"},
    };
    for (const TPathsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const RAppPaths paths = AppPathsFor(program, c.Writable, c.Environment);
        EXPECT_EQ(paths.ProgramFolder, program);
        EXPECT_EQ(paths.Portable, c.Portable);
        EXPECT_EQ(paths.DataFolder, fs::path(c.DataFolder));
        EXPECT_EQ(paths.TempFolder, fs::path(c.DataFolder) / "Temp");
        EXPECT_EQ(paths.SearchEngineFile, fs::path(c.DataFolder) / "SearchEngine.dll");
        EXPECT_EQ(paths.IniFolders, c.IniFolders);
        EXPECT_EQ(paths.IniWriteFolder, fs::path(c.IniWriteFolder));
    }
}

using testing::TScratchDir;

TEST(AppPaths, IniFilesAreReadFromTheConfigFolderFirst) {
    TScratchDir dir;
    const fs::path program = dir.Path() / "bin";
    const fs::path home = dir.Path() / "home";
    fs::create_directories(program);
    fs::create_directories(home / ".config" / "mercaro");
    std::ofstream(program / "Trawlix.ini") << "[Server]\n";
    std::ofstream(program / "Orvanta.ini") << "[Keyword]\n";
    std::ofstream(home / ".config" / "mercaro" / "Orvanta.ini") << "[Keyword]\n";
    const RAppPaths paths = AppPathsFor(program, false, {"", "", home.string()});

    EXPECT_EQ(FindIniFile(paths, "Orvanta.ini"), home / ".config" / "mercaro" / "Orvanta.ini");
    EXPECT_EQ(FindIniFile(paths, "Trawlix.ini"), program / "Trawlix.ini");
    // Nowhere yet: where a setting would be written.
    EXPECT_EQ(FindIniFile(paths, "Other.ini"), home / ".config" / "mercaro" / "Other.ini");
}

TEST(AppPaths, DataFoldersAreMadePrivate) {
    TScratchDir dir;
    const fs::path home = dir.Path() / "home";
    const RAppPaths paths = AppPathsFor(dir.Path() / "bin", false, {"", "", home.string()});
    ASSERT_TRUE(CreateDataFolders(paths));
    EXPECT_TRUE(fs::is_directory(home / ".local" / "share" / "mercaro" / "Temp"));
    EXPECT_EQ(fs::status(paths.DataFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second start finds them there.
    EXPECT_TRUE(CreateDataFolders(paths));
}

TEST(AppPaths, WritabilityOfFolders) {
    TScratchDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.Path()));
    EXPECT_FALSE(IsFolderWritable(dir.Path() / "missing"));
    std::ofstream(dir.Path() / "file") << "x";
    EXPECT_FALSE(IsFolderWritable(dir.Path() / "file"));
}

}  // namespace
}  // namespace mercaro
