#include "core/ut_FileLimit.h"

#include <sys/resource.h>

namespace mercaro {

uint64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur;
}

std::string OpenFileLimitWarning(uint64_t Limit, int64_t Threads) {
    if (Threads <= 0) {
        return {};
    }
    const uint64_t needed =
        kFilesBesidesCrawlers + kFilesPerCrawler * static_cast<uint64_t>(Threads);
    if (Limit >= needed) {
        return {};
    }
    return "the limit of open files is " + std::to_string(Limit) + ", and " +
           std::to_string(Threads) + " threads may need " + std::to_string(needed) +
           ": some sites may fail for want of a connection (raise the hard limit, e.g. with "
           "'ulimit -Hn', or use fewer threads)";
}

std::string OpenFileLimitWarning(int64_t Threads) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return {};
    }
    return OpenFileLimitWarning(limit.rlim_cur, Threads);
}

}  // namespace mercaro
