// engines: the engine catalogue the desktop program would show, the local catalogue file's
// engines and, with an account, the catalogue service's, merged by the same rule.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_catalogue.h"
#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_PluginExtras.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"

namespace mercaro::app {

namespace {

// Whether an engine could search with the settings it would get now: "yes", "missing NAME"
// (its first required setting without a value), or "unknown" when its plug-in cannot be
// asked: a service's plug-in is fetched only for a search, and a local one that is not the
// program's own is not loaded unchecked just to be asked.
std::u16string SettingsState(const RCatalogueNode& Node, const RAppPaths& Paths,
                             const TEngineSettingLookup& Lookup) {
    if (!Node.Local) {
        return u"unknown";
    }
    std::shared_ptr<const TPluginFile> file = FindInstalledPlugin(Paths, Node.SearchEngineFile);
    if (file == nullptr) {
        return u"unknown";
    }
    const std::unique_ptr<TPluginLibrary> library = TPluginLibrary::Load(std::move(file));
    if (library == nullptr) {
        return u"unknown";
    }
    const TPluginExtras extras(*library);
    const std::optional<std::vector<RPluginSetting>> settings = extras.Settings();
    if (!settings) {
        return u"yes";  // a plug-in without settings needs none
    }
    std::map<std::u16string, std::u16string> values;
    for (const RPluginSetting& setting : *settings) {
        if (std::optional<std::u16string> value = Lookup(Node.SearchEngineCode, setting.Name)) {
            values.emplace(setting.Name, std::move(*value));
        }
    }
    extras.SetSettings(values);
    const std::optional<std::u16string> missing = extras.MissingSetting();
    if (!missing || missing->empty()) {
        return u"yes";
    }
    return u"missing " + *missing;
}

std::string EnginesTsv(const std::vector<RCatalogueNode>& Nodes, const RAppPaths& Paths,
                       const TEngineSettingLookup& Lookup) {
    std::string text =
        TsvLine({u"code", u"engine", u"name", u"parent", u"plugin", u"source", u"settings"});
    for (const RCatalogueNode& node : Nodes) {
        const std::u16string settings = node.IsEngine() ? SettingsState(node, Paths, Lookup) : u"";
        text += TsvLine({node.CatalogCode, node.SearchEngineCode, node.CatalogName,
                         node.ParentCatalogCode, node.SearchEngineFile,
                         node.Local ? u"local" : u"service", settings});
    }
    return text;
}

int RunEngines(const TCliArgs& args) {
    RCliCatalogueSetup setup;
    ReadCatalogueSetup(args, setup);
    const std::optional<RUserInfo>& account = setup.Account;
    const RAppPaths& paths = setup.Paths;
    const std::filesystem::path& ini = setup.Ini;
    const REngineCatalogue catalogue =
        LoadEngineCatalogue(paths, ini, account ? &*account : nullptr, ProgramVerNo());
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
    WriteOutput(EnginesTsv(catalogue.Nodes, paths, EngineSettingsLookup(ini)));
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
            "group), name, parent code, plug-in file, source (local or service) and whether\n"
            "the engine's required settings are present: \"yes\", \"missing NAME\", or\n"
            "\"unknown\" when its plug-in is not the program's own (a service's plug-in comes\n"
            "only with a search).\n"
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
