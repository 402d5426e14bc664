// The files for a CRM, read back as their readers read them: the CSVs by Python's csv module,
// the vCards by a small reader of RFC 6350 written here (unfolding, content lines, escapes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "results/ut_CrmExport.h"
#include "tests/support/export_readers.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

using ::testing::ElementsAre;

// One content line of a card: its name, its parameters as written, its value unescaped.
struct RVCardLine {
    // The part before the first semicolon or, without parameters, everything before the colon.
    std::string Name;
    // Kept raw, quotes included, for example TYPE="work,voice";VALUE=uri, so tests can compare it
    // exactly.
    std::string Params;
    std::string Value;
};
using TVCard = std::vector<RVCardLine>;

// Undoes the escapes in one pass from left to right: \n or \N becomes a line break, and any other
// escaped character stands for itself. A lone backslash at the very end is copied as it is.
std::string UnescapeText(std::string_view Text) {
    std::string text;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\\' && i + 1 < Text.size()) {
            // Stepping over the backslash consumes the pair as a unit. An escaped backslash
            // followed by the letter n therefore gives a backslash and an n, not a line break.
            ++i;
            text += Text[i] == 'n' || Text[i] == 'N' ? '\n' : Text[i];
        } else {
            text += Text[i];
        }
    }
    return text;
}

// The cards of a file. Every physical line must end with CR LF, hold at most 75 octets and
// start a continuation with a space at a character's start (failed expectations otherwise).
std::vector<TVCard> ReadVCards(const std::string& Bytes) {
    // Unfolding comes first and parsing second, because a fold may fall anywhere in a line, even
    // inside a name or an escape.
    std::vector<std::string> logical;
    size_t start = 0;
    while (start < Bytes.size()) {
        const size_t end = Bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        // The expectation above only records the failure, so the loop has to be left here. Going
        // on would wrap end + 2 round to 1 and read the same bytes again without end.
        if (end == std::string::npos) {
            break;
        }
        const std::string line = Bytes.substr(start, end - start);
        // Counts bytes, not characters, and leaves out the CR LF. A Chinese character takes three
        // of the 75.
        EXPECT_LE(line.size(), 75U) << line;
        if (!line.empty() && line.front() == ' ') {
            EXPECT_FALSE(logical.empty());
            // In UTF-8 a byte of the form 10xxxxxx continues a character, so finding one right
            // after the fold's space means the character was cut in two.
            EXPECT_TRUE(line.size() < 2 || (static_cast<unsigned char>(line[1]) & 0xC0) != 0x80)
                << "a character split by the fold";
            if (!logical.empty()) {
                // Drops only the single space that marks the fold; further blanks belong to the
                // value.
                logical.back() += line.substr(1);
            }
        } else {
            logical.push_back(line);
        }
        start = end + 2;
    }
    std::vector<TVCard> cards;
    for (const std::string& line : logical) {
        const size_t colon = line.find(':');
        EXPECT_NE(colon, std::string::npos) << line;
        const std::string head = line.substr(0, colon);
        const size_t semicolon = head.find(';');
        // Splitting happens on the escaped text and only the value is unescaped, so an escaped
        // semicolon in a value cannot be taken for the start of a parameter.
        RVCardLine parsed{
            .Name = head.substr(0, semicolon),
            .Params = semicolon == std::string::npos ? "" : head.substr(semicolon + 1),
            .Value = UnescapeText(line.substr(colon + 1))};
        // BEGIN opens a new card, and neither BEGIN nor END is kept as a line. Anything before the
        // first BEGIN is dropped.
        if (parsed.Name == "BEGIN") {
            cards.emplace_back();
        } else if (parsed.Name != "END" && !cards.empty()) {
            cards.back().push_back(std::move(parsed));
        }
    }
    return cards;
}

// Returns every value under the name in file order, since EMAIL, TEL and URL may repeat. The
// result is empty when the card has no such line.
std::vector<std::string> Values(const TVCard& Card, std::string_view Name) {
    std::vector<std::string> values;
    for (const RVCardLine& line : Card) {
        if (line.Name == Name) {
            values.push_back(line.Value);
        }
    }
    return values;
}

// A company whose name needs escaping and folding, every kind of find, a row without a name
// or a site (no card, no line), one with a site alone, and a title that reads as a formula.
TEmailGrid SampleGrid() {
    TEmailGrid grid;
    // Comma, semicolon and backslash each need escaping in a card, and the run of three-byte
    // characters pushes the line past 75 octets, so folding must respect character bounds.
    grid.AddRow(u"1", u"Acme, Inc; 上海精密阀门制造有限公司国际贸易部 \\ export", u"www.acme.test");
    grid.AddRow(u"2", u"", u"");
    grid.AddRow(u"3", u"", u"https://beta.test/");
    grid.AddRow(u"4", u"=HYPERLINK(\"x\")", u"gamma.test");
    grid.Apply(RowState(1, THarvestRowState::Extracting));
    // Row 1 gets two emails and two phones, which separates the formats: the card lists both
    // phones, while a CSV has a line per email and carries the first phone only.
    for (const RHarvestAddress& find : {
             RHarvestAddress{1, u"info@acme.test", u"", TFindKind::Email},
             RHarvestAddress{1, u"sales@acme.test", u"", TFindKind::Email},
             RHarvestAddress{1, u"+862155550000", u"", TFindKind::Phone},
             RHarvestAddress{1, u"+862155550009", u"", TFindKind::Phone},
             RHarvestAddress{1, u"+862155550001", u"", TFindKind::Fax},
             RHarvestAddress{1, u"+8613812345678", u"", TFindKind::WhatsApp},
             RHarvestAddress{1, u"https://www.linkedin.com/company/acme-precision-valves-shanghai",
                             u"", TFindKind::LinkedIn},
             RHarvestAddress{1, u"https://www.facebook.com/acme", u"", TFindKind::Facebook},
         }) {
        grid.Apply(find);
    }
    grid.Apply(RowState(1, THarvestRowState::Finished));
    return grid;
}

TEST(CrmExport, NamesItsFormats) {
    EXPECT_EQ(ParseCrmFormat("HubSpot"), TCrmFormat::HubSpot);
    EXPECT_EQ(ParseCrmFormat("salesforce"), TCrmFormat::Salesforce);
    EXPECT_EQ(ParseCrmFormat("VCARD"), TCrmFormat::VCard);
    // Names are matched without regard to case, but a file extension is not a name and gives no
    // format.
    EXPECT_EQ(ParseCrmFormat("vcf"), std::nullopt);
}

TEST(CrmExport, WritesAVCardPerCompanyThatReadsBack) {
    const std::string bytes = CrmFileBytes(SampleGrid(), TCrmFormat::VCard);
    const std::vector<TVCard> cards = ReadVCards(bytes);
    // Four rows give three cards, as row 2 has neither name nor site. Fatal, because the cards are
    // indexed below.
    ASSERT_EQ(cards.size(), 3U) << bytes;
    const TVCard& acme = cards[0];
    const std::string name = "Acme, Inc; 上海精密阀门制造有限公司国际贸易部 \\ export";
    EXPECT_THAT(Values(acme, "VERSION"), ElementsAre("4.0"));
    EXPECT_THAT(Values(acme, "FN"), ElementsAre(name));
    EXPECT_THAT(Values(acme, "ORG"), ElementsAre(name));
    EXPECT_THAT(Values(acme, "EMAIL"), ElementsAre("info@acme.test", "sales@acme.test"));
    // Parameters are collected along with the numbers, because voice, fax and mobile lines share
    // the name TEL and differ only there.
    std::vector<std::pair<std::string, std::string>> tels;
    for (const RVCardLine& line : acme) {
        if (line.Name == "TEL") {
            tels.emplace_back(line.Params, line.Value);
        }
    }
    EXPECT_THAT(tels,
                ElementsAre(std::pair<std::string, std::string>{"TYPE=\"work,voice\";VALUE=uri",
                                                                "tel:+862155550000"},
                            std::pair<std::string, std::string>{"TYPE=\"work,voice\";VALUE=uri",
                                                                "tel:+862155550009"},
                            std::pair<std::string, std::string>{"TYPE=\"work,fax\";VALUE=uri",
                                                                "tel:+862155550001"},
                            std::pair<std::string, std::string>{"TYPE=\"cell,text\";VALUE=uri",
                                                                "tel:+8613812345678"}));
    EXPECT_THAT(Values(acme, "URL"),
                ElementsAre("http://www.acme.test", "https://wa.me/8613812345678",
                            "https://www.linkedin.com/company/acme-precision-valves-shanghai",
                            "https://www.facebook.com/acme"));
    // A company known by its site alone is named by it.
    EXPECT_THAT(Values(cards[1], "FN"), ElementsAre("https://beta.test/"));
    EXPECT_TRUE(Values(cards[1], "EMAIL").empty());
    EXPECT_THAT(Values(cards[2], "FN"), ElementsAre("=HYPERLINK(\"x\")")) << "a card is no sheet";
    EXPECT_TRUE(bytes.starts_with("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
}

TEST(CrmExport, FoldsAndEscapesAsTheStandardAsks) {
    const struct {
        std::string Line;
        std::string Folded;
    } cases[] = {
        {"FN:short", "FN:short\r\n"},
        {std::string(75, 'a'), std::string(75, 'a') + "\r\n"},
        {std::string(76, 'a'), std::string(75, 'a') + "\r\n a\r\n"},
        {std::string(150, 'b'),
         std::string(75, 'b') + "\r\n " + std::string(74, 'b') + "\r\n b\r\n"},
        // 74 octets, then a character of three: it moves to the next line whole.
        {std::string(74, 'c') + "宁", std::string(74, 'c') + "\r\n 宁\r\n"},
    };
    // A continuation's leading space counts towards its 75 octets, leaving room for 74 more. So
    // 150 letters fold into 75, 74 and 1, while exactly 75 need no fold at all.
    for (const auto& c : cases) {
        EXPECT_EQ(FoldVCardLine(c.Line), c.Folded) << c.Line.size();
    }
    // CR LF is one line break and becomes a single \n, just as a bare LF does.
    EXPECT_EQ(EscapeVCardText("a,b;c\\d\r\ne\nf"), "a\\,b\\;c\\\\d\\ne\\nf");
}

// Each CSV reads back with the column names the CRM maps, a line per address, the numbers
// as they are (a quote would reach the CRM) and a title that reads as a formula kept as text.
TEST(CrmExport, WritesTheCsvsTheCrmsImportWithTheirColumnNames) {
    const TEmailGrid grid = SampleGrid();
    const testing::TScratchDir dir;
    const std::string name = "Acme, Inc; 上海精密阀门制造有限公司国际贸易部 \\ export";
    using TRecords = std::vector<std::vector<std::string>>;

    const auto hubspot = dir.File("hubspot.csv");
    ExportCrmFile(grid, TCrmFormat::HubSpot, hubspot);
    // The columns that repeat on both of the company's lines. The second phone, +862155550009, has
    // no place here, as there is one phone column.
    const std::vector<std::string> acmeTail = {"+862155550000", "+862155550001",
                                               "https://www.linkedin.com/company/"
                                               "acme-precision-valves-shanghai",
                                               "https://www.facebook.com/acme"};
    const auto acme = [&](const std::string& Email) {
        std::vector<std::string> record = {name, "acme.test", "http://www.acme.test", Email};
        record.insert(record.end(), acmeTail.begin(), acmeTail.end());
        return record;
    };
    // The nameless site keeps its line with an empty company name. The formula-like title gets a
    // leading apostrophe, while numbers starting with a plus sign stay unmarked.
    EXPECT_EQ(
        testing::ReadCsvRecords(hubspot),
        (TRecords{{"Company name", "Company domain name", "Website URL", "Email", "Phone number",
                   "Fax number", "LinkedIn company page", "Facebook company page"},
                  acme("info@acme.test"),
                  acme("sales@acme.test"),
                  {"", "beta.test", "https://beta.test/", "", "", "", "", ""},
                  {"'=HYPERLINK(\"x\")", "gamma.test", "http://gamma.test", "", "", "", "", ""}}));

    const auto salesforce = dir.File("salesforce.csv");
    ExportCrmFile(grid, TCrmFormat::Salesforce, salesforce);
    const TRecords records = testing::ReadCsvRecords(salesforce);
    // The header, two lines for the first company's two emails, and one each for beta.test and
    // gamma.test make five.
    ASSERT_EQ(records.size(), 5U);
    EXPECT_THAT(records[0], ElementsAre("Account Name", "Website", "Account Phone", "Account Fax",
                                        "Email", "Business Phone", "Business Fax"));
    // The second email's line repeats the company's data in full, and the same phone and fax fill
    // both the account and the business columns.
    EXPECT_THAT(records[2],
                ElementsAre(name, "http://www.acme.test", "+862155550000", "+862155550001",
                            "sales@acme.test", "+862155550000", "+862155550001"));
    // Read as raw bytes, because a parsed record no longer shows how the file begins or how its
    // lines end.
    const std::string bytes = testing::ReadFileBytes(salesforce);
    EXPECT_TRUE(bytes.starts_with("Account Name,")) << "no byte-order mark";
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace mercaro
