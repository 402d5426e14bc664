#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_HtmlCodePage.h"
#include "core/ut_Text.h"

namespace mercaro {
namespace {

// Bytes from a literal that may hold NULs.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

// ---------------------------------------------------------------- lookup by charset name

struct LookupCase {
    std::u16string CharSet;
    int32_t CodePage;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << '"' << TextToUtf8(c.CharSet) << '"';
}

class CodePageLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CodePageLookup, FindsTheLastMatchingRow) {
    TsHtmlCodePage::InitHtmlCodePageList();
    EXPECT_EQ(TsHtmlCodePage::GetCodePageByCharSet(GetParam().CharSet), GetParam().CodePage);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CodePageLookup,
    ::testing::Values(LookupCase{u"gb2312", 936}, LookupCase{u"GB2312", 936},
                      LookupCase{u"Gb2312", 936}, LookupCase{u"gB2312", 936},
                      // nothing is trimmed or unquoted
                      LookupCase{u" gb2312", 65001}, LookupCase{u"gb2312 ", 65001},
                      LookupCase{u"\"gb2312\"", 65001},
                      // a common name that the table does not hold is not mapped to its relative
                      LookupCase{u"gbk", 65001},
                      // the repeated names resolve to the later row
                      LookupCase{u"iso-2022-jp", 50222}, LookupCase{u"ISO-2022-JP", 50222},
                      LookupCase{u"Iso-2022-Jp", 50222}, LookupCase{u"euc-jp", 51932},
                      LookupCase{u"EUC-JP", 51932}, LookupCase{u"csiso2022jp", 50221},
                      LookupCase{u"utf-8", 65001}, LookupCase{u"", 65001},
                      LookupCase{u"UTF-16", 1200}, LookupCase{u"unicodefffe", 1201},
                      LookupCase{u"UTF-32be", 65006}, LookupCase{u"utf-32", 65005},
                      LookupCase{u"big5", 950}, LookupCase{u"SHIFT_JIS", 932},
                      LookupCase{u"gb18030", 54936}, LookupCase{u"IBM037", 37},
                      LookupCase{u"x-iscii-pa", 57011},
                      // whole-name equality, not a prefix
                      LookupCase{u"iso-8859-1", 28591}, LookupCase{u"iso-8859-8", 28598},
                      LookupCase{u"iso-8859-8-i", 38598}, LookupCase{u"iso-8859", 65001},
                      LookupCase{u"utf", 65001},
                      // only a-z fold: a dotted capital I or a full-width letter is another name
                      LookupCase{u"\u0130so-8859-1", 65001}, LookupCase{u"\uFF47b2312", 65001}));

// ---------------------------------------------------------------- the table itself

TEST(CodePageTable, CodePagesStrictlyAscend) {
    const auto& rows = TsHtmlCodePage::Rows();
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].CodePage, rows[i].CodePage) << "position " << i + 1;
    }
    EXPECT_EQ(rows.front().CodePage, 37);
    EXPECT_EQ(rows.back().CodePage, 65006);
}

struct PositionCase {
    size_t Position;
    int32_t CodePage;
    std::u16string CharSet;
    std::u16string ShowName;  // empty: not checked
};

TEST(CodePageTable, NamedPositionsHoldTheirRows) {
    const std::vector<PositionCase> cases = {
        {1, 37, u"IBM037", u"IBM EBCDIC（美国 - 加拿大）"},
        {12, 858, u"IBM00858", u""},
        {19, 866, u"cp866", u""},
        {25, 936, u"gb2312", u"简体中文 (GB2312)"},
        {26, 949, u"ks_c_5601-1987", u"朝鲜语"},
        {27, 950, u"big5", u"繁体中文 (Big5)"},
        {29, 1047, u"IBM01047", u"IBM 拉丁语 1"},
        {38, 1148, u"IBM01148", u"IBM EBCDIC（国际 - 欧洲"},
        {40, 1200, u"utf-16", u""},
        {41, 1201, u"UnicodeFFFE", u""},
        {44, 1252, u"windows-1252", u"西欧字符 (Windows)"},
        {68, 20000, u"x-Chinese-CNS", u""},
        {78, 20127, u"us-ascii", u""},
        {98, 20924, u"IBM00924", u"IBM 拉丁语 1"},
        {99, 20932, u"EUC-JP", u""},
        {117, 50220, u"iso-2022-jp", u""},
        {118, 50221, u"csISO2022JP", u""},
        {119, 50222, u"iso-2022-jp", u"日语（JIS- 允许 1 字节假名 - SO/SI）"},
        {122, 51932, u"euc-jp", u""},
        {126, 54936, u"GB18030", u"简体中文 (GB18030)"},
        {127, 57002, u"x-iscii-de", u""},
        {136, 57011, u"x-iscii-pa", u""},
        {138, 65001, u"utf-8", u"Unicode (UTF-8)"},
        {140, 65006, u"utf-32BE", u"Unicode (UTF-32 Big-Endian)"},
    };
    const auto& rows = TsHtmlCodePage::Rows();
    for (const auto& c : cases) {
        const RHtmlCodePage& row = rows.at(c.Position - 1);
        EXPECT_EQ(row.CodePage, c.CodePage) << "position " << c.Position;
        EXPECT_EQ(row.CharSet, c.CharSet) << "position " << c.Position;
        if (!c.ShowName.empty()) {
            EXPECT_EQ(row.ShowName, c.ShowName) << "position " << c.Position;
        }
    }
}

// Every name finds its own row except the two that a later row shadows; a mistyped name
// that collides with another row shows up here.
TEST(CodePageTable, OnlyTheKnownRepeatsAreShadowed) {
    const auto& rows = TsHtmlCodePage::Rows();
    std::vector<size_t> shadowed;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (TsHtmlCodePage::GetCodePageByCharSet(rows[i].CharSet) != rows[i].CodePage) {
            shadowed.push_back(i + 1);
        }
    }
    EXPECT_EQ(shadowed, (std::vector<size_t>{99, 117}));
}

TEST(CodePageTable, EveryRowIsFilledWithAsciiNames) {
    for (const auto& row : TsHtmlCodePage::Rows()) {
        EXPECT_FALSE(row.CharSet.empty());
        EXPECT_FALSE(row.ShowName.empty()) << row.CodePage;
        EXPECT_TRUE(std::ranges::all_of(row.CharSet, [](char16_t c) {
            return c > u' ' && c < 0x7F;
        })) << row.CodePage;
    }
}

// ---------------------------------------------------------------- decoding

struct DecodeCase {
    int32_t CodePage;
    std::string Bytes;
    std::u16string Text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << "code page " << c.CodePage;
}

class CodePageDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CodePageDecode, DecodesToText) {
    EXPECT_EQ(DecodeCodePage(GetParam().CodePage, GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    ValidText, CodePageDecode,
    ::testing::Values(
        DecodeCase{936, "\xD6\xD0\xCE\xC4", u"中文"},
        // the GBK extension and the euro of the Windows page, not plain EUC-CN
        DecodeCase{936, "\x81\x40\x80", u"丂€"},
        DecodeCase{54936, Bytes("\xD6\xD0\x94\x39\xFC\x36\x81\x30\x81\x30"), u"中\U0001F600\u0080"},
        DecodeCase{950, "\xA4\xA4\xA4\xE5", u"中文"},
        DecodeCase{932, "\x93\xFA\x96\x7B\x8C\xEA\xB1\x87\x40", u"日本語ｱ①"},
        DecodeCase{949, "\xC7\xD1\xB1\xB9\xBE\xEE", u"한국어"},
        DecodeCase{51932, "\xC6\xFC\xCB\xDC", u"日本"},
        DecodeCase{50222, "\x1B$B\x46\x7C\x4B\x5C\x1B(Bx", u"日本x"},
        // one-byte katakana as an escape and as SO ... SI; SI returns to the set before SO
        DecodeCase{50221, "a\x1B(I\x31\x32\x1B(Bb", u"aｱｲb"},
        DecodeCase{50222,
                   "a\x0E\x31\x32\x0F"
                   "b",
                   u"aｱｲb"},
        DecodeCase{50222, "\x1B$B\x46\x7C\x0E\x31\x0F\x4B\x5C\x1B(B", u"日ｱ本"},
        DecodeCase{50225, "\x1B$)C\x0E\x47\x51\x31\x39\x0F!", u"한국!"},
        DecodeCase{50227, "\x1B$)A\x0E\x56\x50\x4E\x44\x0F!", u"中文!"},
        DecodeCase{1252, "\x80\x93q\x94", u"€“q”"}, DecodeCase{28591, "\x80\xE9", u"\u0080é"},
        DecodeCase{1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        DecodeCase{20866, "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
        DecodeCase{37, "\xC8\x85\x93\x93\x96\x40\xF1", u"Hello 1"},
        DecodeCase{1200, Bytes("A\x00\x2D\x4E\x3D\xD8\x00\xDE"), u"A中\U0001F600"},
        DecodeCase{1201,
                   Bytes("\x00"
                         "A\x4E\x2D\xD8\x3D\xDE\x00"),
                   u"A中\U0001F600"},
        DecodeCase{65005, Bytes("A\x00\x00\x00\x00\xF6\x01\x00"), u"A\U0001F600"},
        DecodeCase{65006,
                   Bytes("\x00\x00\x00"
                         "A\x00\x01\xF6\x00"),
                   u"A\U0001F600"},
        DecodeCase{65000, "a+ZeVnLA-b", u"a日本b"}, DecodeCase{65001, "a\xE4\xB8\xAD", u"a中"},
        // a byte-order mark is text until SkipByteOrderMark removes it
        DecodeCase{1200,
                   Bytes("\xFF\xFE"
                         "A\x00"),
                   u"\uFEFFA"},
        DecodeCase{65001,
                   "\xEF\xBB\xBF"
                   "a",
                   u"\uFEFFa"},
        DecodeCase{20127, "Mercaro", u"Mercaro"}, DecodeCase{1252, "", u""}));

INSTANTIATE_TEST_SUITE_P(
    InvalidInMiddle, CodePageDecode,
    ::testing::Values(DecodeCase{936,
                                 "a\xD6\xD0\xFF"
                                 "b\xCE\xC4",
                                 u"a中\uFFFDb文"},
                      DecodeCase{932, "\x93\xFA\xA0x", u"日\uFFFDx"},
                      DecodeCase{950, "\xA4\xA4\xFF\xA4\xE5", u"中\uFFFD文"},
                      DecodeCase{54936,
                                 "a\x80"
                                 "b",
                                 u"a\uFFFDb"},
                      DecodeCase{20127,
                                 "a\x80"
                                 "b",
                                 u"a\uFFFDb"},
                      // an unpaired surrogate or a value past U+10FFFF costs one whole unit
                      DecodeCase{1200,
                                 Bytes("a\x00\x00\xD8"
                                       "b\x00"),
                                 u"a\uFFFDb"},
                      DecodeCase{65005,
                                 Bytes("\x00\x00\x11\x00"
                                       "b\x00\x00\x00"),
                                 u"\uFFFDb"},
                      DecodeCase{65001,
                                 "a\xFF"
                                 "b",
                                 u"a\uFFFDb"}));

INSTANTIATE_TEST_SUITE_P(TruncatedAtEnd, CodePageDecode,
                         ::testing::Values(DecodeCase{936, "\xD6\xD0\xCE", u"中\uFFFD"},
                                           DecodeCase{932, "x\x93", u"x\uFFFD"},
                                           DecodeCase{54936, "a\x81\x30\x81", u"a\uFFFD"},
                                           DecodeCase{50222, "\x1B$B\x46\x7C\x4B", u"日\uFFFD"},
                                           DecodeCase{1200,
                                                      Bytes("A\x00"
                                                            "B"),
                                                      u"A\uFFFD"},
                                           DecodeCase{65006,
                                                      Bytes("\x00\x00\x00"
                                                            "A\x00\x00"),
                                                      u"A\uFFFD"},
                                           DecodeCase{65001, "a\xE4\xB8", u"a\uFFFD"}));

// The ISCII pages have no converter here: their bytes are read as UTF-8.
INSTANTIATE_TEST_SUITE_P(Fallback, CodePageDecode,
                         ::testing::Values(DecodeCase{57002, "abc\xE4\xB8\xAD", u"abc中"},
                                           DecodeCase{57011,
                                                      "a\xA4"
                                                      "b",
                                                      u"a\uFFFDb"},
                                           DecodeCase{12345, "\xC3\xA9", u"é"}));

TEST(CodePageDecoder, FallsBackExactlyForTheUnsupportedPages) {
    const std::set<int32_t> expected = {720,   10001, 10002, 10003, 10004, 10005, 10006, 10008,
                                        10010, 10021, 10081, 10082, 20000, 20001, 20003, 20004,
                                        20005, 20105, 20833, 20924, 29001, 52936, 57002, 57003,
                                        57004, 57005, 57006, 57007, 57008, 57009, 57010, 57011};
    std::set<int32_t> fallingBack;
    for (const auto& row : TsHtmlCodePage::Rows()) {
        if (!HasCodePageDecoder(row.CodePage)) {
            fallingBack.insert(row.CodePage);
        }
    }
    EXPECT_EQ(fallingBack, expected);

    // A page that falls back reads exactly as UTF-8 would.
    const std::string sample = "x\xE4\xB8\xAD\xFFy";
    for (const int32_t codePage : expected) {
        EXPECT_EQ(DecodeCodePage(codePage, sample), Utf8ToText(sample)) << codePage;
    }
    EXPECT_FALSE(HasCodePageDecoder(12345));
}

// ---------------------------------------------------------------- byte-order marks

struct MarkCase {
    int32_t CodePage;
    std::string Bytes;
    std::string Rest;
};

class CodePageByteOrderMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(CodePageByteOrderMark, SkipsOnlyTheOwnLeadingMark) {
    const std::string& bytes = GetParam().Bytes;
    const std::string_view rest = SkipByteOrderMark(GetParam().CodePage, bytes);
    EXPECT_EQ(rest, GetParam().Rest);
    // a view into the caller's buffer, ending where it ends
    EXPECT_EQ(rest.data() + rest.size(), bytes.data() + bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Marks, CodePageByteOrderMark,
    ::testing::Values(MarkCase{65001,
                               "\xEF\xBB\xBF"
                               "a",
                               "a"},
                      MarkCase{1200,
                               Bytes("\xFF\xFE"
                                     "A\x00"),
                               Bytes("A\x00")},
                      MarkCase{1201,
                               Bytes("\xFE\xFF\x00"
                                     "A"),
                               Bytes("\x00"
                                     "A")},
                      MarkCase{65005,
                               Bytes("\xFF\xFE\x00\x00"
                                     "A\x00\x00\x00"),
                               Bytes("A\x00\x00\x00")},
                      MarkCase{65006,
                               Bytes("\x00\x00\xFE\xFF\x00\x00\x00"
                                     "A"),
                               Bytes("\x00\x00\x00"
                                     "A")},
                      MarkCase{54936, "\x84\x31\x95\x33\xD6\xD0", "\xD6\xD0"},
                      // only one mark, only at the start, only the code page's own
                      MarkCase{65001, "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
                      MarkCase{65001, "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
                      MarkCase{65001, "\xEF\xBB", "\xEF\xBB"},
                      MarkCase{65001,
                               Bytes("\xFF\xFE"
                                     "A\x00"),
                               Bytes("\xFF\xFE"
                                     "A\x00")},
                      MarkCase{1201,
                               Bytes("\xFF\xFE"
                                     "A\x00"),
                               Bytes("\xFF\xFE"
                                     "A\x00")},
                      MarkCase{936,
                               "\xEF\xBB\xBF"
                               "a",
                               "\xEF\xBB\xBF"
                               "a"},
                      MarkCase{57002,
                               "\xEF\xBB\xBF"
                               "a",
                               "\xEF\xBB\xBF"
                               "a"},
                      MarkCase{1200, "", ""}));

TEST(CodePageByteOrderMark, SkippedMarkLeavesOnlyTheText) {
    const std::vector<std::pair<int32_t, std::string>> marked = {
        {65001, "\xEF\xBB\xBF\xE4\xB8\xAD"},
        {1200, Bytes("\xFF\xFE\x2D\x4E")},
        {1201, Bytes("\xFE\xFF\x4E\x2D")},
        {65005, Bytes("\xFF\xFE\x00\x00\x2D\x4E\x00\x00")},
        {65006, Bytes("\x00\x00\xFE\xFF\x00\x00\x4E\x2D")},
        {54936, "\x84\x31\x95\x33\xD6\xD0"},
    };
    for (const auto& [codePage, bytes] : marked) {
        EXPECT_EQ(DecodeCodePage(codePage, SkipByteOrderMark(codePage, bytes)), u"中") << codePage;
    }
}

// ---------------------------------------------------------------- threads

TEST(CodePageDecoder, ParallelDecodesAgree) {
    const std::vector<std::pair<int32_t, std::string>> samples = {
        {936, "\xD6\xD0\xCE\xC4 abc \xFF tail \xD6"},
        {50222, "\x1B$B\x46\x7C\x4B\x5C\x1B(B a\x0E\x31\x32\x0F b \x1B$B\x46"},
        {50225, "\x1B$)C\x0E\x47\x51\x31\x39\x0F!"},
        {65000, "a+ZeVnLA-b+ZeV"},
        {54936, "\x84\x31\x95\x33\x94\x39\xFC\x36\x80"},
        {1201, Bytes("\xFE\xFF\x00"
                     "A\xD8\x3D")},
        {57004, "x\xE4\xB8\xAD\xFF"},
        {65001, "\xEF\xBB\xBF\xE4\xB8\xAD\xE4"},
    };
    std::vector<std::u16string> expected;
    for (const auto& [codePage, bytes] : samples) {
        expected.push_back(DecodeCodePage(codePage, bytes));
    }

    constexpr size_t kThreads = 8;
    constexpr size_t kRounds = 300;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<int> lookups(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                TsHtmlCodePage::InitHtmlCodePageList();
                for (size_t round = 0; round < kRounds; ++round) {
                    // each thread starts at another sample so that different pages overlap
                    const size_t i = (round + t) % samples.size();
                    if (DecodeCodePage(samples[i].first, samples[i].second) != expected[i]) {
                        ++mismatches[t];
                    }
                    lookups[t] += TsHtmlCodePage::GetCodePageByCharSet(u"ISO-2022-JP") == 50222;
                }
            });
        }
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
    EXPECT_EQ(lookups, std::vector<int>(kThreads, kRounds));
}

}  // namespace
}  // namespace mercaro
