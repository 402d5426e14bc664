#include "fetch/ut_HttpFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

// A new file beside the target; removed again unless committed by renaming it over the
// target, so a failed download never touches the file already there.
class TTempFile {
public:
    explicit TTempFile(const std::string& target) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            path_ = target + ".part-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)) + "-" + std::to_string(random());
            // Private: what lands here may be code that is yet to be checked.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        created_ = fd_ >= 0;
    }
    ~TTempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (created_ && !committed_) {
            ::unlink(path_.c_str());
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

    bool Write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool CommitAs(const std::string& target) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

bool HasNul(std::string_view Text) {
    return Text.find('\0') != std::string_view::npos;
}

}  // namespace

RHttpResult DownloadUrlToFile(const std::string& Url, const std::filesystem::path& File,
                              const RFileDownload& Options, std::stop_token Stop) {
    RHttpResult failed;
    if (Url.empty() || File.empty() || HasNul(Url) || HasNul(File.native())) {
        failed.Failure = THttpFailure::BadAddress;
        failed.Reason = "no address or no file name";
        return failed;
    }
    TTempFile file(File.string());
    if (!file.IsOpen()) {
        failed.Failure = THttpFailure::Write;
        failed.Reason = "cannot create a file beside " + File.string();
        return failed;
    }
    RHttpRequest request;
    request.Url = Url;
    request.ConnectTimeOut = Options.ConnectTimeOut;
    request.ReadTimeOut = Options.StallTimeOut;
    request.Deadline = Options.Deadline;
    request.MaxRedirects = 0;
    request.MaxBytes = static_cast<int64_t>(Options.MaxBytes);
    request.OnData = [&file](std::string_view Data) {
        return file.Write(Data.data(), Data.size());
    };
    THttpClient client;
    RHttpResult result = client.Perform(request, std::move(Stop));
    if (result.Ok() && !file.CommitAs(File.string())) {
        result.Failure = THttpFailure::Write;
        result.Reason = "cannot put the download in place at " + File.string();
    }
    return result;
}

bool DownloadToFile(std::u16string_view Url, std::u16string_view FileName, uint64_t MaxBytes) {
    try {
        RFileDownload options;
        options.MaxBytes = MaxBytes;
        return DownloadUrlToFile(TextToUtf8(Url), std::filesystem::path(TextToUtf8(FileName)),
                                 options)
            .Ok();
    } catch (...) {
        return false;
    }
}

}  // namespace mercaro
