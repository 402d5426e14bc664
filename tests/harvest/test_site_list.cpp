// The harvest's input in every form users hand it: lists, the command line's search tables
// and the desktop's exports in both encodings, with one site written several ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"

namespace mercaro {
namespace {

std::string Utf16Be(std::u16string_view Text) {
    std::string bytes = "\xFE\xFF";
    for (const char16_t c : Text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

struct TExpectedSite {
    const char* Company;
    const char* Website;
};

TEST(SiteList, EveryInputForm) {
    const std::u16string searchTable =
        u"公司名称\t网址\t描述\r\nAcme Lamps\thttp://www.a.test/\tLamps, lights\r\n"
        u"Beta Ltd\twww.b.test\t\r\n";
    const std::vector<TExpectedSite> kAcmeAndBeta = {{"Acme Lamps", "http://www.a.test/"},
                                                     {"Beta Ltd", "www.b.test"}};
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Header;
        std::vector<TExpectedSite> Sites;
    };
    const std::vector<TCase> cases = {
        {"search output (UTF-8, LF)",
         "公司名称\t网址\t描述\nAcme Lamps\thttp://www.a.test/\tLamps, lights\nBeta "
         "Ltd\twww.b.test\t\n",
         true, kAcmeAndBeta},
        {"desktop export (UTF-16LE with BOM, CR LF)", EncodeUtf16LeWithBom(searchTable), true,
         kAcmeAndBeta},
        {"the same in UTF-16BE", Utf16Be(searchTable), true, kAcmeAndBeta},
        {"addresses only, with its header and a UTF-8 BOM",
         "\xEF\xBB\xBF网址\r\nhttp://www.a.test/\r\n\r\nwww.b.test\r\n",
         true,
         {{"", "http://www.a.test/"}, {"", "www.b.test"}}},
        {"e-mail grid export: the address column is the second",
         "标题\t网址\tEmail\nAcme\twww.a.test\tinfo@a.test\n",
         true,
         {{"Acme", "www.a.test"}}},
        {"English captions in another order",
         "URL\tCompany\nhttp://www.a.test/\tAcme\n",
         true,
         {{"Acme", "http://www.a.test/"}}},
        {"plain list, CR LF, blanks around",
         "  www.a.test \r\n\r\nhttp://www.b.test/\r\n",
         false,
         {{"", "www.a.test"}, {"", "http://www.b.test/"}}},
        {"company TAB address, a third column is not glued on",
         "Acme\twww.a.test\n Beta \twww.b.test\tnotes here\n",
         false,
         {{"Acme", "www.a.test"}, {"Beta", "www.b.test"}}},
        {"a header alone", "公司名称\t网址\t描述\n", true, {}},
        {"a company without a site stays a row, twice",
         "Nobody\t\nNobody\t\n\t\n",
         false,
         {{"Nobody", ""}, {"Nobody", ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const RSiteList list = ReadSiteList(c.Bytes);
        EXPECT_EQ(list.HeaderFound, c.Header);
        EXPECT_EQ(list.Merged, 0U);
        ASSERT_EQ(list.Sites.size(), c.Sites.size());
        for (size_t i = 0; i < c.Sites.size(); ++i) {
            EXPECT_EQ(TextToUtf8(list.Sites[i].Company), c.Sites[i].Company);
            EXPECT_EQ(TextToUtf8(list.Sites[i].Website), c.Sites[i].Website);
        }
    }
}

TEST(SiteList, SpellingsOfOneSiteAreMergedOthersKept) {
    const RSiteList list = ReadSiteList(
        "www.a.test\nhttp://www.a.test/\nWWW.A.TEST\nwww.a.test/\nhttp://www.a.test:80\n"
        "Acme\tHTTP://www.A.test:80/\n"
        "https://www.a.test/\nwww.a.test/shop\nwww.a.test:8080\na.test\n");
    EXPECT_EQ(list.Merged, 5U);
    ASSERT_EQ(list.Sites.size(), 5U);
    // The first spelling stays, with the company a later line named.
    EXPECT_EQ(TextToUtf8(list.Sites[0].Website), "www.a.test");
    EXPECT_EQ(TextToUtf8(list.Sites[0].Company), "Acme");
    EXPECT_EQ(list.Sites[0].Line, 1);
    EXPECT_EQ(TextToUtf8(list.Sites[1].Website), "https://www.a.test/");
    EXPECT_EQ(list.Sites[1].Line, 7);
}

TEST(SiteList, SiteKeys) {
    const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
        {u"www.a.test", u"http://www.a.test"},
        {u"HTTP://WWW.A.TEST:80/", u"http://www.a.test"},
        {u"https://www.a.test:443/", u"https://www.a.test"},
        {u"https://www.a.test:80/", u"https://www.a.test:80"},
        {u"http://www.a.test:/Shop/", u"http://www.a.test/Shop"},
        {u"http://www.a.test/?q=1/", u"http://www.a.test/?q=1/"},
        {u"http://[::1]:80/", u"http://[::1]"},
        {u"http://[::1]/", u"http://[::1]"},
        {u" 127.0.0.1:8080 ", u"http://127.0.0.1:8080"},
    };
    for (const auto& [address, key] : cases) {
        EXPECT_EQ(SiteKey(address), key) << TextToUtf8(address);
    }
}

// Text in any of the encodings read is a list; a workbook or other binary file is not, and is
// told apart before a line of it becomes a made-up host name.
TEST(SiteList, BinaryInputIsToldApartFromText) {
    const struct {
        std::string Bytes;
        bool Binary;
    } kCases[] = {
        {"www.a.test\n", false},
        {"", false},
        {Utf16Be(u"www.a.test\n"), false},
        {std::string("\xFF\xFEw\0w\0w\0", 8), false},
        {std::string("PK\x03\x04\x14\0", 6), true},
        {std::string("PK\x03\x04www.a.test\n"), true},
        {std::string("www.a.test\n\0\x01", 13), true},
        {std::string(5000, 'a') + std::string(1, '\0'), false},  // past what is looked at
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(!BinarySiteListKind(c.Bytes).empty(), c.Binary) << c.Bytes.size();
    }
}

}  // namespace
}  // namespace mercaro
