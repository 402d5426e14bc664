// What `engines` and `search --engine` share: where the settings file and the catalogues are,
// and the account for the catalogue service when one is named.
#pragma once

#include <filesystem>
#include <optional>

#include "app/cli_args.h"
#include "core/ut_AppPaths.h"
#include "core/ut_DataType.h"

namespace mercaro::app {

struct RCliCatalogueSetup {
    RAppPaths Paths;
    std::filesystem::path Ini;
    std::optional<RUserInfo>
        Account;  // with its password, read from MERCARO_PASSWORD or the terminal

    RCliCatalogueSetup() = default;
    RCliCatalogueSetup(const RCliCatalogueSetup&) = delete;
    RCliCatalogueSetup& operator=(const RCliCatalogueSetup&) = delete;
    ~RCliCatalogueSetup();
};

// --ini FILE names the settings file, whose folder's "Catalogue.json" is then read first and
// which keeps the checked plug-in beside it; without it the desktop program's files are used.
// --account NAME asks for the password. Throws ECommandError when the password cannot be read.
void ReadCatalogueSetup(const TCliArgs& Args, RCliCatalogueSetup& Setup);

}  // namespace mercaro::app
