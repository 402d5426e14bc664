// The defaults and bounds of a website search's jobs: one record that the website search
// screen's boxes and `mercaro search`'s options both take, so that a default changed here (or
// in the settings file's "[Search]" section, read in one place: catalogue/ut_SearchSetup.h)
// changes it for both.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ut_PluginAbi.h"
#include "search/ut_HttpSearchEngine.h"

namespace mercaro {

// A whole number a job takes: its default and the range a box or an option accepts.
struct RSearchNumber {
    int32_t Default = 0;
    int32_t Low = 0;
    int32_t High = 0;

    // Value when it lies in the range, else nothing.
    [[nodiscard]] std::optional<int32_t> Accept(int64_t Value) const;
};

struct RSearchSettings {
    // The record range of a job's hits.
    RSearchNumber StartRecord{.Default = 0, .Low = 0, .High = kMaxSearchRecord};
    RSearchNumber EndRecord{.Default = 100, .Low = 0, .High = kMaxSearchRecord};
    // Seconds one result page's download may take.
    RSearchNumber TimeOut{.Default = 30, .Low = 0, .High = kMaxSearchRecord};
    // The job's worker count, which the plug-in's own limit caps.
    RSearchNumber Threads{.Default = 20, .Low = 0, .High = kMaxSearchRecord};
    // Bytes of one result page read, the rest cut off.
    int64_t PageMaxSize = kSearchPageMaxSize;
};

// The page size cap from a text: a positive whole number of bytes (blanks around it allowed),
// or nothing for anything else (empty, not a number, 0 or less, too large).
std::optional<int64_t> ParsePageMaxSize(std::u16string_view Text);

}  // namespace mercaro
