// Whole-file reads and writes with the guarantees the plug-in update, the signing tool and
// the catalogue server's account file need: a bounded read, a write that replaces a file
// in one step (readers see the old or the new content, never a mix), and a new file that
// carries its permissions from the moment it exists.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mercaro {

// The file's bytes, or nothing (with the reason in Error) when it cannot be opened, is not
// a regular file or holds more than MaxBytes.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& FileName, size_t MaxBytes,
                                         std::string* Error = nullptr);

// Writes Bytes to a new file beside FileName, flushes it and renames it over FileName.
// The file gets Mode (not widened by the umask's absence, narrowed by nothing).
bool ReplaceFileContents(const std::filesystem::path& FileName, std::string_view Bytes, mode_t Mode,
                         std::string* Error = nullptr);

// Creates FileName, which must not exist yet, with exactly Mode from the start, and writes
// Bytes to it. On failure nothing is left behind.
bool CreateNewFile(const std::filesystem::path& FileName, std::string_view Bytes, mode_t Mode,
                   std::string* Error = nullptr);

}  // namespace mercaro
