// Whether a file that holds secrets (passwords, keys) is open to other users of the machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mercaro {

// "can be read by users other than its owner (mode 0644)" when group or others may read or
// write File ("read or changed" when they may write), nothing when only its owner may, or when
// the file cannot be examined (reading it then fails, and says so).
std::optional<std::string> OpenToOthers(const std::filesystem::path& File);

}  // namespace mercaro
