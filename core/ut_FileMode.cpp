#include "core/ut_FileMode.h"

#include <sys/stat.h>

#include <cstdio>

namespace mercaro {

std::optional<std::string> OpenToOthers(const std::filesystem::path& File) {
    struct stat status {};
    if (::stat(File.c_str(), &status) != 0) {
        return std::nullopt;
    }
    constexpr mode_t kOthers = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if ((status.st_mode & kOthers) == 0) {
        return std::nullopt;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("can be ") +
           ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? "read or changed" : "read") +
           " by users other than its owner (mode " + mode + ")";
}

}  // namespace mercaro
