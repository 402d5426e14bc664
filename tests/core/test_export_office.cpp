// The exports opened by LibreOffice, as a user double-clicks them, converted back to UTF-8
// CSV by a headless soffice and read by Python's csv module. LibreOffice's import dialog
// preselects the charset a byte-order mark names and the separator a ".csv" implies (the
// comma); headless there is no dialog, so the import options name what the dialog would
// preselect, and a file without a mark gets no options at all: LibreOffice's own default,
// a legacy charset, which turns UTF-8 into mojibake.
//
// What the files show:
// - the workbook and the UTF-8 CSV (which carries the mark) open with their cells;
// - the screens' own UTF-16 file named ".csv" opens in the right charset, but with the comma
//   each line lands in one cell, split only where a cell holds a comma; with the "Tab" box ticked,
//   as its caption "Tab-separated text, UTF-16" tells, it opens with its cells;
// - a plain ".txt" list is no spreadsheet LibreOffice's Calc recognises by itself; with its
//   text import named (File → Open, "Text CSV") it reads the UTF-8 list as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_ExportChoice.h"
#include "core/ut_ExportFormats.h"
#include "tests/support/child_process.h"
#include "tests/support/export_readers.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

// LibreOffice's text filter and its options: separator, quote, charset.
constexpr std::string_view kTextFilter = "Text - txt - csv (StarCalc)";

std::optional<fs::path> FindOnPath(std::string_view Program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::error_code error;
        const fs::path candidate = fs::path(folder) / Program;
        if (!folder.empty() && fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string FirstBytes(const fs::path& File, size_t Count) {
    std::ifstream in(File, std::ios::binary);
    std::string bytes(Count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(Count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The import options LibreOffice's dialog preselects for File, its separator ticked by the
// user (Separator, a character code); nothing for a workbook or for a ".csv" without a mark,
// which opens with LibreOffice's defaults. A ".txt" without a mark is opened through the
// text import named by the user, its charset left to LibreOffice.
std::optional<std::string> ImportOptions(const fs::path& File, int Separator) {
    if (File.extension() == ".xlsx") {
        return std::nullopt;
    }
    const std::string options = std::to_string(Separator) + ",34";
    const std::string mark = FirstBytes(File, 3);
    if (mark == "\xEF\xBB\xBF") {
        return options + ",76";
    }
    if (mark.starts_with("\xFF\xFE")) {
        return options + ",65535";  // RTL_TEXTENCODING_UNICODE
    }
    if (File.extension() == ".txt") {
        return options;
    }
    return std::nullopt;
}

struct TOffice {
    fs::path Soffice;
    const testing::TScratchDir& Dir;

    // Converts Files, all opened with the same Import options, to UTF-8 CSV in Out.
    void Convert(const std::vector<fs::path>& Files, const std::optional<std::string>& Import,
                 const fs::path& Out) const {
        std::vector<std::string> argv = {
            Soffice.string(), "-env:UserInstallation=file://" + (Dir.Path() / "profile").string(),
            "--headless",     "--norestore",
            "--convert-to",   "csv:" + std::string(kTextFilter) + ":44,34,76",
            "--outdir",       Out.string()};
        if (Import) {
            argv.push_back("--infilter=" + std::string(kTextFilter) + ":" + *Import);
        }
        for (const fs::path& file : Files) {
            argv.push_back(file.string());
        }
        // A fixed locale, so that the defaults do not follow the machine's; a home of its own.
        const testing::RChildRun run = testing::RunChild(
            {.Argv = argv,
             .Env = testing::InheritedEnvironment(
                 {"HOME=", "LC_ALL=", "LANG="},
                 {"HOME=" + Dir.Path().string(), "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}),
             .Stdout = Dir.Path() / "soffice.log"});
        ASSERT_EQ(run.Code, 0) << run.Out << run.Err;
    }
};

TExportTable Rows() {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Url", u"CompanyRemark"};
    table.Rows = {{u"Müller GmbH", u"müller.de", u"Ventile, Pumpen"},
                  {u"宁波照明有限公司", u"www.nb.test", u"灯具"}};
    return table;
}

const TStringList kFields = {u"CompanyName", u"Url", u"CompanyRemark"};
const TStringList kCaptions = {u"公司名称", u"网址", u"描述"};

const Records kCells = {{"公司名称", "网址", "描述"},
                        {"Müller GmbH", "müller.de", "Ventile, Pumpen"},
                        {"宁波照明有限公司", "www.nb.test", "灯具"}};

// One soffice run for each set of import options, every file of the set in it.
TEST(ExportsInLibreOffice, EachFileOpensWithItsCells) {
    const std::optional<fs::path> soffice = FindOnPath("soffice");
    if (!soffice) {
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps.sh installs "
                        "libreoffice-calc-nogui";
    }
    const testing::TScratchDir dir("mercaro-office");
    const TExportTable table = Rows();
    const std::vector<RExportColumn> columns = ExportColumns(kFields, kCaptions);
    const auto screen = [&](const fs::path& File) {
        ExportDataSetUnicode(table, kFields, kCaptions, TExportCells::Spreadsheet, File);
    };
    const auto write = [&](TExportFileFormat Format, std::string_view Name) {
        fs::path file = dir.File(Name);
        WriteExportFile(Format, table, columns, screen, file);
        return file;
    };
    const fs::path urls = dir.File("urls.txt");
    ExportDataSetUtf8(table, {u"Url"}, {u"网址"}, TExportCells::PlainList, urls);

    struct TCase {
        fs::path File;
        int Separator;
        Records Expected;
    };
    const TCase cases[] = {
        {write(TExportFileFormat::Xlsx, "workbook.xlsx"), 44, kCells},
        {write(TExportFileFormat::Csv, "comma.csv"), 44, kCells},
        {write(TExportFileFormat::Screen, "own.csv"),
         44,
         {{"公司名称\t网址\t描述", ""},
          {"Müller GmbH\tmüller.de\tVentile", " Pumpen"},
          {"宁波照明有限公司\twww.nb.test\t灯具", ""}}},
        {write(TExportFileFormat::UnicodeText, "tabbed.txt"), 9, kCells},
        {urls, 44, {{"网址"}, {"müller.de"}, {"www.nb.test"}}},
    };
    std::map<std::optional<std::string>, std::vector<fs::path>> runs;
    for (const TCase& c : cases) {
        runs[ImportOptions(c.File, c.Separator)].push_back(c.File);
    }
    const TOffice office{*soffice, dir};
    const fs::path out = dir.File("out");
    for (const auto& [import, files] : runs) {
        office.Convert(files, import, out);
    }
    for (const TCase& c : cases) {
        const fs::path converted = out / c.File.filename().replace_extension(".csv");
        EXPECT_EQ(testing::ReadCsvRecords(converted), c.Expected)
            << c.File.filename() << " opened with "
            << ImportOptions(c.File, c.Separator).value_or("no options");
    }
}

}  // namespace
}  // namespace mercaro
