// A plug-in library loaded from an open file (dlopen of /proc/self/fd/N) and its exports
// looked up by name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/ut_FileDescriptor.h"

namespace mercaro {

// A plug-in file open for reading: the descriptor a trust check read from, which a load then
// opens, so that no rename or link placed between the check and the load changes the library
// that runs. Made on any thread, read-only after; a loaded library keeps it open, so that the
// number that names it to the loader names no other file while the library is loaded.
class TPluginFile {
public:
    // Takes the open descriptor Fd over; Name says which file it is in messages.
    TPluginFile(int Fd, std::string Name);
    TPluginFile(const TPluginFile&) = delete;
    TPluginFile& operator=(const TPluginFile&) = delete;

    // The file at Path as it stands now; null, with the reason in Error (when given), when it
    // cannot be opened or is not a regular file.
    static std::shared_ptr<const TPluginFile> Open(const std::string& Path,
                                                   std::string* Error = nullptr);
    // A sealed file in memory holding Bytes, which nobody can change after; null (with the
    // reason) when the system gives none.
    static std::shared_ptr<const TPluginFile> FromBytes(std::string_view Bytes, std::string Name,
                                                        std::string* Error = nullptr);

    [[nodiscard]] int Descriptor() const { return fd_.Get(); }
    [[nodiscard]] const std::string& Name() const { return name_; }
    // The name the loader opens the descriptor by.
    [[nodiscard]] std::string LoadPath() const;

private:
    TFileDescriptor fd_;
    std::string name_;
};

class TPluginLibrary {
public:
    // Loads the library at `path`, holding the plug-in folder's lock (ut_FileLock.h) shared
    // while it is opened when the folder has a lock file. Returns null and sets `error` (when
    // given) to a readable reason when the file is missing or is not a loadable library.
    static std::unique_ptr<TPluginLibrary> Load(const std::string& path,
                                                std::string* error = nullptr);
    // Loads the open file itself, as it was checked; null (with the reason) as above.
    static std::unique_ptr<TPluginLibrary> Load(std::shared_ptr<const TPluginFile> file,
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
    TPluginLibrary(void* handle, std::shared_ptr<const TPluginFile> file)
        : handle_(handle), file_(std::move(file)) {}
    [[nodiscard]] void* Symbol(const char* name) const;
    void* handle_;
    std::shared_ptr<const TPluginFile> file_;  // closed only after the library
};

}  // namespace mercaro
