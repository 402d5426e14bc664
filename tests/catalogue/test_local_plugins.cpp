// Which plug-in files of this machine load: the program's own folder as it stands, anything
// else only through the signature check, and never a file the program's owner does not
// alone control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_PluginSignature.h"
#include "core/ut_PluginLibrary.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFileBytes;
using testing::TScratchDir;
using testing::WriteFileBytes;

constexpr char16_t kPluginName[] = u"sengine_al.so";
constexpr char16_t kEngineCode[] = u"AL";

// A program folder with its plug-in folder where the build puts it, the settings file trusting
// one publisher, and the user's plug-in folder beside them (the portable layout).
class LocalPlugins : public ::testing::Test {
protected:
    LocalPlugins() {
        program_ = dir_.Path() / "bin";
        fs::create_directories(program_);
        paths_ = AppPathsFor(program_, true, {.XdgDataHome = {}, .XdgConfigHome = {}, .Home = {}});
        ini_ = dir_.Write("bin/Trawlix.ini",
                          "[Server]\nPluginPublicKey=" + ToBase64(publisher_.PublicKey()) + "\n");
        library_ = ReadFileBytes(SENGINE_AL_PATH);
    }

    fs::path InstallPlugin(fs::perms Mode = fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec) const {
        const fs::path folder = InstalledPluginFolder(program_);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        fs::path file = folder / kPluginName;
        WriteFileBytes(file, library_);
        fs::permissions(file, Mode);
        return file;
    }

    fs::path PutUserPlugin(std::string_view Bytes) const {
        fs::path file = UserPluginFolder(paths_) / kPluginName;
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, Bytes);
        return file;
    }

    [[nodiscard]] RLocalPlugin Prepare(std::u16string_view Name = kPluginName) const {
        return PrepareLocalPlugin(paths_, ini_, kEngineCode, Name);
    }

    static bool Loads(const fs::path& File) {
        const std::unique_ptr<TPluginLibrary> library = TPluginLibrary::Load(File.string());
        return library != nullptr && library->Export<void (*)()>("DecodeSearchPage") != nullptr;
    }

    // Whether what the preparation hands over for loading is the reference plug-in: another
    // engine's library (the JSON engines) exports settings, the reference has none.
    static bool LoadsTheReference(const RLocalPlugin& Plugin) {
        const std::unique_ptr<TPluginLibrary> library = TPluginLibrary::Load(Plugin.Checked);
        return library != nullptr && library->Export<void (*)()>("DecodeSearchPage") != nullptr &&
               library->Export<void (*)()>("GetSettingInfo") == nullptr;
    }

    TScratchDir dir_{"mercaro-local-plugins"};
    fs::path program_;
    RAppPaths paths_;
    fs::path ini_;
    std::string library_;
    TPluginSecretKey publisher_ = TPluginSecretKey::Generate();
};

TEST_F(LocalPlugins, TheProgramsOwnPluginLoadsUnsigned) {
    const fs::path installed = InstallPlugin();
    const RLocalPlugin plugin = Prepare();
    ASSERT_TRUE(plugin.Ready()) << plugin.Failure;
    EXPECT_EQ(fs::canonical(plugin.File), fs::canonical(installed));
    EXPECT_FALSE(plugin.Signed);
    EXPECT_TRUE(Loads(plugin.File));
    const std::shared_ptr<const TPluginFile> found = FindInstalledPlugin(paths_, kPluginName);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name(), plugin.File.string());
    // The checked copy's place is left alone: nothing was copied.
    EXPECT_FALSE(fs::exists(paths_.SearchEngineFile));
}

TEST_F(LocalPlugins, AnInstalledPluginOthersMayChangeIsRefused) {
    struct TCase {
        const char* Name;
        void (*Spoil)(const fs::path& File);
        const char* Why;
    };
    const TCase cases[] = {
        {"file writable by others",
         [](const fs::path& File) {
             fs::permissions(File, fs::perms::others_write, fs::perm_options::add);
         },
         "may change"},
        {"file writable by the group",
         [](const fs::path& File) {
             fs::permissions(File, fs::perms::group_write, fs::perm_options::add);
         },
         "may change"},
        {"folder writable by all",
         [](const fs::path& File) { fs::permissions(File.parent_path(), fs::perms::all); },
         "plug-in folder"},
        {"a link to a file elsewhere",
         [](const fs::path& File) {
             const fs::path elsewhere = File.parent_path().parent_path() / "elsewhere.so";
             fs::rename(File, elsewhere);
             fs::create_symlink(elsewhere, File);
         },
         "outside the program's plug-in folder"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        fs::remove_all(InstalledPluginFolder(program_).parent_path());
        const fs::path installed = InstallPlugin();
        test.Spoil(installed);
        const RLocalPlugin plugin = Prepare();
        EXPECT_FALSE(plugin.Ready());
        EXPECT_THAT(plugin.Failure, HasSubstr(test.Why));
        EXPECT_EQ(FindInstalledPlugin(paths_, kPluginName), nullptr);
    }
}

// A folder above the plug-in folder that others may change lets them swap the plug-in folder
// for one of their own; a link anywhere on the way leads where its owner likes.
TEST_F(LocalPlugins, AnInstalledPluginBelowAFolderOthersMayChangeIsRefused) {
    struct TCase {
        const char* Name;
        void (*Spoil)(const fs::path& Top, const fs::path& File);
        const char* Why;  // empty: it still loads
    };
    const TCase cases[] = {
        {"a folder above writable by all",
         [](const fs::path& Top, const fs::path&) { fs::permissions(Top, fs::perms::all); },
         "may change"},
        {"a folder above writable by the group",
         [](const fs::path& Top, const fs::path&) {
             fs::permissions(Top, fs::perms::group_write, fs::perm_options::add);
         },
         "may change"},
        {"a folder above writable by all, but sticky and the owner's",
         [](const fs::path& Top, const fs::path&) {
             fs::permissions(Top, fs::perms::all | fs::perms::sticky_bit);
         },
         ""},
        {"the plug-in folder is a link",
         [](const fs::path&, const fs::path& File) {
             const fs::path folder = File.parent_path();
             const fs::path real = folder.parent_path() / "real";
             fs::rename(folder, real);
             fs::create_symlink(real, folder);
         },
         "link"},
        {"a folder above is a link",
         [](const fs::path& Top, const fs::path&) {
             const fs::path lib = Top / "lib";
             fs::rename(lib, Top / "lib-real");
             fs::create_symlink(Top / "lib-real", lib);
         },
         "link"},
        {"the file is a link beside itself",
         [](const fs::path&, const fs::path& File) {
             fs::rename(File, File.parent_path() / "real.so");
             fs::create_symlink("real.so", File);
         },
         "link"},
    };
    const fs::perms topMode = fs::status(dir_.Path()).permissions();
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        fs::remove_all(InstalledPluginFolder(program_).parent_path());
        fs::remove_all(dir_.Path() / "lib-real");
        fs::remove_all(dir_.Path() / "real");
        ASSERT_EQ(fs::relative(InstalledPluginFolder(program_), dir_.Path()), "lib/mercaro");
        const fs::path installed = InstallPlugin();
        test.Spoil(dir_.Path(), installed);
        const RLocalPlugin plugin = Prepare();
        fs::permissions(dir_.Path(), topMode);
        if (test.Why[0] == '\0') {
            ASSERT_TRUE(plugin.Ready()) << plugin.Failure;
            EXPECT_TRUE(LoadsTheReference(plugin));
        } else {
            EXPECT_FALSE(plugin.Ready());
            EXPECT_THAT(plugin.Failure, HasSubstr(test.Why));
        }
    }
}

// The library that loads is the one that was checked, whatever happens to the path after the
// check: another library renamed over the installed file or over the checked copy of a
// user's plug-in does not run.
TEST_F(LocalPlugins, TheCheckedFileIsTheLoadedFile) {
    const std::string other = ReadFileBytes(SENGINE_BRAVE_PATH);
    ASSERT_FALSE(other.empty());
    const auto renameOver = [&](const fs::path& Target) {
        const fs::path swap = Target.parent_path() / "swap.so";
        WriteFileBytes(swap, other);
        fs::rename(swap, Target);
    };
    {
        SCOPED_TRACE("the program's own plug-in");
        const fs::path installed = InstallPlugin();
        const RLocalPlugin plugin = Prepare();
        ASSERT_TRUE(plugin.Ready()) << plugin.Failure;
        renameOver(installed);
        EXPECT_TRUE(LoadsTheReference(plugin));
        fs::remove_all(InstalledPluginFolder(program_));
    }
    {
        SCOPED_TRACE("a signed copy of the user's");
        PutUserPlugin(SignPluginBytes(library_, "AL", "1.0", publisher_));
        const RLocalPlugin plugin = Prepare();
        ASSERT_TRUE(plugin.Ready()) << plugin.Failure;
        ASSERT_TRUE(plugin.Signed);
        renameOver(paths_.SearchEngineFile);
        EXPECT_TRUE(LoadsTheReference(plugin));
    }
}

// A library loads from its open file's descriptor, and descriptor numbers come again: a
// second library opened after a first one's file was closed (the first still loaded through
// another load) is still the second library.
TEST(PluginLoads, ALaterFileUnderAReusedDescriptorIsItsOwnLibrary) {
    const std::unique_ptr<TPluginLibrary> held = TPluginLibrary::Load(SENGINE_AL_PATH);
    ASSERT_NE(held, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Gives the loaded reference one more name, then frees that descriptor's number.
        ASSERT_NE(TPluginLibrary::Load(SENGINE_AL_PATH), nullptr);
        const std::unique_ptr<TPluginLibrary> other = TPluginLibrary::Load(SENGINE_BRAVE_PATH);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other->Export<void (*)()>("GetSettingInfo"), nullptr);
        EXPECT_EQ(held->Export<void (*)()>("GetSettingInfo"), nullptr);
    }
}

TEST_F(LocalPlugins, AUserCopyLoadsOnlySignedForItsEngineByATrustedKey) {
    const TPluginSecretKey stranger = TPluginSecretKey::Generate();
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Loads;
        const char* Why;
    };
    const TCase cases[] = {
        {"unsigned copy of the installed plug-in", library_, false, "refused"},
        {"signed by an unknown key", SignPluginBytes(library_, "AL", "1.0", stranger), false,
         "refused"},
        {"signed for another engine", SignPluginBytes(library_, "BRAVE", "1.0", publisher_), false,
         "refused"},
        {"signed by the trusted key", SignPluginBytes(library_, "AL", "1.0", publisher_), true, ""},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        fs::remove(paths_.SearchEngineFile);
        const fs::path source = PutUserPlugin(test.Bytes);
        const RLocalPlugin plugin = Prepare();
        ASSERT_EQ(plugin.Ready(), test.Loads) << plugin.Failure;
        // The user's file itself is never what loads, and stays as it was.
        EXPECT_EQ(ReadFileBytes(source), test.Bytes);
        if (test.Loads) {
            EXPECT_TRUE(plugin.Signed);
            EXPECT_EQ(plugin.File, paths_.SearchEngineFile);
            EXPECT_EQ(ReadFileBytes(plugin.File), library_);
            EXPECT_TRUE(Loads(plugin.File));
        } else {
            EXPECT_THAT(plugin.Failure, HasSubstr(test.Why));
            EXPECT_THAT(plugin.Failure, HasSubstr(source.string()));
            EXPECT_FALSE(fs::exists(paths_.SearchEngineFile));
        }
    }
}

TEST_F(LocalPlugins, TheInstalledPluginGoesBeforeAUserCopy) {
    const fs::path installed = InstallPlugin();
    PutUserPlugin("not a library at all");
    const RLocalPlugin plugin = Prepare();
    ASSERT_TRUE(plugin.Ready()) << plugin.Failure;
    EXPECT_EQ(fs::canonical(plugin.File), fs::canonical(installed));
}

TEST_F(LocalPlugins, NamesThatLeaveTheFolderAndMissingFilesAreRefused) {
    InstallPlugin();
    for (const char16_t* name :
         {u"../bin/sengine_al.so", u"lib/sengine_al.so", u"..", u"", u"C:\\sengine_al.so"}) {
        SCOPED_TRACE(fs::path(std::u16string(name)).string());
        const RLocalPlugin plugin = Prepare(name);
        EXPECT_FALSE(plugin.Ready());
        EXPECT_THAT(plugin.Failure, HasSubstr("no plain file name"));
    }
    const RLocalPlugin missing = Prepare(u"sengine_none.so");
    EXPECT_FALSE(missing.Ready());
    EXPECT_THAT(missing.Failure, HasSubstr("has none"));
}

}  // namespace
}  // namespace mercaro
