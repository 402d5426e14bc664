// Which plug-in files of this machine load, and from where. The program's own plug-in folder
// (lib/mercaro of an installed program, the same place relative to the programs of a build
// tree) is as trusted as the program: its plug-ins load as they stand, as long as nobody but
// the program's owner (or root) can change them. Any other plug-in file, such as a copy in
// the user's own plug-in folder, loads only with a signature from a key of the settings file,
// checked and placed exactly as a download from the catalogue service is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/ut_AppPaths.h"
#include "core/ut_PluginLibrary.h"

namespace mercaro {

// The program's plug-in folder for a program folder.
std::filesystem::path InstalledPluginFolder(const std::filesystem::path& ProgramFolder);

// The user's own plug-in folder: DataFolder / "plugins".
std::filesystem::path UserPluginFolder(const RAppPaths& Paths);

// File opened for loading unsigned, or null with the reason in Why (when given). File must be
// a regular file directly inside Folder (made absolute, links kept), reached from the root one
// folder at a time without following a link; neither the file nor Folder may be owned by anyone but
// root or Owner, nor be writable by group or others, and every folder above Folder is owned
// so too and writable by group or others only when it is sticky (as /tmp). What is checked is
// the open file, which is what loads: a folder swapped on the way after the check changes
// nothing.
std::shared_ptr<const TPluginFile> OpenTrustedPluginFile(const std::filesystem::path& Folder,
                                                         const std::filesystem::path& File,
                                                         unsigned Owner,
                                                         std::string* Why = nullptr);

struct RLocalPlugin {
    std::filesystem::path File;  // the plug-in's file, for messages; empty on failure
    std::string Failure;         // why it does not load
    bool Signed = false;         // came from the user's folder through the signature check
    std::shared_ptr<const TPluginFile> Checked = {};  // what loads: the checked bytes

    [[nodiscard]] bool Ready() const { return !File.empty(); }
};

// The plug-in of an engine of the local catalogue. FileName is a bare file name; the program's
// plug-in folder is tried first, then the user's plug-in folder, whose file is checked against
// the PluginPublicKey keys of IniFile for EngineCode and placed at Paths.SearchEngineFile.
RLocalPlugin PrepareLocalPlugin(const RAppPaths& Paths, const std::filesystem::path& IniFile,
                                std::u16string_view EngineCode, std::u16string_view FileName);

// Only the program's own folder, without any checked copy: for reading what a plug-in says
// about itself (its settings) where no search runs. The checked file, to be loaded as it is;
// null when there is no such plug-in.
std::shared_ptr<const TPluginFile> FindInstalledPlugin(const RAppPaths& Paths,
                                                       std::u16string_view FileName);

}  // namespace mercaro
