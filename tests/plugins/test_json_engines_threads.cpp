// The settings a plug-in holds are shared by the host thread that hands them in and the
// workers that ask for addresses and headers: a worker sees one whole set, never a torn one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/json_engine_support.h"

namespace mercaro {
namespace {

using testing::TLoadedEngine;

TEST(JsonEngineThreads, WorkersSeeWholeSettingsWhileTheHostReplacesThem) {
    const TLoadedEngine engine(SENGINE_BRAVE_PATH, "BRAVE");
    ASSERT_TRUE(engine.Loaded());
    const std::map<std::u16string, std::u16string> first = {
        {u"ApiKey", u"key-one"}, {u"Endpoint", u"http://127.0.0.1:1001"}};
    const std::map<std::u16string, std::u16string> second = {
        {u"ApiKey", u"key-two"}, {u"Endpoint", u"http://127.0.0.1:1002"}};
    engine.SetSettings(first);

    const std::vector<std::string> firstHeaders = {"Accept: application/json",
                                                   "X-Subscription-Token: key-one"};
    const std::vector<std::string> secondHeaders = {"Accept: application/json",
                                                    "X-Subscription-Token: key-two"};
    std::atomic<int> torn{0};
    constexpr int kWorkers = 3;
    std::vector<std::thread> workers;
    workers.reserve(kWorkers);
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const auto headers = engine.Extras().RequestHeaders();
                if (!headers || (*headers != firstHeaders && *headers != secondHeaders)) {
                    ++torn;
                }
                const TStringList urls = engine.Urls(0, 40, u"lamp");
                if (urls.size() != 2 || (!urls[0].starts_with(u"http://127.0.0.1:1001/") &&
                                         !urls[0].starts_with(u"http://127.0.0.1:1002/"))) {
                    ++torn;
                }
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        engine.SetSettings(i % 2 == 0 ? second : first);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace mercaro
