// A plug-in library loaded by path (dlopen) and its exports looked up by name.
#pragma once

#include <memory>
#include <string>

namespace mercaro {

class TPluginLibrary {
public:
    // Loads the library at `path`, holding the plug-in folder's lock (ut_FileLock.h) shared
    // while it is opened when the folder has a lock file. Returns null and sets `error` (when
    // given) to a readable reason when the file is missing or is not a loadable library.
    static std::unique_ptr<TPluginLibrary> Load(const std::string& path,
                                                std::string* error = nullptr);
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // The export of that name, or null when the library does not export it.
    template <class Fn>
    [[nodiscard]] Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

private:
    explicit TPluginLibrary(void* handle) : handle_(handle) {}
    [[nodiscard]] void* Symbol(const char* name) const;
    void* handle_;
};

}  // namespace mercaro
