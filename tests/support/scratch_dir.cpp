#include "tests/support/scratch_dir.h"

#include <sys/stat.h>

#include <stdlib.h>  // mkdtemp

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace mercaro::testing {

namespace fs = std::filesystem;

TScratchDir::TScratchDir(std::string_view Prefix) {
    std::string pattern = (fs::temp_directory_path() / Prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    }
    path_ = pattern;
}

TScratchDir::~TScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TScratchDir::Write(std::string_view Name, std::string_view Content) const {
    fs::path file = path_ / Name;
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, Content);
    return file;
}

size_t TScratchDir::EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(path_), {}));
}

std::string ReadFileBytes(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& File, std::string_view Bytes) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + File.string());
    }
}

void MakeStandIn(TStandIn Kind, const std::filesystem::path& File,
                 const std::filesystem::path& Aside) {
    switch (Kind) {
        case TStandIn::LinkToFile:
            WriteFileBytes(Aside, "aside");
            std::filesystem::create_symlink(Aside, File);
            return;
        case TStandIn::LinkToNothing:
            std::filesystem::create_symlink(Aside, File);
            return;
        case TStandIn::Fifo:
            if (::mkfifo(File.c_str(), 0600) != 0) {
                throw std::runtime_error("cannot make a FIFO at " + File.string());
            }
            return;
        case TStandIn::Folder:
            std::filesystem::create_directory(File);
            return;
    }
}

const char* StandInName(TStandIn Kind) {
    switch (Kind) {
        case TStandIn::LinkToFile:
            return "a link to a file";
        case TStandIn::LinkToNothing:
            return "a link to nothing";
        case TStandIn::Fifo:
            return "a FIFO";
        case TStandIn::Folder:
            return "a folder";
    }
    return "";
}

}  // namespace mercaro::testing
