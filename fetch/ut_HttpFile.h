// Downloads into files, through the one HTTP client: the plug-in update uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "fetch/ut_Http.h"

namespace mercaro {

struct RFileDownload {
    uint64_t MaxBytes = 0;  // 0: no limit; a larger body fails as soon as it is known to be
    std::chrono::seconds ConnectTimeOut{30};
    std::chrono::seconds StallTimeOut{60};  // no byte for this long gives up
    // The whole download; a server that trickles is given up here.
    std::chrono::milliseconds Deadline{std::chrono::minutes(5)};
};

// GETs Url into File, which is replaced only after a complete 2xx answer (redirects are not
// followed: their answer is not the resource). The file is private to the user (0600). No
// partial file is ever left behind.
RHttpResult DownloadUrlToFile(const std::string& Url, const std::filesystem::path& File,
                              const RFileDownload& Options, std::stop_token Stop = {});

// The same with the default limits and a byte cap; true when File now holds the resource.
bool DownloadToFile(std::u16string_view Url, std::u16string_view FileName, uint64_t MaxBytes = 0);

}  // namespace mercaro
