// Which plug-in files of this machine load, and from where. The program's own plug-in folder
// (lib/mercaro of an installed program, the same place relative to the programs of a build
// tree) is as trusted as the program: its plug-ins load as they stand, as long as nobody but
// the program's owner (or root) can change them. Any other plug-in file, such as a copy in
// the user's own plug-in folder, loads only with a signature from a key of the settings file,
// checked and placed exactly as a download from the catalogue service is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ut_AppPaths.h"

namespace mercaro {

// The program's plug-in folder for a program folder.
std::filesystem::path InstalledPluginFolder(const std::filesystem::path& ProgramFolder);

// The user's own plug-in folder: DataFolder / "plugins".
std::filesystem::path UserPluginFolder(const RAppPaths& Paths);

// Whether File loads unsigned: it resolves to a regular file directly inside Folder, and
// neither that file nor Folder is owned by anyone but root or Owner, nor writable by group or
// others. Otherwise Why (when given) gets the reason.
bool IsTrustedPluginFile(const std::filesystem::path& Folder, const std::filesystem::path& File,
                         unsigned Owner, std::string* Why = nullptr);

struct RLocalPlugin {
    std::filesystem::path File;  // where the plug-in loads from; empty on failure
    std::string Failure;         // why it does not load
    bool Signed = false;         // came from the user's folder through the signature check

    [[nodiscard]] bool Ready() const { return !File.empty(); }
};

// The plug-in of an engine of the local catalogue. FileName is a bare file name; the program's
// plug-in folder is tried first, then the user's plug-in folder, whose file is checked against
// the PluginPublicKey keys of IniFile for EngineCode and placed at Paths.SearchEngineFile.
RLocalPlugin PrepareLocalPlugin(const RAppPaths& Paths, const std::filesystem::path& IniFile,
                                std::u16string_view EngineCode, std::u16string_view FileName);

// Only the program's own folder, without any checked copy: for reading what a plug-in says
// about itself (its settings) where no search runs. Empty when there is no such plug-in.
std::filesystem::path FindInstalledPlugin(const RAppPaths& Paths, std::u16string_view FileName);

}  // namespace mercaro
