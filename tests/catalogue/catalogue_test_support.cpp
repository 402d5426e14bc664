#include "tests/catalogue/catalogue_test_support.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tools/catalogue-server/ut_CatalogueAccounts.h"

namespace mercaro::testing {

TTestCatalogueServer::TTestCatalogueServer(const TScratchDir& Dir, std::string_view CatalogueJson,
                                           const TAdjust& Adjust)
    : pluginFolder_(Dir.Path() / "plugins"), accountsFile_(Dir.Path() / "accounts.txt") {
    std::filesystem::create_directories(pluginFolder_);
    TCatalogueServerConfig config;
    config.PluginFolder = pluginFolder_;
    config.CatalogueFile = Dir.Write("catalogue.json", CatalogueJson);
    config.AccountsFile = accountsFile_;
    config.HeaderUserName = kHeaderUser;
    config.HeaderPasswordHash = HashPassword(kHeaderPassword, TPasswordStrength::Minimal);
    config.ServiceNamespace = "urn:mercaro:catalogue/";
    config.AuthHeaderNamespace = "urn:mercaro:catalogue/security";
    AddAccount(config.AccountsFile, kAccount, kPassword, TPasswordStrength::Minimal);
    if (Adjust) {
        Adjust(config);
    }
    server_ = std::make_unique<TCatalogueServer>(config);
    server_->Start();
}

std::filesystem::path WriteClientIni(const TScratchDir& Dir, const TClientIni& Ini) {
    std::string text = "[Server]\nService=" + Ini.Service +
                       "\nServiceHeaderUserName=" + Ini.HeaderUser +
                       "\nServiceHeaderPassword=" + Ini.HeaderPassword + "\n";
    for (const std::string& key : Ini.PublicKeys) {
        text += "PluginPublicKey=" + key + "\n";
    }
    text += Ini.Extra;
    return Dir.Write("Trawlix.ini", text);
}

}  // namespace mercaro::testing
