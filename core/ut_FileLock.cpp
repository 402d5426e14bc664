#include "core/ut_FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/ut_FileDescriptor.h"

namespace mercaro {

namespace {

std::optional<int> OpenAndLock(const std::filesystem::path& lockFile, TFileLock::TMode mode,
                               bool create, bool wait, std::string* error) {
    const int fd =
        OpenRegularFile(lockFile, O_RDONLY | (create ? O_CREAT : 0), 0644, "the lock file", error);
    if (fd < 0) {
        return std::nullopt;
    }
    const int operation =
        (mode == TFileLock::TMode::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (error != nullptr) {
            *error = "cannot lock '" + lockFile.string() + "': " + std::strerror(errno);
        }
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

}  // namespace

std::filesystem::path PluginFolderLockFile(const std::filesystem::path& File) {
    return File.parent_path() / kPluginFolderLockFileName;
}

std::optional<TFileLock> TFileLock::Acquire(const std::filesystem::path& LockFile, TMode Mode,
                                            bool Create, std::string* Error) {
    if (const std::optional<int> fd = OpenAndLock(LockFile, Mode, Create, true, Error)) {
        return TFileLock(*fd);
    }
    return std::nullopt;
}

std::optional<TFileLock> TFileLock::TryAcquire(const std::filesystem::path& LockFile, TMode Mode) {
    if (const std::optional<int> fd = OpenAndLock(LockFile, Mode, true, false, nullptr)) {
        return TFileLock(*fd);
    }
    return std::nullopt;
}

TFileLock::TFileLock(TFileLock&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}

TFileLock& TFileLock::operator=(TFileLock&& Other) noexcept {
    if (this != &Other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(Other.fd_, -1);
    }
    return *this;
}

TFileLock::~TFileLock() {
    // Closing the only descriptor of the open file releases its lock.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace mercaro
