#include "catalogue/ut_AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/ut_FileDescriptor.h"

namespace mercaro {

namespace {

std::string SystemError(const std::string& what, const std::filesystem::path& file) {
    return what + " '" + file.string() + "': " + std::strerror(errno);
}

void SetError(std::string* Error, std::string message) {
    if (Error != nullptr) {
        *Error = std::move(message);
    }
}

// Writes, fixes the mode against the umask, flushes and closes; removes the file on failure.
bool FillNewFile(TFileDescriptor& fd, const std::filesystem::path& file, std::string_view bytes,
                 mode_t mode, std::string* Error) {
    const bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAllBytes(fd.Get(), bytes) &&
                    ::fsync(fd.Get()) == 0 && fd.Close();
    if (!ok) {
        SetError(Error, SystemError("cannot write", file));
        ::unlink(file.c_str());
    }
    return ok;
}

}  // namespace

std::optional<std::string> ReadFileBytes(const std::filesystem::path& FileName, size_t MaxBytes,
                                         std::string* Error) {
    TFileDescriptor fd(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        SetError(Error, SystemError("cannot open", FileName));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        SetError(Error, "'" + FileName.string() + "' is not a regular file");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            SetError(Error, SystemError("cannot read", FileName));
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + static_cast<size_t>(n) > MaxBytes) {
            SetError(Error, "'" + FileName.string() + "' is larger than " +
                                std::to_string(MaxBytes) + " bytes");
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

bool ReplaceFileContents(const std::filesystem::path& FileName, std::string_view Bytes, mode_t Mode,
                         std::string* Error) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = FileName;
        temp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(random());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        SetError(Error, SystemError("cannot create a file beside", FileName));
        return false;
    }
    TFileDescriptor file(fd);
    if (!FillNewFile(file, temp, Bytes, Mode, Error)) {
        return false;
    }
    if (::rename(temp.c_str(), FileName.c_str()) != 0) {
        SetError(Error, SystemError("cannot replace", FileName));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CreateNewFile(const std::filesystem::path& FileName, std::string_view Bytes, mode_t Mode,
                   std::string* Error) {
    TFileDescriptor fd(
        ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode));
    if (fd.Get() < 0) {
        SetError(Error, SystemError("cannot create", FileName));
        return false;
    }
    return FillNewFile(fd, FileName, Bytes, Mode, Error);
}

}  // namespace mercaro
