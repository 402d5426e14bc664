#include "core/ut_FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mercaro {

namespace {

void SetError(std::string* Error, std::string Text) {
    if (Error != nullptr) {
        *Error = std::move(Text);
    }
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& Other) noexcept
    : fd_(std::exchange(Other.fd_, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& Other) noexcept {
    std::swap(fd_, Other.fd_);
    return *this;
}

int TFileDescriptor::Release() {
    return std::exchange(fd_, -1);
}

bool TFileDescriptor::Close() {
    return ::close(Release()) == 0;
}

bool WriteAllBytes(int Fd, std::string_view Bytes) {
    while (!Bytes.empty()) {
        const ssize_t n = ::write(Fd, Bytes.data(), Bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        Bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int OpenRegularFile(const std::filesystem::path& Path, int Flags, mode_t Mode,
                    const std::string& What, std::string* Error) {
    const std::string named = What + " '" + Path.string() + "'";
    // Non-blocking, so that a FIFO without a reader or writer cannot hold the open; a
    // regular file does not block anyway.
    TFileDescriptor fd(
        ::open(Path.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, Mode));
    if (fd.Get() < 0) {
        const int reason = errno;
        struct stat there {};
        const bool exists = ::lstat(Path.c_str(), &there) == 0;
        if (exists && S_ISLNK(there.st_mode)) {
            SetError(Error, named + " is a link; give the file itself");
        } else if (exists && !S_ISREG(there.st_mode)) {
            SetError(Error, named + " is not a regular file");
        } else {
            SetError(Error, "cannot open " + named + ": " + std::strerror(reason));
        }
        return -1;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetError(Error, named + " is not a regular file");
        return -1;
    }
    if ((Flags & O_NONBLOCK) == 0) {
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    return fd.Release();
}

}  // namespace mercaro
