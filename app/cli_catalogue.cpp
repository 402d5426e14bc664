#include "app/cli_catalogue.h"

#include <stdexcept>
#include <string>

#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_PasswordInput.h"
#include "catalogue/ut_SearchEngineUpdate.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"

namespace mercaro::app {

RCliCatalogueSetup::~RCliCatalogueSetup() {
    if (Account) {
        WipeText(Account->LoginPassword);
    }
}

void ReadCatalogueSetup(const TCliArgs& Args, RCliCatalogueSetup& Setup) {
    Setup.Paths = AppPathsOf(ProgramFolder());
    if (const std::optional<std::string> named = Args.Value("ini")) {
        Setup.Ini = std::filesystem::absolute(*named);
        Setup.Paths.IniFolders.insert(Setup.Paths.IniFolders.begin(), Setup.Ini.parent_path());
        Setup.Paths.SearchEngineFile = SearchEngineFile(Setup.Ini.parent_path());
    } else {
        CreateDataFolders(Setup.Paths);
        Setup.Ini = FindIniFile(Setup.Paths, kTrawlixIniFileName);
    }
    WriteWarnings(TrawlixSettingsWarnings(Setup.Ini));
    if (const std::optional<std::string> name = Args.Value("account")) {
        Setup.Account.emplace();
        Setup.Account->LoginAccount = Utf8ToText(*name);
        try {
            std::string password = ReadAccountPassword(*name);
            Setup.Account->LoginPassword = Utf8ToText(password);
            WipeText(password);
        } catch (const std::runtime_error& e) {
            throw ECommandError(e.what());
        }
    }
}

}  // namespace mercaro::app
