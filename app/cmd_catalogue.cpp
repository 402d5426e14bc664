// catalogue: reads the engine catalogue from the catalogue service as the website search
// screen does when it opens, and prints the catalogue table.
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_TrawlixFac.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_Text.h"

namespace mercaro::app {

namespace {

// The table's fields in table order, then one line per row in response order.
std::string CatalogueTsv(const TDataTable& table) {
    std::vector<std::u16string_view> header(std::begin(kCatalogueFieldNames),
                                            std::end(kCatalogueFieldNames));
    std::string text = TsvLine(header);
    for (size_t row = 0; row < table.RecordCount(); ++row) {
        std::vector<std::u16string> values;
        for (const std::u16string_view field : kCatalogueFieldNames) {
            values.push_back(table.AsString(row, field));
        }
        text += TsvLine(std::vector<std::u16string_view>(values.begin(), values.end()));
    }
    return text;
}

int RunCatalogue(const TCliArgs& args) {
    const std::string account = args.Required("account");
    const std::filesystem::path ini =
        args.Value("ini") ? std::filesystem::path(*args.Value("ini"))
                          : FindIniFile(AppPathsOf(ProgramFolder()), kTrawlixIniFileName);
    WriteWarnings(TrawlixSettingsWarnings(ini));
    std::string password;
    try {
        password = ReadAccountPassword(account);
    } catch (const std::runtime_error& e) {
        throw ECommandError(e.what());
    }
    TDataTable table;
    try {
        TTrawlixFac fac(ini);
        ArrayOfTree_SearchEngineModel models = fac.GetTreeSearchEngineAllToList(
            Utf8ToText(account), Utf8ToText(password), ProgramVerNo());
        WipeText(password);
        TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(models, &table, true);
    } catch (const ETrawlixServiceError& e) {
        WipeText(password);
        throw ECommandError(e.what());
    }
    WriteOutput(CatalogueTsv(table));
    return 0;
}

}  // namespace

TCommand CatalogueCommand() {
    return {
        .Name = "catalogue",
        .Summary = "read the search-engine catalogue from the catalogue service",
        .Usage =
            "usage: mercaro catalogue [--ini FILE] --account NAME\n"
            "Reads the engine catalogue as the website search screen does and writes it as\n"
            "tab-separated UTF-8: a line of field names, then one line per catalogue node.\n"
            "  --account NAME  the account (an e-mail address) the catalogue is read with\n"
            "  --ini FILE      the settings file; default the desktop program's \"Trawlix.ini\"\n"
            "The password is taken from MERCARO_PASSWORD, or else asked for on the terminal.\n",
        .Syntax = {.Options = {"ini", "account"}},
        .Run = RunCatalogue,
    };
}

}  // namespace mercaro::app
