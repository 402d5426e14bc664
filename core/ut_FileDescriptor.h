// Plain descriptors of files, for the places that need more than a stream gives: an owner
// that closes, a write that goes on until all is written, and the open of a file the program
// keeps for itself (a lock file, a log) by its own name only, since a link in its place could
// make the program create or append to a file elsewhere and a FIFO or device could hold the
// open or take the writes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace mercaro {

// Owns one open descriptor (or none: -1) and closes it when it goes.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int Fd = -1) : fd_(Fd) {}
    ~TFileDescriptor();
    TFileDescriptor(TFileDescriptor&& Other) noexcept;
    TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept;
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    [[nodiscard]] int Get() const { return fd_; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes now, so that a failing close (a full disk on some file systems) is seen.
    bool Close();

private:
    int fd_;
};

// Writes all of Bytes (again after a short write or a signal); false with errno on a failure.
bool WriteAllBytes(int Fd, std::string_view Bytes);

// open(2) of Path with Flags (O_CREAT with Mode allowed) plus O_NOFOLLOW and O_CLOEXEC; the
// descriptor only when Path is a regular file itself, else -1 with a sentence for the user
// in Error (when given) that names the file as What ("the lock file", "the log file").
int OpenRegularFile(const std::filesystem::path& Path, int Flags, mode_t Mode,
                    const std::string& What, std::string* Error = nullptr);

}  // namespace mercaro
