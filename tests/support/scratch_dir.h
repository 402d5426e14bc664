// A folder of its own for a test, under the system's temporary folder and removed with
// everything in it; and whole files read and written as bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace mercaro::testing {

class TScratchDir {
public:
    // Prefix starts the folder's name, so that a folder left by a crash says whose it is.
    explicit TScratchDir(std::string_view Prefix = "mercaro-test");
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    [[nodiscard]] std::filesystem::path File(std::string_view Name) const { return path_ / Name; }
    // Writes Content to the file Name, making its folders; returns the file's path.
    std::filesystem::path Write(std::string_view Name, std::string_view Content) const;
    // Files and folders directly inside.
    [[nodiscard]] size_t EntryCount() const;

private:
    std::filesystem::path path_;
};

// What can stand where a program keeps a file of its own: a link to a file that exists
// (Aside, holding "aside"), a link to a file that does not (Aside, left missing), a FIFO, a
// folder. Made at File; Aside is another path in the same test's folder.
enum class TStandIn { LinkToFile, LinkToNothing, Fifo, Folder };
void MakeStandIn(TStandIn Kind, const std::filesystem::path& File,
                 const std::filesystem::path& Aside);
// Its name in a test's trace.
const char* StandInName(TStandIn Kind);
inline constexpr TStandIn kStandIns[] = {TStandIn::LinkToFile, TStandIn::LinkToNothing,
                                         TStandIn::Fifo, TStandIn::Folder};

// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& File);
// Replaces the file's content; throws std::runtime_error when it cannot be written.
void WriteFileBytes(const std::filesystem::path& File, std::string_view Bytes);

}  // namespace mercaro::testing
