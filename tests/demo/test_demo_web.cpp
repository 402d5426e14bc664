// The demo web's sites stay inside the /24 of their first address: a second demo web or a
// test server in the next block must never be in the way of this one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tools/demo-web/ut_DemoWeb.h"

namespace mercaro::demoweb {
namespace {

std::string BlockOf(const std::string& Address) {
    return Address.substr(0, Address.rfind('.'));
}

TEST(DemoSites, StayInTheFirstAddressBlock) {
    struct TCase {
        int Count;
        const char* First;
        const char* FirstSite;
        const char* LastSite;
    };
    const TCase cases[] = {
        {254, "127.0.2.1", "127.0.2.1", "127.0.2.254"},
        {250, "127.0.2.1", "127.0.2.1", "127.0.2.250"},
        {1, "127.0.2.254", "127.0.2.254", "127.0.2.254"},
        {254, "127.9.9.0", "127.9.9.1", "127.9.9.254"},
        {30, "127.201.7.1", "127.201.7.1", "127.201.7.30"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Count) + " from " + c.First);
        const auto sites = MakeDemoSites(c.Count, 1, c.First);
        ASSERT_EQ(sites.size(), static_cast<size_t>(c.Count));
        EXPECT_EQ(sites.front().Address, c.FirstSite);
        EXPECT_EQ(sites.back().Address, c.LastSite);
        for (const TDemoSite& site : sites) {
            EXPECT_EQ(BlockOf(site.Address), BlockOf(c.FirstSite)) << site.Address;
        }
    }
}

TEST(DemoSites, TooManyForTheBlockNamesTheOptions) {
    struct TCase {
        int Count;
        const char* First;
        const char* Says;
    };
    const TCase cases[] = {
        {300, "127.0.2.1", "--sites"},  // the old default spilled into 127.0.3.x
        {255, "127.0.2.1", "--first-address"}, {2, "127.0.2.254", "room for 1"},
        {1, "127.0.2.255", "room for 0"},      {1, "10.0.0.1", "not a loopback address"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Count) + " from " + c.First);
        try {
            (void)MakeDemoSites(c.Count, 1, c.First);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.Says));
        }
    }
}

}  // namespace
}  // namespace mercaro::demoweb
