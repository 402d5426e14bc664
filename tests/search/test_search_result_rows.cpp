// The website search's rows: which hits become rows, how they are cleaned, the filter with
// its change log, and the two exports of the rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "search/ut_SearchResultRows.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

RSearchRecord Hit(std::u16string url, std::u16string companyName = {}, std::u16string title = {},
                  int32_t checkHttp = 0, int32_t resultType = 0) {
    RSearchRecord hit;
    hit.Url = std::move(url);
    hit.CompanyName = std::move(companyName);
    hit.Title = std::move(title);
    hit.CheckHttp = checkHttp;
    hit.ResultType = resultType;
    return hit;
}

std::u16string Repeat(std::u16string_view unit, size_t count) {
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}

struct TStep {
    const char* Name;
    RSearchRecord Hit;
    bool Accepted;
};

void RunSteps(TSearchResultRows& rows, const std::vector<TStep>& steps) {
    for (const auto& step : steps) {
        EXPECT_EQ(rows.AddSearchRecord(step.Hit), step.Accepted) << step.Name;
    }
}

TEST(SearchResultRowsAcceptance, WithTheEngineCheckFlag) {
    TSearchResultRows rows;
    RunSteps(rows,
             {
                 {"host without www", Hit(u"shop.maker.example", u"A", u"", 1), false},
                 {"www without a dot", Hit(u"www", u"B", u"", 1), false},
                 {"www host", Hit(u"http://www.maker.example/a", u"C", u"", 1), true},
                 {"same host again", Hit(u"www.maker.example/b", u"D", u"", 1), false},
                 {"WWW in capitals is a www host", Hit(u"WWW.other.example", u"E", u"", 1), true},
                 {"host differing in case", Hit(u"www.Maker.example", u"F", u"", 1), true},
                 {"same company, other host", Hit(u"www.third.example", u"C", u"", 1), true},
             });
    EXPECT_EQ(rows.RowCount(), 4u);
}

TEST(SearchResultRowsAcceptance, WithoutTheCheckFlag) {
    TSearchResultRows rows;
    RunSteps(
        rows,
        {
            {"first", Hit(u"a.example", u"Alpha"), true},
            {"same host", Hit(u"a.example/x", u"Other"), false},
            {"listed company, new host", Hit(u"b.example", u"Alpha"), false},
            {"listed company, web page results", Hit(u"c.example", u"Alpha", u"", 0, 1), true},
            {"company compared as received, before cleaning", Hit(u"d.example", u"Alpha's"), true},
            {"rows hold the cleaned name, so the same quoted name passes again",
             Hit(u"e.example", u"Alpha's"), true},
            {"no address: not compared by address", Hit(u"", u"Beta"), true},
            {"no address again", Hit(u"", u"Gamma"), true},
            {"no address, listed company", Hit(u"", u"Beta"), false},
        });
}

TEST(SearchResultRowsAcceptance, AnEmptyCompanyNameMatchesNoRow) {
    // Hits without a company name and without a title leave rows whose name is empty; the
    // company test must not let such a row hide every later nameless hit.
    TSearchResultRows rows;
    RunSteps(rows, {
                       {"nameless, untitled", Hit(u"a.example"), true},
                       {"nameless", Hit(u"b.example", u"", u"Bee"), true},
                       {"blank name", Hit(u"c.example", u"  "), true},
                       {"nameless again", Hit(u"d.example"), true},
                   });
    EXPECT_EQ(rows.Row(0).CompanyName, u"");
    EXPECT_EQ(rows.Row(1).CompanyName, u"Bee");
    EXPECT_EQ(rows.RowCount(), 4u);
}

struct TCleanCase {
    const char* Name;
    std::u16string CompanyName;
    std::u16string Title;
    std::u16string Expected;
};

TEST(SearchResultRowsCleaning, CompanyName) {
    const TCleanCase cases[] = {
        {"cut two characters after 公司", u"深圳光明公司深圳分公司", u"", u"深圳光明公司深圳"},
        {"公司 at the start", u"公司ABCDEF", u"", u"公司AB"},
        {"公司 in the last two places", u"光明电器公司", u"", u"光明电器公司"},
        {"one character after 公司", u"光明公司X", u"", u"光明公司X"},
        {"151 Latin letters", Repeat(u"a", 151), u"", Repeat(u"a", 150)},
        {"100 Chinese characters stay", Repeat(u"灯", 100), u"", Repeat(u"灯", 100)},
        {"151 Chinese characters", Repeat(u"灯", 151), u"", Repeat(u"灯", 75)},
        {"blank name takes the title cut to width 150", u" ", Repeat(u"灯", 100),
         Repeat(u"灯", 75)},
        {"quotes turn into U+201C", u"Bob's \"Lamps\"", u"", u"Bob\u201Cs \u201CLamps\u201C"},
        {"title quotes reach the name", u"", u"Bob's", u"Bob\u201Cs"},
    };
    int n = 0;
    for (const auto& c : cases) {
        TSearchResultRows rows;
        ASSERT_TRUE(
            rows.AddSearchRecord(Hit(u"h" + IntToText(++n) + u".example", c.CompanyName, c.Title)))
            << c.Name;
        EXPECT_EQ(TextToUtf8(rows.Row(0).CompanyName), TextToUtf8(c.Expected)) << c.Name;
        EXPECT_EQ(rows.Row(0).Title, c.Title) << c.Name;  // the title stays as it came
    }
}

// A row tells whether its company name is only its hit's title, also once read back from a
// project, where only its fields are left.
TEST(SearchResultRowsCleaning, TellsACompanyNameThatIsOnlyTheHitsTitle) {
    const struct {
        const char* Name;
        std::u16string CompanyName;
        std::u16string Title;
        bool HitTitle;
    } cases[] = {
        {"no company: the title", u"", u"Oak Valves | Ball valves", true},
        {"a title cut after 公司", u"", u"深圳光明公司深圳分公司", true},
        {"a title with quotes", u" ", u"Bob's \"Lamps\"", true},
        {"a long title cut to width", u"", Repeat(u"灯", 100), true},
        {"the engine's company", u"Oak Valves Corp", u"Oak Valves | Ball valves", false},
        {"a directory's name equal to nothing in the title", u"Oak", u"Oak Valves", false},
        {"neither", u"", u"", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        TSearchResultRows rows;
        ASSERT_TRUE(
            rows.AddSearchRecord(Hit(u"t" + IntToText(++n) + u".example", c.CompanyName, c.Title)))
            << c.Name;
        EXPECT_EQ(CompanyNameIsHitTitle(rows.Row(0)), c.HitTitle) << c.Name;
        RSearchResultRow stored;
        stored.CompanyName = rows.Row(0).CompanyName;
        stored.Title = rows.Row(0).Title;
        EXPECT_EQ(CompanyNameIsHitTitle(stored), c.HitTitle) << c.Name << ", read back";
    }
}

TEST(SearchResultRowsCleaning, RowFieldsAndLengthLimits) {
    RSearchRecord hit = Hit(u"http://www.maker.example/en/index.html", u"Maker", u"Maker's page");
    hit.CompanyRemark = u"The \"best\" lamps";
    hit.SearchEngine = u"engine.example";
    hit.LXRName = Repeat(u"n", 51);
    hit.LXRZW = Repeat(u"职", 26);
    hit.Tel = Repeat(u"1", 46);
    hit.Fax = Repeat(u"2", 25);
    hit.Address = Repeat(u"路", 151);
    hit.EMail = u"info@maker.example";
    hit.MobileTel = u"139";
    hit.SearchEngineType = 3;
    hit.KeywordCode = u"led";
    hit.SearchEngineCode = u"Engine";

    TSearchResultRows rows;
    ASSERT_TRUE(rows.AddSearchRecord(hit));
    RSearchResultRow expected;
    expected.Title = u"Maker's page";
    expected.Url = u"www.maker.example";
    expected.CompanyName = u"Maker";
    expected.CompanyRemark = u"The \u201Cbest\u201C lamps";
    expected.SearchEngine = u"engine.example";
    expected.LXRName = Repeat(u"n", 50);
    expected.LXRZW = Repeat(u"职", 12);
    expected.Tel = Repeat(u"1", 45);
    expected.Fax = Repeat(u"2", 25);
    expected.Address = Repeat(u"路", 75);
    expected.EMail = u"info@maker.example";
    expected.MobileTel = u"139";
    expected.SearchEngineType = 3;
    expected.KeywordCode = u"led";
    expected.SearchEngineCode = u"Engine";
    EXPECT_EQ(rows.Row(0), expected);

    // A description of 401 characters is cut to 400; a long title is kept to the field size.
    RSearchRecord longer = Hit(u"b.example", u"B", Repeat(u"t", 300));
    longer.CompanyRemark = Repeat(u"r", 401);
    ASSERT_TRUE(rows.AddSearchRecord(longer));
    EXPECT_EQ(rows.Row(1).CompanyRemark.size(), 400u);
    EXPECT_EQ(rows.Row(1).Title.size(), 255u);
}

TEST(SearchResultRowsFields, TwentyThreeFieldsWithDisplayTexts) {
    const char16_t* names[] = {u"Select",
                               u"Title",
                               u"Url",
                               u"CompanyName",
                               u"CompanyRemark",
                               u"SearchEngine",
                               u"State",
                               u"LXRName",
                               u"LXRZW",
                               u"Tel",
                               u"CustomerCode",
                               u"Fax",
                               u"isRecordSearch",
                               u"SearchEngineType",
                               u"EMail",
                               u"Address",
                               u"MobileTel",
                               u"IsSave",
                               u"IsFilter",
                               u"KeywordCode",
                               u"SearchEngineCode",
                               u"SearchEngineName",
                               u"KeywordName"};
    ASSERT_EQ(TSearchResultRows::Fields().size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(TSearchResultRows::Fields()[i].Name, names[i]);
        EXPECT_EQ(TSearchResultRows::FieldIndex(names[i]), i);
    }
    EXPECT_FALSE(TSearchResultRows::FieldIndex(u"url").has_value());

    TSearchResultRows rows;
    RSearchRecord hit = Hit(u"a.example", u"A");
    hit.SearchEngineType = 12;
    ASSERT_TRUE(rows.AddSearchRecord(hit));
    EXPECT_EQ(rows.FieldText(0, 0), u"False");
    EXPECT_EQ(rows.FieldText(0, 6), u"0");
    EXPECT_EQ(rows.FieldText(0, 10), u"");  // CustomerCode is null
    EXPECT_EQ(rows.FieldText(0, 12), u"");  // isRecordSearch is null
    EXPECT_EQ(rows.FieldText(0, 13), u"12");
    EXPECT_EQ(rows.FieldText(0, 17), u"");  // IsSave is null
}

std::vector<std::u16string> Titles(const TSearchResultRows& rows) {
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < rows.RowCount(); ++i) {
        titles.push_back(rows.Row(i).Title);
    }
    return titles;
}

class SearchResultRowsFilter : public ::testing::Test {
protected:
    void SetUp() override {
        const char16_t* titles[] = {u"Lamp Shop", u"Lamp factory", u"SHOPPING lamps", u"Tube maker",
                                    u"shop"};
        int n = 0;
        for (const char16_t* title : titles) {
            RSearchRecord hit = Hit(u"www.s" + IntToText(++n) + u".example", {}, title);
            hit.CompanyRemark = u"remark " + IntToText(n);
            ASSERT_TRUE(rows_.AddSearchRecord(hit));
        }
    }

    static RHttpFilterInfo TitleExclude(std::u16string words) {
        RHttpFilterInfo f;
        f.TitleBBH = std::move(words);
        return f;
    }

    TSearchResultRows rows_;
};

TEST_F(SearchResultRowsFilter, RemovalsAreUndoneByTheNextRun) {
    rows_.ApplyHttpFilter(TitleExclude(u"shop"));
    EXPECT_EQ(Titles(rows_), (std::vector<std::u16string>{u"Lamp factory", u"Tube maker"}));
    EXPECT_EQ(rows_.ChangeCount(), 3u);

    rows_.ApplyHttpFilter({});
    EXPECT_EQ(Titles(rows_),
              (std::vector<std::u16string>{u"Lamp Shop", u"Lamp factory", u"SHOPPING lamps",
                                           u"Tube maker", u"shop"}));
    EXPECT_FALSE(rows_.HasChanges());

    // A second filter replaces the first one's removals instead of adding to them.
    rows_.ApplyHttpFilter(TitleExclude(u"shop"));
    rows_.ApplyHttpFilter(TitleExclude(u"tube"));
    EXPECT_EQ(rows_.RowCount(), 4u);
}

TEST_F(SearchResultRowsFilter, ADeletionMakesTheRemovalsPermanent) {
    rows_.ApplyHttpFilter(TitleExclude(u"shop"));
    rows_.DeleteRows({1});  // "Tube maker"
    rows_.ApplyHttpFilter({});
    EXPECT_EQ(Titles(rows_), (std::vector<std::u16string>{u"Lamp factory"}));
}

TEST_F(SearchResultRowsFilter, ANewRowMakesTheRemovalsPermanent) {
    rows_.ApplyHttpFilter(TitleExclude(u"shop"));
    // The removed rows no longer count for de-duplication.
    EXPECT_TRUE(rows_.AddSearchRecord(Hit(u"www.s1.example", {}, u"Back again")));
    rows_.ApplyHttpFilter({});
    EXPECT_EQ(Titles(rows_),
              (std::vector<std::u16string>{u"Lamp factory", u"Tube maker", u"Back again"}));
}

TEST_F(SearchResultRowsFilter, UndoneRemovalsCountForDeDuplicationAgain) {
    rows_.ApplyHttpFilter(TitleExclude(u"shop"));
    rows_.CancelUpdates();
    EXPECT_EQ(rows_.RowCount(), 5u);
    EXPECT_FALSE(rows_.AddSearchRecord(Hit(u"www.s1.example", u"New")));
    EXPECT_FALSE(rows_.AddSearchRecord(Hit(u"www.new.example", u"SHOPPING lamps")));
}

TEST_F(SearchResultRowsFilter, EachFieldHasItsOwnWords) {
    struct TCase {
        const char* Name;
        RHttpFilterInfo Filter;
        size_t Left;
    };
    RHttpFilterInfo onlyEmptyWord;
    onlyEmptyWord.TitleBH = u"\"\"";
    RHttpFilterInfo blankInclude;
    blankInclude.TitleBH = u"  ";
    RHttpFilterInfo titleInclude;
    titleInclude.TitleBH = u"lamp tube";
    RHttpFilterInfo addressExclude;
    addressExclude.HttpBBH = u"S3.EXAMPLE s5";
    RHttpFilterInfo remarkInclude;
    remarkInclude.ContentBH = u"\"remark 2\" \"remark 4\"";
    const TCase cases[] = {
        {"include of an empty quoted word removes every row", onlyEmptyWord, 0},
        {"blank include imposes nothing", blankInclude, 5},
        {"title include, any of the words", titleInclude, 4},
        {"address exclude", addressExclude, 3},
        {"description include phrases", remarkInclude, 2},
    };
    for (const auto& c : cases) {
        rows_.ApplyHttpFilter(c.Filter);
        EXPECT_EQ(rows_.RowCount(), c.Left) << c.Name;
    }
}

class CountingObserver : public TSearchResultRowsObserver {
public:
    void RowsAboutToBeInserted(size_t first, size_t last) override {
        pending += "i" + std::to_string(first) + "-" + std::to_string(last) + " ";
    }
    void RowsInserted(size_t, size_t) override {
        log += pending + "I ";
        pending.clear();
    }
    void RowsAboutToBeReset() override { pending += "r "; }
    void RowsReset() override {
        log += pending + "R ";
        pending.clear();
    }
    std::string pending;
    std::string log;
};

TEST(SearchResultRowsObserver, IsToldBeforeAndAfterEveryChange) {
    TSearchResultRows rows;
    CountingObserver observer;
    rows.SetObserver(&observer);
    const uint64_t start = rows.DataVersion();
    ASSERT_TRUE(rows.AddSearchRecord(Hit(u"a.example", u"A")));
    ASSERT_FALSE(rows.AddSearchRecord(Hit(u"a.example", u"B")));
    ASSERT_TRUE(rows.AddSearchRecord(Hit(u"b.example", u"B")));
    rows.ApplyHttpFilter({});
    rows.DeleteRows({0});
    rows.Clear();
    EXPECT_EQ(observer.log, "i0-0 I i1-1 I r R r R r R ");
    EXPECT_EQ(rows.DataVersion() - start, 5u);
    EXPECT_EQ(rows.RowCount(), 0u);
}

// --- exports ---------------------------------------------------------------------------

std::string Hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// ASCII text as UTF-16LE bytes.
std::string Ascii16(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SearchRowsExport : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("mercaro-rows-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        RSearchRecord nameless = Hit(u"a.example");
        nameless.CompanyRemark = u"A\r\nB\tC";
        ASSERT_TRUE(rows_.AddSearchRecord(nameless));
        RSearchRecord named = Hit(u"http://www.b.example/x", u"B, \"Ltd\"");
        named.CompanyRemark = u"x";
        ASSERT_TRUE(rows_.AddSearchRecord(named));
    }
    void TearDown() override { fs::remove_all(dir_); }

    [[nodiscard]] std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            files.push_back(entry.path().filename());
        }
        return files;
    }

    fs::path dir_;
    TSearchResultRows rows_;
};

TEST_F(SearchRowsExport, UnicodeFileIsByteExact) {
    const fs::path file = dir_ / "rows.csv";
    ExportDataSetUnicode(rows_, SearchExportFieldNames(), SearchExportCaptions(),
                         TExportCells::Spreadsheet, file);
    // FF FE, "公司名称\t网址\t描述\r\n", then the rows; the nameless row starts with a tab.
    const std::string expected = Hex("FF FE 6C 51 F8 53 0D 54 F0 79 09 00 51 7F 40 57 09 00 CF 63 "
                                     "F0 8F 0D 00 0A 00 ") +
                                 Ascii16("\ta.example\tA B C\r\n") + Ascii16("B, ") +
                                 Hex("1C 20 ") + Ascii16("Ltd") + Hex("1C 20 ") +
                                 Ascii16("\twww.b.example\tx\r\n");
    EXPECT_EQ(ReadBytes(file), expected);
}

TEST_F(SearchRowsExport, Utf8AddressListIsByteExact) {
    const fs::path file = dir_ / "urls.txt";
    ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                      TExportCells::PlainList, file);
    EXPECT_EQ(ReadBytes(file), "网址\r\na.example\r\nwww.b.example\r\n");
}

TEST_F(SearchRowsExport, TheSpreadsheetFileKeepsFormulasAsTextTheAddressListAsItCame) {
    RSearchRecord formula = Hit(u"www.c.example", u"=2*21");
    formula.CompanyRemark = u"@SUM(1,1)\u2028-2+3";
    ASSERT_TRUE(rows_.AddSearchRecord(formula));
    RSearchRecord sign = Hit(u"-d.example", u"+1");
    sign.CompanyRemark = u"-2+3";
    ASSERT_TRUE(rows_.AddSearchRecord(sign));
    const fs::path csv = dir_ / "rows.csv";
    const fs::path txt = dir_ / "urls.txt";

    ExportDataSetUnicode(rows_, SearchExportFieldNames(), SearchExportCaptions(),
                         TExportCells::Spreadsheet, csv);
    ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                      TExportCells::PlainList, txt);

    const std::string rows = ReadBytes(csv);
    EXPECT_NE(rows.find(Ascii16("\r\n'=2*21\twww.c.example\t'@SUM(1,1) -2+3\r\n"
                                "'+1\t'-d.example\t'-2+3\r\n")),
              std::string::npos);
    EXPECT_EQ(ReadBytes(txt),
              "网址\r\na.example\r\nwww.b.example\r\nwww.c.example\r\n-d.example\r\n");
}

TEST_F(SearchRowsExport, AnExistingFileIsReplaced) {
    const fs::path file = dir_ / "urls.txt";
    std::ofstream(file) << "an older and much longer content that must not survive";
    ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                      TExportCells::PlainList, file);
    EXPECT_EQ(ReadBytes(file), "网址\r\na.example\r\nwww.b.example\r\n");
    EXPECT_EQ(Files(), std::vector<fs::path>{"urls.txt"});
}

TEST_F(SearchRowsExport, AFailedExportLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path file = dir_ / "rows.csv";
    std::ofstream(file) << "old";
    EXPECT_THROW(ExportDataSetUnicode(rows_, {u"CompanyName", u"NoSuchField"}, {u"a", u"b"},
                                      TExportCells::Spreadsheet, file),
                 EExportError);
    EXPECT_THROW(ExportDataSetUnicode(rows_, {u"CompanyName"}, {u"a", u"b"},
                                      TExportCells::Spreadsheet, file),
                 EExportError);
    EXPECT_EQ(ReadBytes(file), "old");

    // The target is a folder: the new content cannot take its place.
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    EXPECT_THROW(ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                                   TExportCells::PlainList, folder),
                 EExportError);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_THROW(ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                                   TExportCells::PlainList, dir_ / "missing" / "urls.txt"),
                 EExportError);
    EXPECT_EQ(Files().size(), 2u);  // rows.csv and the folder, nothing half-written
}

TEST_F(SearchRowsExport, RowsRemovedByTheFilterAreNotWritten) {
    RHttpFilterInfo filter;
    filter.HttpBBH = u"www";
    rows_.ApplyHttpFilter(filter);
    const fs::path file = dir_ / "urls.txt";
    ExportDataSetUtf8(rows_, SearchUrlExportFieldNames(), SearchUrlExportCaptions(),
                      TExportCells::PlainList, file);
    EXPECT_EQ(ReadBytes(file), "网址\r\na.example\r\n");
}

TEST(ExportText, CleansDataCellsButNotCaptions) {
    EXPECT_EQ(CleanExportCell(u"a\tb\rc\nd\r\n"), u"a b cd ");
    TExportTable table;
    table.FieldNames = {u"F"};
    table.Rows = {{u"x\ty"}, {u""}};
    EXPECT_EQ(BuildExportText(table, {u"F"}, {u"Cap\ttion"}, TExportCells::PlainList),
              u"Cap\ttion\r\nx y\r\n\r\n");
    EXPECT_EQ(EncodeUtf16LeWithBom(u"A\u4E2D"), Hex("FF FE 41 00 2D 4E "));
}

// Cells come from the web: a spreadsheet opening the export must not run one as a formula
// (a link that sends the sheet's data away, a call into the sheet), nor break a record at a
// line separator. The plain lists are no spreadsheet's input and stay as they were.
TEST(ExportText, SpreadsheetCellsNeverStartAFormula) {
    struct TCase {
        std::u16string Cell;
        std::u16string Spreadsheet;
        std::u16string Plain;
    };
    const std::vector<TCase> cases = {
        {u"=HYPERLINK(\"http://127.0.0.1/\"&CHAR(65))",
         u"'=HYPERLINK(\"http://127.0.0.1/\"&CHAR(65))",
         u"=HYPERLINK(\"http://127.0.0.1/\"&CHAR(65))"},
        {u"=2*21", u"'=2*21", u"=2*21"},
        {u"@SUM(1,1)", u"'@SUM(1,1)", u"@SUM(1,1)"},
        {u"-2+3", u"'-2+3", u"-2+3"},
        {u"+1", u"'+1", u"+1"},
        {u"+86 571 8888 0000", u"'+86 571 8888 0000", u"+86 571 8888 0000"},
        {u"\t=1+1", u"' =1+1", u" =1+1"},
        {u"\r=1+1", u"' =1+1", u" =1+1"},
        {u"\n=1+1", u"'=1+1", u"=1+1"},  // the line feed goes, the formula would start the cell
        {u"a\u2028b\u2029c", u"a b c", u"a\u2028b\u2029c"},
        {u"a\vb\fc\u0085d", u"a b c d", u"a\vb\fc\u0085d"},
        {u"a\tb\rc\nd\r\n", u"a b cd ", u"a b cd "},
        // Ordinary cells stay as they are, a sign inside a cell included.
        {u"Acme Co", u"Acme Co", u"Acme Co"},
        {u"www.a.example", u"www.a.example", u"www.a.example"},
        {u"a@b.example,c@d.example", u"a@b.example,c@d.example", u"a@b.example,c@d.example"},
        {u"1+1=2 -x @y", u"1+1=2 -x @y", u"1+1=2 -x @y"},
        // Blanks and NULs before the sign: spreadsheets skip them and run the formula.
        {u" =1", u"' =1", u" =1"},
        {u"   @SUM(1,1)", u"'   @SUM(1,1)", u"   @SUM(1,1)"},
        {std::u16string(u"\0=1", 3), std::u16string(u"'\0=1", 4), std::u16string(u"\0=1", 3)},
        {std::u16string(u" \0 \n+1", 6), std::u16string(u"' \0 +1", 6),
         std::u16string(u" \0 +1", 5)},
        {u"\v\f=1", u"'  =1", u"\v\f=1"},
        {u" a =1", u" a =1", u" a =1"},
        {u"'=1", u"'=1", u"'=1"},
        {u"深圳光明电器", u"深圳光明电器", u"深圳光明电器"},
        {u"", u"", u""},
        {u"\n", u"", u""},
    };
    TExportTable table;
    table.FieldNames = {u"F"};
    std::u16string spreadsheet = u"=F\r\n";
    std::u16string plain = u"=F\r\n";
    for (const TCase& c : cases) {
        EXPECT_EQ(SpreadsheetExportCell(c.Cell), c.Spreadsheet) << TextToUtf8(c.Cell);
        EXPECT_EQ(CleanExportCell(c.Cell), c.Plain) << TextToUtf8(c.Cell);
        table.Rows.push_back({c.Cell});
        spreadsheet += c.Spreadsheet + u"\r\n";
        plain += c.Plain + u"\r\n";
    }
    // The captions are the program's own and are written as given.
    EXPECT_EQ(BuildExportText(table, {u"F"}, {u"=F"}, TExportCells::Spreadsheet), spreadsheet);
    EXPECT_EQ(BuildExportText(table, {u"F"}, {u"=F"}, TExportCells::PlainList), plain);
}

}  // namespace
}  // namespace mercaro
