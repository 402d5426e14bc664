// A copy of a project under another name, for "save as": what the source has committed, as one
// consistent snapshot, written by SQLite itself (VACUUM INTO), so that a writer still open on
// the source is never disturbed and the copy holds no half-written transaction.
#pragma once

#include <filesystem>

namespace mercaro::store {

// Copies the project From (opened and checked as a project) to To, replacing a file To that
// is there. Throws EProjectError naming the file when From is no project or To cannot be
// written; a failed copy leaves no file To behind.
void CopyProject(const std::filesystem::path& From, const std::filesystem::path& To);

}  // namespace mercaro::store
