// The plug-in update of a search job against plug-in folders on loopback: how many requests,
// from where, and that only a correctly signed file from a trusted key stays to be loaded.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ut_SearchEngineUpdate.h"
#include "core/ut_FileLock.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"
#include "search/ut_HttpSearchEngineDll.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tests/support/bounded_wait.h"
#include "tests/support/loopback_server.h"

namespace mercaro {
namespace {

using namespace std::chrono_literals;
using testing::ReadFileBytes;
using testing::TScratchDir;

// libcurl's global set-up runs once before the first test and its clean-up after the last, so no
// test has to do either. A failure in SetUp is fatal, and GoogleTest then runs none of the tests.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// to make the registration run during static initialisation, before the tests start; nobody reads
// it, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

constexpr char kFolder[] = "/TrawlixServiceShare/SearchEngine/";

// A plug-in folder that serves the files given to it, answers every other name with
// FailStatus, and counts the requests per path.
class TPluginFolder {
public:
    explicit TPluginFolder(int FailStatus = 404) : failStatus_(FailStatus) {
        // The handler is registered before Start, so the first request already finds it. The
        // pattern ".*" catches every GET path, which lets a request for an unexpected name show up
        // in Paths instead of vanishing in the server's own 404.
        server_.Server().Get(".*",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 // The handler runs on a server thread while the test thread calls
                                 // Serve and Paths, so files_ and paths_ are touched only under
                                 // mutex_.
                                 const std::lock_guard lock(mutex_);
                                 // The path is noted before the look-up, so failed requests count
                                 // as well. The tests about attempts rely on this: a folder that
                                 // answers 503 still lists every try.
                                 paths_.push_back(request.path);
                                 const auto file = files_.find(request.path);
                                 if (file == files_.end()) {
                                     response.status = failStatus_;
                                     return;
                                 }
                                 response.set_content(file->second, "application/octet-stream");
                             });
        server_.Start();
    }
    void Serve(const std::string& name, std::string bytes) {
        const std::lock_guard lock(mutex_);
        // The key is the full request path, so it compares directly with request.path: "x.dll01"
        // is stored as "/TrawlixServiceShare/SearchEngine/x.dll01". Serving a name a second time
        // replaces its bytes.
        files_[kFolder + name] = std::move(bytes);
    }
    // The address stops one level above kFolder. The updater adds "SearchEngine/" and the file
    // name itself, which the paths expected in the tests confirm.
    [[nodiscard]] std::string Service() const {
        return server_.BaseUrl() + "/TrawlixServiceShare/";
    }
    // Returns a copy taken under the lock, in order of arrival. The list is never cleared, so a
    // test that runs two updates against one folder sees the requests of both.
    [[nodiscard]] std::vector<std::string> Paths() const {
        const std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    int failStatus_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> paths_;
    // Declared last so that it is destroyed first: the handler uses the mutex, the map and the
    // list above, and these must outlive the server that calls it.
    testing::TLoopbackServer server_;
};

class PluginUpdate : public ::testing::Test {
protected:
    // The program folder holds "Trawlix.ini" trusting the publisher's key.
    std::filesystem::path Ini(const std::string& service, std::vector<std::string> keys = {}) {
        // An empty list stands for the publisher's key, not for no key. A test that wants no
        // usable key has to pass an unusable one, as the "not-a-key" case does.
        if (keys.empty()) {
            keys.push_back(ToBase64(publisher_.PublicKey()));
        }
        return WriteClientIni(dir_, {.Service = service, .PublicKeys = keys});
    }
    // Runs one plug-in update as a job would and adds its status texts to statuses_. The settings
    // are read from the ini file again on each call, so a test can rewrite the file with Ini
    // between two calls. Tests that need a stop token or a status callback of their own call
    // PrepareSearchEngineFile directly.
    TSearchEngineFileResult Prepare(const std::filesystem::path& ini, std::u16string_view name,
                                    std::u16string_view code = kEngine) {
        const TMyTrawlixService service(ini);
        return PrepareSearchEngineFile(
            service, local_, code, name,
            [this](std::u16string_view text) { statuses_.emplace_back(text); });
    }
    // Signed by the publisher for the engine the jobs ask for.
    [[nodiscard]] std::string Signed(std::string_view library) const {
        return SignPluginBytes(library, "E", "1.0", publisher_);
    }

    static constexpr std::u16string_view kEngine = u"E";

    // The order of these members matters: local_ is computed from dir_.Path(), so dir_ has to be
    // constructed before it.
    TScratchDir dir_;
    std::filesystem::path local_ = SearchEngineFile(dir_.Path());
    TPluginSecretKey publisher_ = TPluginSecretKey::Generate();
    std::vector<std::u16string> statuses_;
};

TEST_F(PluginUpdate, OneRequestWhenTheFirstDownloadWorksAndTheLibraryLoads) {
    TPluginFolder folder;
    const std::string library = ReadFileBytes(SENGINE_AL_PATH);
    ASSERT_FALSE(library.empty());
    // The server's file name is the name the job asks for with "01" appended: a job for
    // "sengine_al.dll" requests "sengine_al.dll01".
    folder.Serve("sengine_al.dll01", Signed(library));
    // An older file lies at the target path first, so the byte comparison below shows that it was
    // replaced and not merely that some file exists.
    dir_.Write("SearchEngine.dll", "the previous job's plug-in");

    const TSearchEngineFileResult result = Prepare(Ini(folder.Service()), u"sengine_al.dll");
    ASSERT_TRUE(result.Ready()) << SearchEngineFileFailureText(result);
    EXPECT_EQ(folder.Paths(),
              (std::vector<std::string>{std::string(kFolder) + "sengine_al.dll01"}));
    EXPECT_EQ(statuses_, (std::vector<std::u16string>{kStatusUpdatingSearchEngine}));
    // The trailer is gone: the file is the library byte for byte, and it loads.
    EXPECT_EQ(ReadFileBytes(local_), library);
    const THttpSearchEngineDll adapter(Utf8ToText(local_.string()));
    EXPECT_TRUE(adapter.IsLoaded());
}

TEST_F(PluginUpdate, EveryJobFetchesAgainByTheLastPartOfTheName) {
    TPluginFolder folder;
    folder.Serve("x.dll01", Signed("plug-in x"));
    const auto ini = Ini(folder.Service());
    // The three names cover the three separators after which the name is cut: a backslash, a
    // drive's colon and a slash. All of them come down to "x.dll", so the folder must see the same
    // path each time.
    for (const std::u16string_view name : {u"sub\\x.dll", u"C:x.dll", u"a/b/x.dll"}) {
        SCOPED_TRACE(TextToUtf8(name));
        EXPECT_TRUE(Prepare(ini, name).Ready());
        EXPECT_EQ(ReadFileBytes(local_), "plug-in x");
    }
    // Three jobs give three requests although the file from the job before is still in place and
    // carries the same version: a plug-in already there is not reused.
    EXPECT_EQ(folder.Paths(), std::vector<std::string>(3, std::string(kFolder) + "x.dll01"));
}

TEST_F(PluginUpdate, FiveAttemptsWhenTheServerFails) {
    TPluginFolder folder(503);
    const TSearchEngineFileResult result = Prepare(Ini(folder.Service()), u"sengine_al.dll");
    EXPECT_EQ(result.State, TSearchEngineFileState::UpdateFailed);
    EXPECT_EQ(folder.Paths(),
              std::vector<std::string>(5, std::string(kFolder) + "sengine_al.dll01"));
    EXPECT_FALSE(std::filesystem::exists(local_));
    // The lower-level call reports failure as 0 and makes the same five attempts. The folder keeps
    // its list, so the 5 requests from above and 5 new ones make 10.
    EXPECT_EQ(UpdateSearchEngineFile(TMyTrawlixService(Ini(folder.Service())), local_, u"a.dll"),
              0);
    EXPECT_EQ(folder.Paths().size(), 10u);
}

TEST_F(PluginUpdate, ATricklingServerIsGivenUpAtTheServiceTimeOutOrAStop) {
    // One byte every 300 ms keeps every read time-out quiet; only an overall bound ends it.
    testing::TLoopbackServer server;
    // Atomic because the handler counts on a server thread while the test reads the value on its
    // own.
    std::atomic<int> requests{0};
    server.Server().Get(".*", [&requests](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             // 100 bytes at 300 ms each would take 30 s, far
                                             // beyond the 8 s allowed below, so the download
                                             // cannot pass by simply finishing.
                                             if (offset >= 100) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(300ms);
                                             // Returning false once the client has gone ends the
                                             // response early; otherwise the server would go on
                                             // sleeping through the remaining bytes.
                                             return sink.is_writable() && sink.write("x", 1);
                                         });
    });
    server.Start();
    const auto ini = WriteClientIni(dir_, {.Service = server.BaseUrl() + "/TrawlixServiceShare/",
                                           .PublicKeys = {ToBase64(publisher_.PublicKey())},
                                           .Extra = "ServiceTimeOut=1\n"});
    const TMyTrawlixService service(ini);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PrepareSearchEngineFile(service, local_, kEngine, u"slow.dll").State,
              TSearchEngineFileState::UpdateFailed);
    // ServiceTimeOut=1 gives 1 s, the fixed allowance 5 s, and 2 s are slack for a slow machine.
    // Five attempts with a 6 s bound of their own would take about 30 s and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s + 5s + 2s)
        << "the time-out plus 5 s bounds the download, all attempts together";
    EXPECT_EQ(requests.load(), 1) << "the first attempt used the whole bound";
    EXPECT_FALSE(std::filesystem::exists(local_));
    EXPECT_EQ(dir_.EntryCount(), 2U)
        << "no partial or unchecked file is left: only Trawlix.ini and the folder's lock file";

    // The stop is requested from another thread, since the call under test blocks this one. The 3
    // s limit lies well under the 6 s bound of the time-out, so passing it shows that the stop
    // ended the download and not the time-out.
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        PrepareSearchEngineFile(service, local_, kEngine, u"slow.dll", {}, stop.get_token()).State,
        TSearchEngineFileState::UpdateFailed);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "a stop ends the download";
}

TEST_F(PluginUpdate, UnreachableOrUnconfiguredServerLeavesNoFile) {
    int port = 0;
    {
        // Starting a server and destroying it at once yields a port that was free a moment ago and
        // where nothing listens any more, so the connection is refused rather than answered.
        testing::TLoopbackServer closed;
        closed.Start();
        port = closed.Port();
    }
    // A file from an earlier job must not survive a failed update, or the job could go on with a
    // plug-in that nobody checked this time.
    dir_.Write("SearchEngine.dll", "stale");
    for (const std::string& service :
         {"http://127.0.0.1:" + std::to_string(port) + "/S/", std::string()}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(Prepare(Ini(service), u"sengine_al.dll").State,
                  TSearchEngineFileState::UpdateFailed);
        EXPECT_FALSE(std::filesystem::exists(local_));
    }
}

TEST_F(PluginUpdate, FilesWithoutATrustedSignatureAreDeletedUnloaded) {
    const TPluginSecretKey stranger = TPluginSecretKey::Generate();
    std::string tampered = Signed("plug-in bytes");
    // Changes one byte of the library part, "plug-in" to "plXg-in", and leaves the signature
    // behind it as it was. The signature is still found and its key is trusted, but it no longer
    // fits the bytes: BadSignature, not NoSignature.
    tampered[2] = 'X';
    struct TCase {
        const char* Name;
        std::string Served;
        std::vector<std::string> Trusted;
        TPluginCheck Check;
    };
    const std::string publisherKey = ToBase64(publisher_.PublicKey());
    // Each row names the reason expected as well as the refusal, so a file turned down for the
    // wrong cause fails the test. The same signed bytes pass or fail by the keys in the ini file
    // alone: with no usable key there, a correct signature counts as UntrustedKey.
    const std::vector<TCase> cases = {
        {"tampered", tampered, {publisherKey}, TPluginCheck::BadSignature},
        {"untrusted key",
         SignPluginBytes("plug-in bytes", "E", "1.0", stranger),
         {publisherKey},
         TPluginCheck::UntrustedKey},
        {"unsigned", "plug-in bytes", {publisherKey}, TPluginCheck::NoSignature},
        {"no key configured", Signed("plug-in bytes"), {"not-a-key"}, TPluginCheck::UntrustedKey},
        {"empty file", "", {publisherKey}, TPluginCheck::NoSignature},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPluginFolder folder;
        folder.Serve("p.dll01", c.Served);
        const TSearchEngineFileResult result = Prepare(Ini(folder.Service(), c.Trusted), u"p.dll");
        // Rejected, not UpdateFailed: the transfer itself worked, even for the empty file, and it
        // is the check afterwards that refuses the bytes.
        EXPECT_EQ(result.State, TSearchEngineFileState::Rejected);
        EXPECT_EQ(result.Check, c.Check);
        EXPECT_FALSE(std::filesystem::exists(local_));
        EXPECT_EQ(folder.Paths().size(), 1u);  // a file came: no further attempt
    }
}

TEST_F(PluginUpdate, AnOldFileThatCannotBeDeletedIsNeverLoadedUnchecked) {
    // A non-empty folder at the plug-in's path cannot be removed, as a file in use could not.
    std::filesystem::create_directories(local_ / "busy");
    TPluginFolder folder;
    folder.Serve("p.dll01", Signed("fresh"));
    const TSearchEngineFileResult result = Prepare(Ini(folder.Service()), u"p.dll");
    EXPECT_EQ(result.State, TSearchEngineFileState::Rejected);
    EXPECT_TRUE(folder.Paths().empty());  // something was there, so nothing was fetched
    EXPECT_TRUE(statuses_.empty());
}

TEST_F(PluginUpdate, ASignedFileThatIsNoLibraryEndsTheJobWithNoPages) {
    TPluginFolder folder;
    folder.Serve("text.dll01", Signed("just some text, no library"));
    // Ready says that the signature and the manifest are in order, not that the bytes are a
    // library. That shows only at loading, which is why the test goes on to the driver.
    ASSERT_TRUE(Prepare(Ini(folder.Service()), u"text.dll").Ready());

    int totals = 0;
    // Starts at -1 so that the 0 expected below must have come from a message.
    std::intptr_t total = -1;
    int finished = 0;
    std::unique_ptr<THttpSearchEngineDll> driver;
    // The handler captures driver by reference while it is still null. That holds because the
    // messages come from the search, which starts only after driver has been set.
    const auto target = std::make_shared<TQueueMessageTarget>([&](TMessage& msg) {
        if (msg.Msg == WM_SEARCH_PAGE_TOTAL) {
            ++totals;
            total = msg.LParam;
        } else if (msg.Msg == WM_SEARCH_FINISHED) {
            ++finished;
            // Destroyed below, after this handler: its dispatcher is still inside the send.
            driver->SetSearchState(0);
        }
    });
    driver = std::make_unique<THttpSearchEngineDll>(Utf8ToText(local_.string()));
    EXPECT_FALSE(driver->IsLoaded());
    // With no library loaded the engine information keeps its default of 20 threads, and the
    // search can still be started with it.
    const int32_t limit = driver->_SearchEngineInfo.ThreadCount;
    EXPECT_EQ(limit, 20);
    driver->SetKeyWord(u"led lamp");
    driver->SetSearchWindow(target);
    ASSERT_TRUE(driver->GetSearchRecordListThreads(limit));
    // Handles messages on this thread until the finish message has arrived, for 15 s at most, so a
    // driver that never reports its end fails the test instead of hanging it.
    EXPECT_TRUE(target->ProcessMessagesFor([&] { return finished > 0; }, 15s));
    target->Close();
    driver.reset();
    EXPECT_EQ(totals, 1);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(finished, 1);
}

TEST_F(PluginUpdate, EngineByCodeFromTheReferenceServer) {
    testing::TTestCatalogueServer server(dir_, R"([
        {"CatalogCode": "01", "CatalogName": "All"},
        {"CatalogCode": "0101", "CatalogName": "Demo", "ParentCatalogCode": "01",
         "SearchEngineFile": "engines\\demo.dll", "SearchEngineCode": "DEMO", "VerNo": "2.1"}])");
    const std::string signedBytes = SignPluginBytes("demo plug-in", "DEMO", "2.1", publisher_);
    // The row names "engines\demo.dll" once the JSON escape is resolved. Its last part with "01"
    // appended, "demo.dll01", is the file the server must find. Engine code and version in the
    // signature match the row.
    dir_.Write("plugins/demo.dll01", signedBytes);
    const auto ini = Ini(server.ServiceUrl());
    RUserInfo user;
    user.LoginAccount = Utf8ToText(testing::kAccount);
    user.LoginPassword = Utf8ToText(testing::kPassword);

    const RSearchEngineInfo engine = FetchCatalogueEngine(ini, local_, user, u"1.0.0.0", u"DEMO");
    EXPECT_EQ(engine.SearchEngineCode, u"DEMO");
    EXPECT_EQ(engine.SearchEngineName, u"Demo");
    EXPECT_EQ(engine.SearchEngineFileName, u"engines\\demo.dll");
    EXPECT_EQ(engine.SearchEngineFileVerNo, u"2.1");
    EXPECT_EQ(ReadFileBytes(local_), "demo plug-in");

    // Codes are compared exactly, so "demo" does not find the row "DEMO". An unknown code ends in
    // an exception, not in an empty engine record.
    for (const std::u16string_view code : {u"demo", u"", u"NONE"}) {
        SCOPED_TRACE(TextToUtf8(code));
        EXPECT_THROW(FetchCatalogueEngine(ini, local_, user, u"1.0.0.0", code), std::runtime_error);
    }
}

// What a signature vouches for is checked against what the job asks: a plug-in signed for
// another engine, or older than one trusted before, is refused and deleted; the same or a
// newer version passes and is remembered per engine.
TEST_F(PluginUpdate, TheManifestMustNameTheJobsEngineAndNoOlderVersion) {
    struct TStep {
        const char* Name;
        std::u16string_view Asked;  // the catalogue row's engine code
        const char* SignedFor;
        const char* Version;
        TPluginCheck Check;
    };
    // The order of the steps is part of the test, since each builds on the versions remembered
    // before it. Version parts compare as numbers: 2.0.0 equals 2.0 and passes, 2.10 is newer than
    // 2.0, and 2.9 after 2.10 is older, although a comparison as text would put it ahead.
    const std::vector<TStep> steps = {
        {"first version of A", u"A", "A", "2.0", TPluginCheck::Trusted},
        {"signed for A, offered as B", u"B", "A", "2.0", TPluginCheck::WrongEngine},
        {"code differs in case", u"a", "A", "2.0", TPluginCheck::WrongEngine},
        {"older A after 2.0", u"A", "A", "1.9.9", TPluginCheck::OlderVersion},
        {"the same A again", u"A", "A", "2.0.0", TPluginCheck::Trusted},
        {"a newer A", u"A", "A", "2.10", TPluginCheck::Trusted},
        {"2.9 after 2.10", u"A", "A", "2.9", TPluginCheck::OlderVersion},
        {"B keeps its own history", u"B", "B", "1.0", TPluginCheck::Trusted},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        // The server is new in every step, but dir_ stays the same, and with it the file of
        // remembered versions beside the plug-in.
        TPluginFolder folder;
        folder.Serve("p.dll01",
                     SignPluginBytes("plug-in", step.SignedFor, step.Version, publisher_));
        const TSearchEngineFileResult result = Prepare(Ini(folder.Service()), u"p.dll", step.Asked);
        EXPECT_EQ(result.Check, step.Check) << SearchEngineFileFailureText(result);
        EXPECT_EQ(result.Ready(), step.Check == TPluginCheck::Trusted);
        EXPECT_EQ(std::filesystem::exists(local_), result.Ready());
    }
    // Engine A ends at its highest accepted version, and the refused steps left nothing behind:
    // there is no entry for "a", and the 2.9 did not replace the 2.10.
    const std::map<std::string, std::string> expected = {{"A", "2.10"}, {"B", "1.0"}};
    EXPECT_EQ(ReadTrustedPluginVersions(TrustedPluginVersionsFile(local_)), expected);
}

TEST_F(PluginUpdate, TheFirstSignatureFormatIsRefusedWithAReason) {
    // Library, "MRCSIG01", the key and a signature over the library alone.
    const std::string library = "plug-in";
    std::array<unsigned char, kPluginSignatureBytes> signature{};
    // The length output may be null because a detached signature has a fixed size, the one the
    // array was made for.
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(library.data()), library.size(),
                         publisher_.Data());
    const TPluginPublicKey key = publisher_.PublicKey();
    const std::string old = library + std::string(kPluginSignatureMagicV1) +
                            std::string(key.begin(), key.end()) +
                            std::string(signature.begin(), signature.end());
    TPluginFolder folder;
    folder.Serve("p.dll01", old);
    const TSearchEngineFileResult result = Prepare(Ini(folder.Service()), u"p.dll");
    EXPECT_EQ(result.Check, TPluginCheck::OldSignature);
    EXPECT_FALSE(std::filesystem::exists(local_));
    EXPECT_NE(SearchEngineFileFailureText(result).find("re-sign it with the current "
                                                       "mercaro-sign-plugin"),
              std::string::npos);
}

TEST(TrustedPluginVersions, RoundTripAndDamagedLinesAreSkipped) {
    const TScratchDir dir;
    const auto file = dir.Path() / kTrustedPluginVersionsFileName;
    // A missing file reads as an empty history, which is the state before the first plug-in is
    // trusted.
    EXPECT_TRUE(ReadTrustedPluginVersions(file).empty());
    const std::map<std::string, std::string> versions = {{"AL", "1.0.3"}, {"搜索", "2"}};
    ASSERT_TRUE(WriteTrustedPluginVersions(file, versions));
    EXPECT_EQ(ReadTrustedPluginVersions(file), versions);
    // Five lines, two of them good. "no tab" has no separator, the third has an empty engine code,
    // and "beta" is no version number. A bad line costs just itself: "Y" behind it is still read,
    // even without a line break at the end.
    dir.Write(kTrustedPluginVersionsFileName, "AL\t1.2\nno tab\n\t3.0\nX\tbeta\nY\t4.1");
    EXPECT_EQ(ReadTrustedPluginVersions(file),
              (std::map<std::string, std::string>{{"AL", "1.2"}, {"Y", "4.1"}}));
}

// Whether some thread of this process waits in flock for the lock file, as /proc/locks shows
// a blocked request ("->") on the file's inode.
bool SomeoneWaitsFor(const std::filesystem::path& lockFile) {
    struct stat info {};
    // Before the first updater has made the lock file there is nothing to wait for, so a failed
    // stat means "not yet" and the caller's loop asks again.
    if (::stat(lockFile.c_str(), &info) != 0) {
        return false;
    }
    // In /proc/locks the inode stands after the device numbers and a colon and is followed by a
    // space. Matching both ends keeps inode 12 from being found in 112 or 123.
    const std::string inode = ":" + std::to_string(info.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Two updaters on one folder: the second waits for the folder's lock until the first has
// placed its plug-in, and a load waits for an update. Seen through the lock (a blocked
// request in /proc/locks), never through timing.
TEST_F(PluginUpdate, TwoUpdatersOnOneFolderTakeTurns) {
    TPluginFolder folder;
    folder.Serve("a.dll01", SignPluginBytes("plug-in a", "A", "1.0", publisher_));
    folder.Serve("b.dll01", SignPluginBytes("plug-in b", "B", "1.0", publisher_));
    const auto ini = Ini(folder.Service());
    const std::filesystem::path lockFile = PluginFolderLockFile(local_);

    std::mutex mutex;
    std::vector<std::string> events;
    const auto note = [&](std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    // Declared outside the callback that starts it, because the thread must outlive that callback:
    // it can finish only after the first update has let go of the lock. It comes after mutex and
    // events, so it is joined before they are destroyed.
    std::jthread second;
    bool secondWaited = false;
    bool heldDuringFirst = false;
    const TMyTrawlixService service(ini);
    const TSearchEngineFileResult first =
        PrepareSearchEngineFile(service, local_, u"A", u"a.dll", [&](std::u16string_view) {
            note("first updates");
            // The status callback runs inside the first update, while the lock is held. A flock
            // lock belongs to the open file and not to the process, so a second attempt from this
            // same process is refused just as another program's would be.
            heldDuringFirst = !TFileLock::TryAcquire(lockFile, TFileLock::TMode::Shared);
            second = std::jthread([&] {
                const TMyTrawlixService own(ini);
                const TSearchEngineFileResult result =
                    PrepareSearchEngineFile(own, local_, u"B", u"b.dll",
                                            [&](std::u16string_view) { note("second updates"); });
                note(result.Ready() ? "second ready" : "second failed");
            });
            // Bounded: the second updater reaches the lock at once unless something is wrong.
            for (int i = 0; i < 2000 && !secondWaited; ++i) {
                secondWaited = SomeoneWaitsFor(lockFile);
                if (!secondWaited) {
                    std::this_thread::sleep_for(5ms);
                }
            }
            note("first continues");
        });
    note(first.Ready() ? "first ready" : "first failed");
    second.join();

    EXPECT_TRUE(heldDuringFirst) << "the lock is held while the plug-in is fetched";
    EXPECT_TRUE(secondWaited) << "the second updater waited for the lock";
    EXPECT_EQ(events, (std::vector<std::string>{"first updates", "first continues", "first ready",
                                                "second updates", "second ready"}));
    EXPECT_EQ(ReadFileBytes(local_), "plug-in b");

    // A load waits for an update, and two loads share the lock.
    {
        const std::optional<TFileLock> update =
            TFileLock::Acquire(lockFile, TFileLock::TMode::Exclusive, true);
        ASSERT_TRUE(update);
        EXPECT_FALSE(TFileLock::TryAcquire(lockFile, TFileLock::TMode::Shared));
    }
    const std::optional<TFileLock> load =
        TFileLock::Acquire(lockFile, TFileLock::TMode::Shared, false);
    ASSERT_TRUE(load);
    EXPECT_TRUE(TFileLock::TryAcquire(lockFile, TFileLock::TMode::Shared));
    // The shared lock tried in the line before was a temporary and is already released, so it is
    // load alone that keeps the exclusive lock away.
    EXPECT_FALSE(TFileLock::TryAcquire(lockFile, TFileLock::TMode::Exclusive));
}

// Two jobs for different engines prepared at the same time, each loading only after both are
// prepared: each job runs its own engine's library, never the one the other job placed.
TEST_F(PluginUpdate, TwoJobsAtOnceLoadTheirOwnEnginesLibrary) {
    TPluginFolder folder;
    const std::string reference = ReadFileBytes(SENGINE_AL_PATH);
    const std::string other = ReadFileBytes(SENGINE_BRAVE_PATH);
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(other.empty());
    folder.Serve("a.dll01", SignPluginBytes(reference, "A", "1.0", publisher_));
    folder.Serve("b.dll01", SignPluginBytes(other, "B", "1.0", publisher_));
    const auto ini = Ini(folder.Service());

    struct RJob {
        std::u16string Code;
        std::u16string File;
        bool WantsSettings;  // the reference exports no settings, the other engine does
        bool Prepared = false;
        bool LoadedItsOwn = false;
    };
    std::array<RJob, 2> jobs{RJob{.Code = u"A", .File = u"a.dll", .WantsSettings = false},
                             RJob{.Code = u"B", .File = u"b.dll", .WantsSettings = true}};
    // Both jobs write to the same local_ path, so after the latch the path holds the file of
    // whichever came last. A load that simply opened the path would give one job the other's
    // library; loading from result.Checked must not.
    std::latch bothPrepared(2);
    {
        std::vector<std::jthread> threads;
        threads.reserve(jobs.size());
        for (RJob& job : jobs) {
            threads.emplace_back([&] {
                const TMyTrawlixService service(ini);
                const TSearchEngineFileResult result =
                    PrepareSearchEngineFile(service, local_, job.Code, job.File);
                job.Prepared = result.Ready();
                // Reached whether or not the preparation worked. Leaving earlier on a failure
                // would let the other thread wait at the latch for ever.
                bothPrepared.arrive_and_wait();
                const std::unique_ptr<TPluginLibrary> library =
                    TPluginLibrary::Load(result.Checked);
                // The export serves as a mark that tells the two libraries apart. It is compared
                // with null and never called, so its real signature does not matter here.
                job.LoadedItsOwn =
                    library != nullptr &&
                    (library->Export<void (*)()>("GetSettingInfo") != nullptr) == job.WantsSettings;
            });
        }
    }
    // The threads are joined at the end of the block above, so the flags they wrote can be read
    // here without a lock.
    for (const RJob& job : jobs) {
        SCOPED_TRACE(TextToUtf8(job.Code));
        EXPECT_TRUE(job.Prepared);
        EXPECT_TRUE(job.LoadedItsOwn);
    }
}

// The lock file is a file of the folder's own: a link in its place makes nothing elsewhere, and
// a FIFO or folder there neither holds the job nor passes for a lock.
TEST(PluginFolderLock, OnlyARegularFileOfItsOwnIsALockFile) {
    for (const testing::TStandIn kind : testing::kStandIns) {
        SCOPED_TRACE(testing::StandInName(kind));
        const TScratchDir dir;
        const std::filesystem::path lockFile = PluginFolderLockFile(dir.File("SearchEngine.dll"));
        const std::filesystem::path aside = dir.File("elsewhere");
        testing::MakeStandIn(kind, lockFile, aside);
        const bool asideWasThere = std::filesystem::exists(aside);
        std::string error;
        EXPECT_FALSE(TFileLock::Acquire(lockFile, TFileLock::TMode::Exclusive, true, &error));
        EXPECT_NE(error.find(lockFile.string()), std::string::npos) << error;
        EXPECT_FALSE(TFileLock::TryAcquire(lockFile, TFileLock::TMode::Exclusive));
        EXPECT_EQ(std::filesystem::exists(aside), asideWasThere);
        if (asideWasThere) {
            EXPECT_EQ(ReadFileBytes(aside), "aside");
        }
    }
}

// A load in a folder that an update holds waits until the update has placed its plug-in.
TEST_F(PluginUpdate, ALoadWaitsForAnUpdateInItsFolder) {
    dir_.Write("SearchEngine.dll", ReadFileBytes(SENGINE_AL_PATH));
    const std::filesystem::path lockFile = PluginFolderLockFile(local_);
    std::optional<TFileLock> update =
        TFileLock::Acquire(lockFile, TFileLock::TMode::Exclusive, true);
    ASSERT_TRUE(update);

    std::atomic<bool> loaded{false};
    // Between here and update.reset() the checks must not leave the test early. The destructor of
    // loader waits for the load, the load waits for the lock, and update, declared before it,
    // would be released only after that: a deadlock. Hence EXPECT and not ASSERT.
    std::future<void> loader = std::async(
        std::launch::async, [&] { loaded = TPluginLibrary::Load(local_.string()) != nullptr; });
    bool waited = false;
    for (int i = 0; i < 2000 && !waited; ++i) {
        waited = SomeoneWaitsFor(lockFile);
        if (!waited) {
            std::this_thread::sleep_for(5ms);
        }
    }
    EXPECT_TRUE(waited) << "the load waited for the lock";
    EXPECT_FALSE(loaded);
    // Releases the lock, which is what lets the blocked load go on. The wait after it is bounded,
    // so a load that stays stuck is reported.
    update.reset();
    testing::ResultWithin(loader);
    EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace mercaro
