// The labels of a harvested address: role accounts, free-mail providers and the site's own
// domain, each with the near misses that must not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/ut_AddressLabels.h"
#include "core/ut_Text.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using testing::TScratchDir;

TEST(AddressLabels, RoleAccountsAreWholeLocalParts) {
    struct TCase {
        const char16_t* Address;
        bool Role;
    };
    const TCase cases[] = {
        {u"info@acme.example", true},
        {u"Sales@acme.example", true},  // letter case ignored
        {u"EXPORT@acme.example", true},
        {u"contact@acme.example", true},
        {u"admin@acme.example", true},
        {u"support@acme.example", true},
        {u"office@acme.example", true},
        {u"service@acme.example", true},
        {u"hr@acme.example", true},
        {u"press@acme.example", true},
        {u"marketing@acme.example", true},
        {u"enquiries@acme.example", true},
        {u"information@acme.example", false},  // starts like info, is not info
        {u"info.smith@acme.example", false},
        {u"myinfo@acme.example", false},
        {u"john.smith@acme.example", false},
        {u"acme.example", false},  // no "@"
        {u"@acme.example", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsRoleAddress(c.Address), c.Role) << TextToUtf8(c.Address);
    }
}

TEST(AddressLabels, SameDomainIsTheHostItsParentOrItsChild) {
    struct TCase {
        const char16_t* Address;
        const char16_t* Website;
        bool Same;
    };
    const TCase cases[] = {
        {u"a@acme.example", u"http://www.acme.example/", true},  // "www." ignored
        {u"a@www.acme.example", u"acme.example", true},
        {u"a@ACME.Example", u"https://acme.example:8443/contact", true},  // case, port, path
        {u"a@sales.acme.example", u"http://www.acme.example", true},      // child of the site
        {u"a@acme.example", u"http://shop.acme.example", true},           // parent of the site
        {u"a@acme.example.", u"acme.example", true},                      // a trailing dot
        {u"a@myacme.example", u"acme.example", false},  // ends alike, another domain
        {u"a@acme.example.evil.example", u"acme.example", false},
        {u"a@gmail.com", u"acme.example", false},
        {u"a@example", u"acme.example", false},  // a bare top-level name is no parent
        {u"a@acme.example", u"", false},
        {u"no-at-sign", u"acme.example", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsSameDomain(c.Address, c.Website), c.Same)
            << TextToUtf8(c.Address) << " on " << TextToUtf8(c.Website);
    }
}

TEST(AddressLabels, FreemailIsAnExactDomainOfTheList) {
    const TFreemailList list = TFreemailList::Parse(
        "\xEF\xBB\xBF# providers\r\n"
        "gmail.com\r\n"
        "\n"
        "  \n"
        "Yahoo.CO.uk   # regional\n"
        "qq.com");
    EXPECT_EQ(list.Size(), 3U);
    struct TCase {
        const char16_t* Address;
        bool Freemail;
    };
    const TCase cases[] = {
        {u"a@gmail.com", true},
        {u"A@GMail.COM", true},
        {u"a@yahoo.co.uk", true},
        {u"a@qq.com", true},  // the last line without its line end
        {u"a@gmail.com.evil.example", false},
        {u"a@notgmail.com", false},
        {u"a@mail.gmail.com", false},  // exact, not its subdomains
        {u"a@yahoo.com", false},       // not in this list
        {u"gmail.com", false},         // no "@"
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(list.Contains(c.Address), c.Freemail) << TextToUtf8(c.Address);
    }
}

TEST(AddressLabels, AMissingOrUnreadableListLabelsNothing) {
    const TScratchDir dir;
    EXPECT_EQ(TFreemailList::Load(dir.Path() / "none.txt").Size(), 0U);
    EXPECT_FALSE(TFreemailList::Load(dir.Path()).Contains(u"a@gmail.com")) << "a folder";
    const auto file = dir.Path() / "list.txt";
    std::ofstream(file) << "gmail.com\n";
    EXPECT_TRUE(TFreemailList::Load(file).Contains(u"a@gmail.com"));
}

TEST(AddressLabels, TheShippedListHoldsTheCommonProviders) {
    const TFreemailList list =
        TFreemailList::Load(std::filesystem::path(MERCARO_DATA_DIR) / kFreemailFileName);
    for (const char16_t* address :
         {u"a@gmail.com",   u"a@googlemail.com", u"a@yahoo.com",   u"a@yahoo.co.uk",
          u"a@hotmail.com", u"a@outlook.com",    u"a@live.com",    u"a@msn.com",
          u"a@aol.com",     u"a@icloud.com",     u"a@me.com",      u"a@mac.com",
          u"a@gmx.de",      u"a@gmx.net",        u"a@gmx.com",     u"a@web.de",
          u"a@yandex.ru",   u"a@yandex.com",     u"a@mail.ru",     u"a@protonmail.com",
          u"a@proton.me",   u"a@qq.com",         u"a@163.com",     u"a@126.com",
          u"a@sina.com",    u"a@sohu.com",       u"a@yeah.net",    u"a@foxmail.com",
          u"a@aliyun.com",  u"a@naver.com",      u"a@daum.net",    u"a@rediffmail.com",
          u"a@libero.it",   u"a@orange.fr",      u"a@free.fr",     u"a@laposte.net",
          u"a@t-online.de", u"a@zoho.com",       u"a@tutanota.com"}) {
        EXPECT_TRUE(list.Contains(address)) << TextToUtf8(address);
    }
    EXPECT_FALSE(list.Contains(u"a@gmail.com.evil.example"));
    EXPECT_FALSE(list.Contains(u"a@acme.example"));
}

TEST(AddressLabels, LabelAddressGathersTheThree) {
    const TFreemailList list = TFreemailList::Parse("gmail.com\n");
    EXPECT_EQ(LabelAddress(u"info@acme.example", u"www.acme.example", list),
              (RAddressLabels{.Role = true, .Freemail = false, .SameDomain = true}));
    EXPECT_EQ(LabelAddress(u"john@gmail.com", u"www.acme.example", list),
              (RAddressLabels{.Role = false, .Freemail = true, .SameDomain = false}));
}

}  // namespace
}  // namespace mercaro
