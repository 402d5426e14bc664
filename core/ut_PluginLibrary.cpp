#include "core/ut_PluginLibrary.h"

#include <dlfcn.h>

#include <optional>

#include "core/ut_FileLock.h"

namespace mercaro {

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string* error) {
    // Shared with other loads, exclusive of an update placing a plug-in in this folder. A
    // folder no update has used has no lock file, and nothing to wait for.
    const std::optional<TFileLock> lock =
        TFileLock::Acquire(PluginFolderLockFile(path), TFileLock::TMode::Shared, false);
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's; RTLD_NOW finds a
    // broken library at load time rather than in the middle of a search.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "cannot load " + path;
        }
        return nullptr;
    }
    return std::unique_ptr<TPluginLibrary>(new TPluginLibrary(handle));
}

TPluginLibrary::~TPluginLibrary() {
    dlclose(handle_);
}

void* TPluginLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace mercaro
