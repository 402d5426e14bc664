// Where the program keeps its files. A program whose folder it may write to keeps everything
// beside itself, the portable layout: "Trawlix.ini", "Orvanta.ini", "Temp/" and
// "SearchEngine.dll". An installed program, whose folder it may not write to, keeps its
// writable files ("Temp/", "SearchEngine.dll") in the user's data folder
// ($XDG_DATA_HOME/mercaro, by default ~/.local/share/mercaro) and reads each ini file from the
// user's config folder ($XDG_CONFIG_HOME/mercaro, by default ~/.config/mercaro) first, then
// from beside the program; changed settings go to the config folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

inline constexpr char kAppFolderName[] = "mercaro";

struct RAppPaths {
    std::filesystem::path ProgramFolder;
    // Everything beside the program. Also chosen when the folder is not writable but no user
    // folder can be named (no HOME and no absolute XDG variables): writes then fail as they
    // would have anyway.
    bool Portable = true;
    std::filesystem::path DataFolder;               // holds "Temp" and "SearchEngine.dll"
    std::filesystem::path TempFolder;               // DataFolder / "Temp"
    std::filesystem::path SearchEngineFile;         // DataFolder / "SearchEngine.dll"
    std::vector<std::filesystem::path> IniFolders;  // where ini files are looked for, in order
    std::filesystem::path IniWriteFolder;           // where a changed setting is written

    bool operator==(const RAppPaths&) const = default;
};

// The variables the choice depends on; empty stands for unset.
struct RAppPathsEnvironment {
    std::string XdgDataHome;
    std::string XdgConfigHome;
    std::string Home;
};

// The paths for a program folder, with its writability and the environment given.
RAppPaths AppPathsFor(const std::filesystem::path& ProgramFolder, bool ProgramFolderWritable,
                      const RAppPathsEnvironment& Environment);

// The process's XDG variables and HOME; without HOME, the home folder of the password
// database's entry for the user.
RAppPathsEnvironment ProcessAppPathsEnvironment();

// Whether this process may create files in Folder (an existing folder).
bool IsFolderWritable(const std::filesystem::path& Folder);

// AppPathsFor with the folder's real writability and the process's environment.
RAppPaths AppPathsOf(const std::filesystem::path& ProgramFolder);

// The first folder of IniFolders that holds FileName, else the file in IniWriteFolder (which
// need not exist yet).
std::filesystem::path FindIniFile(const RAppPaths& Paths, std::string_view FileName);

// Makes DataFolder (mode 0700 when it is the user's, as XDG asks) and TempFolder. False when
// either is missing afterwards.
bool CreateDataFolders(const RAppPaths& Paths);

}  // namespace mercaro
