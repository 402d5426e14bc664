#include "catalogue/ut_LocalPlugins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>
#include <utility>

#include "catalogue/ut_SearchEngineUpdate.h"
#include "core/ut_FileDescriptor.h"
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

bool OwnedBy(const struct stat& Info, unsigned Owner) {
    return Info.st_uid == 0 || Info.st_uid == Owner;
}

// Nobody but Owner or root owns it, and no group or other may write it.
bool GuardedBy(const struct stat& Info, unsigned Owner) {
    return OwnedBy(Info, Owner) && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder above the plug-in folder: others may add entries to a sticky one, but neither
// rename nor remove the owner's.
bool GuardsWhatIsBelow(const struct stat& Info, unsigned Owner) {
    return GuardedBy(Info, Owner) || (OwnedBy(Info, Owner) && (Info.st_mode & S_ISVTX) != 0);
}

std::optional<unsigned> OwnerOf(const std::filesystem::path& Path) {
    const std::optional<struct stat> info = StatOf(Path);
    return info ? std::optional<unsigned>(info->st_uid) : std::nullopt;
}

// Whether Name inside the folder Parent is a link (what a refused O_NOFOLLOW open met).
bool IsLinkAt(int Parent, const char* Name) {
    struct stat info {};
    return ::fstatat(Parent, Name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

std::filesystem::path InstalledPluginFolder(const std::filesystem::path& ProgramFolder) {
    return (ProgramFolder / kPluginFolderFromProgram).lexically_normal();
}

std::filesystem::path UserPluginFolder(const RAppPaths& Paths) {
    return Paths.DataFolder / kUserPluginFolderName;
}

std::shared_ptr<const TPluginFile> OpenTrustedPluginFile(const std::filesystem::path& Folder,
                                                         const std::filesystem::path& File,
                                                         unsigned Owner, std::string* Why) {
    const auto fail = [Why](std::string Reason) -> std::shared_ptr<const TPluginFile> {
        if (Why != nullptr) {
            *Why = std::move(Reason);
        }
        return nullptr;
    };
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(Folder, error).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();  // "/opt/lib/" is "/opt/lib"
    }
    if (error) {
        return fail("the plug-in folder " + Folder.string() + " is missing");
    }
    const std::filesystem::path target = std::filesystem::absolute(File, error).lexically_normal();
    if (error || target.parent_path() != folder || !target.has_filename()) {
        return fail(File.string() + " lies outside the program's plug-in folder " +
                    folder.string());
    }
    // From the root down, one folder at a time and each opened before it is judged, so that
    // what was judged is what the next step opens from.
    TFileDescriptor at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::filesystem::path reached = "/";
    for (const std::filesystem::path& part : folder.relative_path()) {
        struct stat info {};
        if (at.Get() < 0 || ::fstat(at.Get(), &info) != 0) {
            return fail("the plug-in folder " + folder.string() + " is missing");
        }
        if (!GuardsWhatIsBelow(info, Owner)) {
            return fail("others than the program's owner may change " + reached.string() +
                        ", a folder above the plug-in folder " + folder.string());
        }
        TFileDescriptor next(
            ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            if (IsLinkAt(at.Get(), part.c_str())) {
                return fail("the plug-in folder " + folder.string() +
                            " is reached through a link, " + (reached / part).string());
            }
            return fail("the plug-in folder " + Folder.string() + " is missing");
        }
        at = std::move(next);
        reached /= part;
    }
    const std::filesystem::path name = target.filename();
    // Non-blocking, so that a FIFO in its place cannot hold the open.
    TFileDescriptor file(::openat(at.Get(), name.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        if (IsLinkAt(at.Get(), name.c_str())) {
            return fail(File.string() +
                        " is a link, which may lead outside the program's plug-in folder " +
                        folder.string());
        }
        return fail(File.string() + " is missing");
    }
    struct stat fileInfo {};
    struct stat folderInfo {};
    if (::fstat(file.Get(), &fileInfo) != 0 || !S_ISREG(fileInfo.st_mode)) {
        return fail(File.string() + " is not a file");
    }
    if (::fstat(at.Get(), &folderInfo) != 0 || !GuardedBy(folderInfo, Owner)) {
        return fail("others than the program's owner may change the plug-in folder " +
                    folder.string());
    }
    if (!GuardedBy(fileInfo, Owner)) {
        return fail("others than the program's owner may change " + File.string());
    }
    return std::make_shared<const TPluginFile>(file.Release(), File.string());
}

std::shared_ptr<const TPluginFile> FindInstalledPlugin(const RAppPaths& Paths,
                                                       std::u16string_view FileName) {
    if (!IsBareFileName(FileName)) {
        return nullptr;
    }
    const std::optional<unsigned> owner = OwnerOf(Paths.ProgramFolder);
    const std::filesystem::path folder = InstalledPluginFolder(Paths.ProgramFolder);
    if (!owner) {
        return nullptr;
    }
    return OpenTrustedPluginFile(folder, folder / std::filesystem::path(TextToUtf8(FileName)),
                                 *owner);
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
        if (std::shared_ptr<const TPluginFile> installed =
                OpenTrustedPluginFile(folder, folder / name, *owner, &installedWhy)) {
            return {.File = folder / name,
                    .Failure = {},
                    .Signed = false,
                    .Checked = std::move(installed)};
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
    return {
        .File = Paths.SearchEngineFile, .Failure = {}, .Signed = true, .Checked = placed.Checked};
}

}  // namespace mercaro
