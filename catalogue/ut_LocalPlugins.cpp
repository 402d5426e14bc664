#include "catalogue/ut_LocalPlugins.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "catalogue/ut_SearchEngineUpdate.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

constexpr char kUserPluginFolderName[] = "plugins";
// From the program's folder to its plug-ins, as the build installs them.
constexpr char kPluginFolderFromProgram[] = MERCARO_PLUGIN_RELDIR;

// A catalogue's file name names a file in a folder, never a path out of it.
bool IsBareFileName(std::u16string_view Name) {
    return !Name.empty() && Name != u"." && Name != u".." &&
           Name.find_first_of(u"/\\") == std::u16string_view::npos &&
           Name.find(u'\0') == std::u16string_view::npos;
}

std::optional<struct stat> StatOf(const std::filesystem::path& Path) {
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// Nobody but Owner or root owns it, and no group or other may write it.
bool GuardedBy(const struct stat& Info, unsigned Owner) {
    return (Info.st_uid == 0 || Info.st_uid == Owner) && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<unsigned> OwnerOf(const std::filesystem::path& Path) {
    const std::optional<struct stat> info = StatOf(Path);
    return info ? std::optional<unsigned>(info->st_uid) : std::nullopt;
}

}  // namespace

std::filesystem::path InstalledPluginFolder(const std::filesystem::path& ProgramFolder) {
    return (ProgramFolder / kPluginFolderFromProgram).lexically_normal();
}

std::filesystem::path UserPluginFolder(const RAppPaths& Paths) {
    return Paths.DataFolder / kUserPluginFolderName;
}

bool IsTrustedPluginFile(const std::filesystem::path& Folder, const std::filesystem::path& File,
                         unsigned Owner, std::string* Why) {
    const auto fail = [Why](std::string Reason) {
        if (Why != nullptr) {
            *Why = std::move(Reason);
        }
        return false;
    };
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(Folder, error);
    if (error) {
        return fail("the plug-in folder " + Folder.string() + " is missing");
    }
    // A link in the folder may point anywhere: what counts is where the bytes are.
    const std::filesystem::path file = std::filesystem::canonical(File, error);
    if (error) {
        return fail(File.string() + " is missing");
    }
    if (file.parent_path() != folder) {
        return fail(File.string() + " lies outside the program's plug-in folder " +
                    folder.string());
    }
    const std::optional<struct stat> fileInfo = StatOf(file);
    const std::optional<struct stat> folderInfo = StatOf(folder);
    if (!fileInfo || !S_ISREG(fileInfo->st_mode)) {
        return fail(File.string() + " is not a file");
    }
    if (!folderInfo || !GuardedBy(*folderInfo, Owner)) {
        return fail("others than the program's owner may change the plug-in folder " +
                    folder.string());
    }
    if (!GuardedBy(*fileInfo, Owner)) {
        return fail("others than the program's owner may change " + file.string());
    }
    return true;
}

std::filesystem::path FindInstalledPlugin(const RAppPaths& Paths, std::u16string_view FileName) {
    if (!IsBareFileName(FileName)) {
        return {};
    }
    const std::optional<unsigned> owner = OwnerOf(Paths.ProgramFolder);
    const std::filesystem::path folder = InstalledPluginFolder(Paths.ProgramFolder);
    std::filesystem::path file = folder / std::filesystem::path(TextToUtf8(FileName));
    if (!owner || !IsTrustedPluginFile(folder, file, *owner)) {
        return {};
    }
    return file;
}

RLocalPlugin PrepareLocalPlugin(const RAppPaths& Paths, const std::filesystem::path& IniFile,
                                std::u16string_view EngineCode, std::u16string_view FileName) {
    if (!IsBareFileName(FileName)) {
        return {.File = {},
                .Failure = "the catalogue names the plug-in '" + TextToUtf8(FileName) +
                           "', which is no plain file name",
                .Signed = false};
    }
    const std::filesystem::path name = std::filesystem::path(TextToUtf8(FileName));
    const std::filesystem::path folder = InstalledPluginFolder(Paths.ProgramFolder);
    std::string installedWhy = "the program's owner is unknown";
    if (const std::optional<unsigned> owner = OwnerOf(Paths.ProgramFolder)) {
        if (IsTrustedPluginFile(folder, folder / name, *owner, &installedWhy)) {
            return {.File = folder / name, .Failure = {}, .Signed = false};
        }
    }
    const std::filesystem::path userFile = UserPluginFolder(Paths) / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(userFile, error)) {
        return {.File = {},
                .Failure = "no plug-in " + name.string() + " to load: " + installedWhy +
                           ", and the user's plug-in folder " + UserPluginFolder(Paths).string() +
                           " has none",
                .Signed = false};
    }
    const TSearchEngineFileResult placed =
        PrepareSignedPluginFile(IniFile, userFile, Paths.SearchEngineFile, EngineCode);
    if (!placed.Ready()) {
        const std::string why = placed.State == TSearchEngineFileState::Rejected
                                    ? PluginCheckText(placed.Check)
                                    : std::string("it could not be copied for its check");
        return {.File = {},
                .Failure = "the plug-in " + userFile.string() +
                           " is not the program's own and was refused: " + why,
                .Signed = false};
    }
    return {.File = Paths.SearchEngineFile, .Failure = {}, .Signed = true};
}

}  // namespace mercaro
