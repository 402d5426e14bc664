#include "core/ut_PluginLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/ut_FileLock.h"

namespace mercaro {

namespace {

std::string SystemReason(const std::string& What) {
    return What + ": " + std::strerror(errno);
}

void SetError(std::string* Error, std::string Reason) {
    if (Error != nullptr) {
        *Error = std::move(Reason);
    }
}

// The name a load gives the loader for a descriptor. The loader keeps every name a library
// was opened by while it is loaded and hands that library out again for the same name,
// without opening anything; a descriptor's number is reused once it is closed, so the plain
// /proc/self/fd/N of a later file could be answered with an earlier, still loaded library.
// Each load therefore gets a name never used before: the number of the load spelt out in
// steps that lead back to the same place ("./" for a 0, "../fd/" for a 1).
std::string UniqueLoadName(int Fd) {
    static std::atomic<uint32_t> loads{0};
    const uint32_t load = loads.fetch_add(1);
    std::string name = "/proc/self/fd/";
    for (int bit = 31; bit >= 0; --bit) {
        name += ((load >> bit) & 1U) != 0 ? "../fd/" : "./";
    }
    return name + std::to_string(Fd);
}

}  // namespace

TPluginFile::TPluginFile(int Fd, std::string Name) : fd_(Fd), name_(std::move(Name)) {}

std::shared_ptr<const TPluginFile> TPluginFile::Open(const std::string& Path, std::string* Error) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        SetError(Error, SystemReason("cannot open " + Path));
        return nullptr;
    }
    auto file = std::make_shared<const TPluginFile>(fd, Path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SetError(Error, Path + " is not a file");
        return nullptr;
    }
    return file;
}

std::shared_ptr<const TPluginFile> TPluginFile::FromBytes(std::string_view Bytes, std::string Name,
                                                          std::string* Error) {
    const int fd = ::memfd_create("mercaro-plugin", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        SetError(Error, SystemReason("cannot hold " + Name + " in memory"));
        return nullptr;
    }
    auto file = std::make_shared<const TPluginFile>(fd, std::move(Name));
    // Sealed, the bytes stay those checked, even for a holder of the descriptor.
    if (!WriteAllBytes(fd, Bytes) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        SetError(Error, SystemReason("cannot hold " + file->Name() + " in memory"));
        return nullptr;
    }
    return file;
}

std::string TPluginFile::LoadPath() const {
    return "/proc/self/fd/" + std::to_string(fd_.Get());
}

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(const std::string& path, std::string* error) {
    // Shared with other loads, exclusive of an update placing a plug-in in this folder. A
    // folder no update has used has no lock file, and nothing to wait for.
    const std::optional<TFileLock> lock =
        TFileLock::Acquire(PluginFolderLockFile(path), TFileLock::TMode::Shared, false);
    std::shared_ptr<const TPluginFile> file = TPluginFile::Open(path, error);
    if (file == nullptr) {
        return nullptr;
    }
    return Load(std::move(file), error);
}

std::unique_ptr<TPluginLibrary> TPluginLibrary::Load(std::shared_ptr<const TPluginFile> file,
                                                     std::string* error) {
    if (file == nullptr) {
        SetError(error, "no plug-in file to load");
        return nullptr;
    }
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's; RTLD_NOW finds a
    // broken library at load time rather than in the middle of a search.
    const std::string loadPath = UniqueLoadName(file->Descriptor());
    void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* said = dlerror();
        // The loader names the descriptor; the user knows the file.
        std::string reason = said != nullptr ? said : "cannot load";
        if (reason.starts_with(loadPath)) {
            reason.replace(0, loadPath.size(), file->Name());
        }
        SetError(error, std::move(reason));
        return nullptr;
    }
    return std::unique_ptr<TPluginLibrary>(new TPluginLibrary(handle, std::move(file)));
}

TPluginLibrary::~TPluginLibrary() {
    dlclose(handle_);
}

void* TPluginLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace mercaro
