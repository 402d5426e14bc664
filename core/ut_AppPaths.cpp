#include "core/ut_AppPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace mercaro {

namespace {

namespace fs = std::filesystem;

constexpr char kTempFolderName[] = "Temp";
constexpr char kSearchEngineFileName[] = "SearchEngine.dll";

// XDG: a relative value is invalid and to be ignored.
fs::path UserFolder(const std::string& XdgValue, const std::string& Home,
                    const char* HomeRelative) {
    if (!XdgValue.empty() && fs::path(XdgValue).is_absolute()) {
        return fs::path(XdgValue) / kAppFolderName;
    }
    if (!Home.empty() && fs::path(Home).is_absolute()) {
        return fs::path(Home) / HomeRelative / kAppFolderName;
    }
    return {};
}

std::string Variable(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384U, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

RAppPaths AppPathsFor(const fs::path& ProgramFolder, bool ProgramFolderWritable,
                      const RAppPathsEnvironment& Environment) {
    RAppPaths paths;
    paths.ProgramFolder = ProgramFolder;
    const fs::path data = UserFolder(Environment.XdgDataHome, Environment.Home, ".local/share");
    const fs::path config = UserFolder(Environment.XdgConfigHome, Environment.Home, ".config");
    paths.Portable = ProgramFolderWritable || data.empty() || config.empty();
    if (paths.Portable) {
        paths.DataFolder = ProgramFolder;
        paths.IniFolders = {ProgramFolder};
        paths.IniWriteFolder = ProgramFolder;
    } else {
        paths.DataFolder = data;
        paths.IniFolders = {config, ProgramFolder};
        paths.IniWriteFolder = config;
    }
    paths.TempFolder = paths.DataFolder / kTempFolderName;
    paths.SearchEngineFile = paths.DataFolder / kSearchEngineFileName;
    return paths;
}

RAppPathsEnvironment ProcessAppPathsEnvironment() {
    RAppPathsEnvironment environment;
    environment.XdgDataHome = Variable("XDG_DATA_HOME");
    environment.XdgConfigHome = Variable("XDG_CONFIG_HOME");
    environment.Home = Variable("HOME");
    if (environment.Home.empty()) {
        environment.Home = HomeFromPasswordDatabase();
    }
    return environment;
}

bool IsFolderWritable(const fs::path& Folder) {
    std::error_code error;
    if (!fs::is_directory(Folder, error)) {
        return false;
    }
    // The effective ids decide what the program may create, as for any file it writes.
    return ::faccessat(AT_FDCWD, Folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

RAppPaths AppPathsOf(const fs::path& ProgramFolder) {
    return AppPathsFor(ProgramFolder, IsFolderWritable(ProgramFolder),
                       ProcessAppPathsEnvironment());
}

fs::path FindIniFile(const RAppPaths& Paths, std::string_view FileName) {
    for (const fs::path& folder : Paths.IniFolders) {
        std::error_code error;
        fs::path candidate = folder / FileName;
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return Paths.IniWriteFolder / FileName;
}

bool CreateDataFolders(const RAppPaths& Paths) {
    std::error_code error;
    if (!Paths.Portable && !fs::is_directory(Paths.DataFolder, error)) {
        fs::create_directories(Paths.DataFolder.parent_path(), error);
        // The last level is made private; the levels above are the user's own business.
        ::mkdir(Paths.DataFolder.c_str(), 0700);
    }
    fs::create_directory(Paths.TempFolder, error);
    return fs::is_directory(Paths.DataFolder, error) && fs::is_directory(Paths.TempFolder, error);
}

}  // namespace mercaro
