// engines: the engine catalogue the desktop program would show, the local catalogue file's
// engines and, with an account, the catalogue service's, merged by the same rule.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_Text.h"

namespace mercaro::app {

namespace {

std::string EnginesTsv(const std::vector<RCatalogueNode>& Nodes) {
    std::string text = TsvLine({u"code", u"engine", u"name", u"parent", u"plugin", u"source"});
    for (const RCatalogueNode& node : Nodes) {
        text += TsvLine({node.CatalogCode, node.SearchEngineCode, node.CatalogName,
                         node.ParentCatalogCode, node.SearchEngineFile,
                         node.Local ? u"local" : u"service"});
    }
    return text;
}

int RunEngines(const TCliArgs& args) {
    RAppPaths paths = AppPathsOf(ProgramFolder());
    std::filesystem::path ini = FindIniFile(paths, kTrawlixIniFileName);
    if (const std::optional<std::string> named = args.Value("ini")) {
        // A settings file named on the command line brings its own folder's catalogue.
        ini = std::filesystem::absolute(*named);
        paths.IniFolders.insert(paths.IniFolders.begin(), ini.parent_path());
    }
    WriteWarnings(TrawlixSettingsWarnings(ini));
    std::optional<RUserInfo> account;
    if (const std::optional<std::string> name = args.Value("account")) {
        account.emplace();
        account->LoginAccount = Utf8ToText(*name);
        try {
            std::string password = ReadAccountPassword(*name);
            account->LoginPassword = Utf8ToText(password);
            WipeText(password);
        } catch (const std::runtime_error& e) {
            throw ECommandError(e.what());
        }
    }
    REngineCatalogue catalogue =
        LoadEngineCatalogue(paths, ini, account ? &*account : nullptr, ProgramVerNo());
    if (account) {
        WipeText(account->LoginPassword);
    }
    if (!catalogue.LocalFailure.empty()) {
        WriteWarnings({catalogue.LocalFailure});
    }
    if (!catalogue.ServiceFailure.empty()) {
        WriteWarnings(
            {"the catalogue service's engines are left out: " + catalogue.ServiceFailure});
    }
    if (account && !catalogue.ServiceAsked) {
        WriteWarnings(
            {"no catalogue service is configured (key \"Service\" of section "
             "\"Server\" in '" +
             ini.string() + "'): --account is not used"});
    }
    WriteOutput(EnginesTsv(catalogue.Nodes));
    // Nothing to show and a reason why: the user must hear of it through the exit code too.
    const bool failed = catalogue.Nodes.empty() &&
                        !(catalogue.LocalFailure.empty() && catalogue.ServiceFailure.empty());
    return failed ? 1 : 0;
}

}  // namespace

TCommand EnginesCommand() {
    return {
        .Name = "engines",
        .Summary = "list the search engines the program offers (local and service catalogue)",
        .Usage =
            "usage: mercaro engines [--ini FILE] [--account NAME]\n"
            "Lists the engine catalogue as the website search screen shows it: the nodes of the\n"
            "local catalogue file \"Catalogue.json\" (the user's config folder, beside the\n"
            "program, or the copy the program ships) and, with --account, those of the\n"
            "catalogue service; a node whose code both have is the service's. Writes\n"
            "tab-separated UTF-8 with a header: the node's code, its engine code (empty for a\n"
            "group), name, parent code, plug-in file and source (local or service).\n"
            "  --ini FILE      the settings file (default the desktop program's \"Trawlix.ini\");\n"
            "                  a \"Catalogue.json\" beside it is read first\n"
            "  --account NAME  also read the catalogue service's engines with this account; the\n"
            "                  password comes from MERCARO_PASSWORD or the terminal\n"
            "Exit 1 when no engine can be listed because a catalogue failed.\n",
        .Syntax = {.Options = {"ini", "account"}},
        .Run = RunEngines,
    };
}

}  // namespace mercaro::app
