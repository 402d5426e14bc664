// Shared pieces of the catalogue tests: a reference catalogue server with its files in a
// scratch folder, and a client "Trawlix.ini" that points at it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ut_PluginSignature.h"
#include "tests/support/scratch_dir.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

namespace mercaro::testing {

// The credentials every test server accepts.
inline constexpr char kHeaderUser[] = "mercaro-client";
inline constexpr char kHeaderPassword[] = "header-pw";
inline constexpr char kAccount[] = "buyer@example.test";
inline constexpr char kPassword[] = "account-pw";

// A reference server on a free loopback port, serving CatalogueJson and the plug-in folder
// Folder()/"plugins". Hashes are made with the minimal strength to keep the tests quick;
// Adjust may change the configuration before the server starts.
class TTestCatalogueServer {
public:
    using TAdjust = std::function<void(TCatalogueServerConfig&)>;

    TTestCatalogueServer(const TScratchDir& Dir, std::string_view CatalogueJson,
                         const TAdjust& Adjust = {});
    [[nodiscard]] TCatalogueServer& Server() { return *server_; }
    [[nodiscard]] std::string ServiceUrl() const { return server_->ServiceUrl(); }
    [[nodiscard]] std::filesystem::path PluginFolder() const { return pluginFolder_; }
    [[nodiscard]] std::filesystem::path AccountsFile() const { return accountsFile_; }

private:
    std::filesystem::path pluginFolder_;
    std::filesystem::path accountsFile_;
    std::unique_ptr<TCatalogueServer> server_;
};

struct TClientIni {
    std::string Service{};
    std::string HeaderUser = kHeaderUser;
    std::string HeaderPassword = kHeaderPassword;
    std::vector<std::string> PublicKeys{};
    std::string Extra{};  // more lines for section "Server"
};

// Writes Dir/"Trawlix.ini" and returns its path.
std::filesystem::path WriteClientIni(const TScratchDir& Dir, const TClientIni& Ini);

}  // namespace mercaro::testing
