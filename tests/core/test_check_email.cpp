#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ut_CheckEmail.h"
#include "core/ut_RegExpr.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

struct EmailCase {
    std::u16string Candidate;
    std::u16string Expected;  // empty: dropped
};

void ExpectCases(const std::vector<EmailCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.Candidate));
        EXPECT_EQ(CheckEmail(c.Candidate), c.Expected);
    }
}

TEST(CheckEmail, KeepsSoundAddressesWhole) {
    ExpectCases({
        {u"info@acme.com", u"info@acme.com"},
        {u"x@acme.info", u"x@acme.info"},  // not cut back to a shorter known ending
        {u"sales@acme.com.cn", u"sales@acme.com.cn"},
        {u"a.b-c_d@mail-1.acme.co.uk", u"a.b-c_d@mail-1.acme.co.uk"},
        {u"Info@Acme.COM", u"Info@Acme.COM"},  // returned as found, ending case-blind
        {u"x@acme.INFO", u"x@acme.INFO"},
        {u"x@acme.museum", u"x@acme.museum"},          // public suffix list
        {u"x@acme.xn--fiqs8s", u"x@acme.xn--fiqs8s"},  // an IDN ending in ACE form
        {u"x@acme.an", u"x@acme.an"},                  // retired code from the country list
        {u"x@acme.yu", u"x@acme.yu"},
        {u"x@acme.中国", u"x@acme.中国"},
        {u"x@acme.公司", u"x@acme.公司"},
        {u"x@acme.网络", u"x@acme.网络"},
        {u"  x@acme.com\r\n", u"x@acme.com"},  // surrounding blanks are not part of it
    });
}

TEST(CheckEmail, FileEndingDropsOnlyWhenItIsTheRealEnding) {
    ExpectCases({
        // "." before an ending is a dot, not any character.
        {u"info@tiffany.com", u"info@tiffany.com"},
        {u"x@pdfs.org", u"x@pdfs.org"},
        {u"x@acmejpg.net", u"x@acmejpg.net"},
        {u"x@acme.tif.com", u"x@acme.tif.com"},
        {u"png.gif@acme.com", u"png.gif@acme.com"},
        {u"logo@2x.png", u""},
        {u"icon@2x.PNG", u""},
        {u"a@b.jpeg", u""},
        {u"x@acme.Jpg", u""},
        {u"x@acme.gif", u""},
        {u"banner@3x.tif", u""},
        {u"x@acme.bmp", u""},
        {u"doc@acme.pdf", u""},
    });
}

TEST(CheckEmail, DropsWhatIsNotOneAddressWithARealEnding) {
    ExpectCases({
        {u"", u""},
        {u"user@localhost", u""},
        {u"x@acme", u""},
        {u"x@acme.", u""},
        {u"x@.com", u""},
        {u"x@acme..com", u""},
        {u"x@.acme.com", u""},
        {u"@acme.com", u""},
        {u"acme.com", u""},
        {u"a@b@c.com", u""},
        {u"x y@acme.com", u""},
        {u"x@ac me.com", u""},
        {u"x@acme.com.Thanks", u""},  // whole or nothing: not cut back to x@acme.com
        {u"x@acme.xyz1", u""},
        {u"x@acme.tiff", u""},
        {u"x@acme.jsp", u""},
        {u"x@acme.co_m", u""},
        {u"x@127.0.0.1", u""},
        {u"x@acme.中国/", u""},
        {u"x@acme.中文", u""},
        {u"mailto:x@acme.com", u""},
    });
}

// The crawler hands over what its address pattern finds on a page; a sound address of the
// page must survive both steps.
TEST(CheckEmail, AcceptsTheCrawlersMatchesOfSoundAddresses) {
    const TRegExpr address(uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d]+)+)");
    const std::u16string page =
        u"<p>Mail: sales@tiffany.com, x@acme.info or <img src=\"logo@2x.png\"> "
        u"or Export.Dept@Acme-Group.CO.UK.</p>";
    std::vector<std::u16string> kept;
    address.ForEachMatch(page, [&](const TRegExprMatch& m) {
        if (auto mail = CheckEmail(std::u16string_view(page).substr(m.Pos, m.Length));
            !mail.empty()) {
            kept.push_back(std::move(mail));
        }
        return true;
    });
    EXPECT_EQ(kept, (std::vector<std::u16string>{u"sales@tiffany.com", u"x@acme.info",
                                                 u"Export.Dept@Acme-Group.CO.UK"}));
}

}  // namespace
}  // namespace mercaro
