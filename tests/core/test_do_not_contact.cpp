// The do-not-contact list: which entries match which addresses, what a line that is no entry
// does, and adding entries to a file a person also edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ut_DoNotContact.h"
#include "core/ut_Text.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using testing::ReadFileBytes;
using testing::TScratchDir;

constexpr char kList[] =
    "\xEF\xBB\xBF# sales said no\r\n"
    "Info@Acme.example\n"
    "\n"
    "  beta.example  \n"
    "*.gamma.example\n"
    "not an entry\n"
    "@nodomain.example\n"
    "a@b@c.example\n"
    "*.\n"
    "localhost\n";

TEST(DoNotContactList, MatchesAddressesDomainsAndSubdomains) {
    size_t skipped = 0;
    const TDoNotContactList list = TDoNotContactList::Parse(kList, &skipped);
    EXPECT_EQ(skipped, 5U) << "the lines that are no address and no domain";
    struct TCase {
        const char16_t* Address;
        bool Dropped;
    };
    const TCase cases[] = {
        {u"info@acme.example", true},  // the address, any letter case
        {u"INFO@ACME.EXAMPLE", true},
        {u"sales@acme.example", false},        // only that address of the domain
        {u"anyone@beta.example", true},        // a domain: every address at it
        {u"anyone@shop.beta.example", false},  // but not at its subdomains
        {u"x@gamma.example", true},            // "*.": the domain itself
        {u"x@eu.shop.gamma.example", true},    // and every subdomain
        {u"x@notgamma.example", false},        // no label boundary: another domain
        {u"x@gamma.example.org", false},
        {u"root@localhost", false},  // "localhost" was skipped: no dot
        {u"no-at-sign", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(list.Matches(c.Address), c.Dropped) << TextToUtf8(c.Address);
    }
    EXPECT_TRUE(TDoNotContactList::Parse("").Empty());
    EXPECT_FALSE(TDoNotContactList::Parse("").Matches(u"info@acme.example"));
}

TEST(DoNotContactList, LoadsAFileAndAppendsToItWithoutJoiningItsLastLine) {
    const TScratchDir dir;
    const std::filesystem::path file = dir.File("data/DoNotContact.txt");
    // A missing file is an empty list; a folder in its place cannot be read.
    const std::optional<TDoNotContactList> none = TDoNotContactList::Load(file);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->Empty());
    std::string error;
    EXPECT_FALSE(TDoNotContactList::Load(dir.Path(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

    ASSERT_TRUE(AppendToDoNotContactList(file, {u"a@one.example"}));
    dir.Write("data/DoNotContact.txt", ReadFileBytes(file) + "two.example");  // no line end
    ASSERT_TRUE(AppendToDoNotContactList(file, {u" b@three.example ", u"*.four.example"}));
    EXPECT_EQ(ReadFileBytes(file), "a@one.example\ntwo.example\nb@three.example\n*.four.example\n");
    const std::optional<TDoNotContactList> list = TDoNotContactList::Load(file);
    ASSERT_TRUE(list);
    for (const char16_t* address :
         {u"a@one.example", u"x@two.example", u"b@three.example", u"y@w.four.example"}) {
        EXPECT_TRUE(list->Matches(address));
    }
    EXPECT_FALSE(AppendToDoNotContactList(dir.Path(), {u"x@y.example"}, &error));
}

}  // namespace
}  // namespace mercaro
