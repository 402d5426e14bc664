#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {
namespace {

// The program initialises libcurl once before any thread; so do the tests.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] ::testing::Environment* const kCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

TEST(GetHostIp, LoopbackNamesResolve) {
    EXPECT_EQ(GetHostIp(u"127.0.0.1"), u"127.0.0.1");
    EXPECT_EQ(GetHostIp(u"127.1.2.3"), u"127.1.2.3");
    const std::u16string local = GetHostIp(u"localhost");
    EXPECT_EQ(local.substr(0, 4), u"127.") << TextToUtf8(local);
}

TEST(GetHostIp, RefusedNamesGiveEmpty) {
    // None of these may reach a resolver: every label is far beyond what DNS carries.
    const std::u16string tooLong(256, u'a');
    const std::u16string wideTooLong(86, u'中');  // 86 units, 258 bytes
    const std::u16string withNul = std::u16string(u"127.0.0.1") + u'\0' + u"x";
    for (const auto& name :
         {std::u16string(), tooLong, std::u16string(300, u'b'), wideTooLong, withNul}) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(GetHostIp(name), u"");
    }
}

}  // namespace
}  // namespace mercaro
