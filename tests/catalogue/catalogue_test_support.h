// Shared pieces of the catalogue tests: a scratch folder, a reference catalogue server with
// its files in that folder, and a client "Trawlix.ini" that points at it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ut_PluginSignature.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

namespace mercaro::testing {

// A folder of its own, removed with everything in it.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path Write(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::filesystem::path& file);

// The credentials every test server accepts.
inline constexpr char kHeaderUser[] = "mercaro-client";
inline constexpr char kHeaderPassword[] = "header-pw";
inline constexpr char kAccount[] = "buyer@example.test";
inline constexpr char kPassword[] = "account-pw";

// A reference server on a free loopback port, serving CatalogueJson and the plug-in folder
// Folder()/"plugins". Hashes are made with the minimal strength to keep the tests quick.
class TTestCatalogueServer {
public:
    TTestCatalogueServer(const TScratchDir& Dir, std::string_view CatalogueJson);
    [[nodiscard]] TCatalogueServer& Server() { return *server_; }
    [[nodiscard]] std::string ServiceUrl() const { return server_->ServiceUrl(); }
    [[nodiscard]] std::filesystem::path PluginFolder() const { return pluginFolder_; }

private:
    std::filesystem::path pluginFolder_;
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
