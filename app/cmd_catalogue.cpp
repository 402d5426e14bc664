// catalogue: reads the engine catalogue from the catalogue service as the website search
// screen does when it opens, and prints its nodes.
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_TrawlixFac.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_Text.h"

namespace mercaro::app {

namespace {

// The node's fields in wire order, then one line per node in response order.
std::string CatalogueTsv(const std::vector<RCatalogueNode>& catalogue) {
    std::vector<std::u16string_view> header(std::begin(kCatalogueFieldNames),
                                            std::end(kCatalogueFieldNames));
    std::string text = TsvLine(header);
    for (const RCatalogueNode& node : catalogue) {
        std::vector<std::u16string> values;
        for (const std::u16string_view field : kCatalogueFieldNames) {
            values.push_back(CatalogueNodeText(node, field).value_or(std::u16string()));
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
    std::vector<RCatalogueNode> catalogue;
    try {
        TTrawlixFac fac(ini);
        catalogue = CatalogueNodesFromModels(fac.GetTreeSearchEngineAllToList(
            Utf8ToText(account), Utf8ToText(password), ProgramVerNo()));
        WipeText(password);
    } catch (const ETrawlixServiceError& e) {
        WipeText(password);
        throw ECommandError(e.what());
    }
    WriteOutput(CatalogueTsv(catalogue));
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
