// The plug-in update's file download, moved here with DownloadToFile when it joined the
// one HTTP client; the cases are those it always had.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/ut_Text.h"
#include "fetch/ut_HttpFile.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

// A folder of its own per test, removed with everything in it.
using testing::TScratchDir;

std::string ReadFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& file, const std::string& data) {
    std::ofstream(file, std::ios::binary) << data;
}

std::u16string Text(const std::string& utf8) {
    return Utf8ToText(utf8);
}
std::u16string Text(const fs::path& path) {
    return Utf8ToText(path.string());
}

class DownloadToFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        body_ = std::string("MZ\0\x01plugin", 10);
        for (int i = 0; i < 200000; ++i) {
            body_.push_back(static_cast<char>(i * 31));
        }
        auto& s = server_.Server();
        s.Get("/SearchEngine/plugin.so", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content(body_, "application/octet-stream");
        });
        // The same body without its length, in pieces.
        s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_chunked_content_provider(
                "application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body_.size()) {
                        sink.done();
                    } else {
                        sink.write(body_.data() + offset,
                                   std::min<size_t>(16384, body_.size() - offset));
                    }
                    return true;
                });
        });
        s.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/broken", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 500;
            res.set_content("server error", "text/plain");
        });
        s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_redirect("/SearchEngine/plugin.so");
            res.set_content("<html>moved</html>", "text/html");
        });
        server_.Start();
        target_ = dir_.Path() / "SearchEngine.dll";
    }

    std::u16string Url(const std::string& path) const { return Text(server_.BaseUrl() + path); }

    std::string body_;
    std::atomic<int> requests_{0};
    testing::TLoopbackServer server_;
    TScratchDir dir_;
    fs::path target_;
};

TEST_F(DownloadToFileTest, WritesTheBodyAndReplacesAnOldFile) {
    EXPECT_TRUE(DownloadToFile(Url("/SearchEngine/plugin.so"), Text(target_)));
    EXPECT_EQ(ReadFileBytes(target_), body_);

    WriteAll(target_, "an older plug-in, longer than nothing");
    EXPECT_TRUE(DownloadToFile(Url("/SearchEngine/plugin.so"), Text(target_)));
    EXPECT_EQ(ReadFileBytes(target_), body_);
    EXPECT_EQ(dir_.EntryCount(), 1U);  // no temporary file left beside it
}

TEST_F(DownloadToFileTest, ABodyOverTheLimitFailsAndKeepsTheOldFile) {
    struct TCase {
        const char* Path;
        int64_t Limit;  // relative to the body's size
        bool Kept;
    };
    for (const TCase c : {TCase{"/SearchEngine/plugin.so", 0, true},
                          TCase{"/SearchEngine/plugin.so", -1, false}, TCase{"/chunked", 0, true},
                          TCase{"/chunked", -1, false}, TCase{"/chunked", -150'000, false}}) {
        SCOPED_TRACE(std::string(c.Path) + " " + std::to_string(c.Limit));
        WriteAll(target_, "old plug-in");
        const auto limit = static_cast<uint64_t>(static_cast<int64_t>(body_.size()) + c.Limit);
        EXPECT_EQ(DownloadToFile(Url(c.Path), Text(target_), limit), c.Kept);
        EXPECT_EQ(ReadFileBytes(target_), c.Kept ? body_ : "old plug-in");
        EXPECT_EQ(dir_.EntryCount(), 1U) << "no temporary file left beside it";
    }
}

TEST_F(DownloadToFileTest, RefusedStatusKeepsTheOldFile) {
    for (const std::string path : {"/missing", "/broken", "/moved"}) {
        SCOPED_TRACE(path);
        WriteAll(target_, "old plug-in");
        EXPECT_FALSE(DownloadToFile(Url(path), Text(target_)));
        EXPECT_EQ(ReadFileBytes(target_), "old plug-in");
        EXPECT_EQ(dir_.EntryCount(), 1U);
    }
    EXPECT_EQ(requests_, 3);
}

TEST_F(DownloadToFileTest, RefusedStatusCreatesNoFile) {
    EXPECT_FALSE(DownloadToFile(Url("/missing"), Text(target_)));
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_EQ(dir_.EntryCount(), 0U);
}

TEST_F(DownloadToFileTest, ConnectionRefusedKeepsTheOldFile) {
    // A bound socket that never listens: connecting to its port is refused at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

    WriteAll(target_, "old plug-in");
    EXPECT_FALSE(DownloadToFile(Text(url), Text(target_)));
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(target_), "old plug-in");
    EXPECT_EQ(dir_.EntryCount(), 1U);
}

TEST_F(DownloadToFileTest, EmptyArgumentsFailWithoutRequest) {
    EXPECT_FALSE(DownloadToFile(u"", Text(target_)));
    EXPECT_FALSE(DownloadToFile(Url("/SearchEngine/plugin.so"), u""));
    EXPECT_FALSE(DownloadToFile(u"", u""));
    EXPECT_EQ(requests_, 0);
    EXPECT_EQ(dir_.EntryCount(), 0U);
}

TEST_F(DownloadToFileTest, UnwritableTargetFails) {
    const fs::path inMissingFolder = dir_.Path() / "no-such-folder" / "SearchEngine.dll";
    EXPECT_FALSE(DownloadToFile(Url("/SearchEngine/plugin.so"), Text(inMissingFolder)));
    // A folder in the file's place cannot be replaced by the download.
    fs::create_directory(target_);
    EXPECT_FALSE(DownloadToFile(Url("/SearchEngine/plugin.so"), Text(target_)));
    EXPECT_TRUE(fs::is_directory(target_));
    EXPECT_EQ(dir_.EntryCount(), 1U);
}

TEST_F(DownloadToFileTest, OnlyWebAddressesAreFetched) {
    const fs::path source = dir_.Path() / "local.txt";
    WriteAll(source, "local file");
    EXPECT_FALSE(DownloadToFile(Text("file://" + source.string()), Text(target_)));
    EXPECT_FALSE(fs::exists(target_));
}

}  // namespace
}  // namespace mercaro
