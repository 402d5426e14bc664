// An advisory lock between processes (flock) on a lock file, held for the life of the
// object. The plug-in folder has one: an update holds it exclusively while it downloads,
// checks and renames a plug-in into place, and a load holds it shared while the library is
// opened, so no process opens a plug-in that another one is about to replace.
//
// flock locks belong to the open file, so two threads of one process that each take the lock
// exclude each other just as two processes do. A lock is released when its holder dies.
// Waiting for it is bounded by what the holder does under it (an update is bounded by the
// catalogue service's time-out).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mercaro {

// The lock file beside the plug-in that File names.
inline constexpr char kPluginFolderLockFileName[] = "SearchEngine.lock";
std::filesystem::path PluginFolderLockFile(const std::filesystem::path& File);

class TFileLock {
public:
    enum class TMode { Shared, Exclusive };

    // Opens LockFile, creating it (mode 0644) when Create is set, and waits for the lock.
    // Nothing (with the reason in Error when given) when the file cannot be opened or locked,
    // or is not a regular file of its own (a link, a FIFO); a shared lock asked for a file
    // that does not exist is also nothing.
    static std::optional<TFileLock> Acquire(const std::filesystem::path& LockFile, TMode Mode,
                                            bool Create, std::string* Error = nullptr);
    // As Acquire, but gives nothing at once when another holder is in the way.
    static std::optional<TFileLock> TryAcquire(const std::filesystem::path& LockFile, TMode Mode);

    TFileLock(TFileLock&& Other) noexcept;
    TFileLock& operator=(TFileLock&& Other) noexcept;
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    ~TFileLock();

private:
    explicit TFileLock(int Fd) : fd_(Fd) {}
    int fd_ = -1;
};

}  // namespace mercaro
