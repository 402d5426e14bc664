#include "verify/ut_VerifySetup.h"

#include <utility>

namespace mercaro {

RVerifySetup ReadVerifySetup(const TIniFile* Ini, const std::filesystem::path& DataFolder,
                             const std::vector<std::string>& NamedDnsServers) {
    RVerifySetup setup;
    setup.Settings = ReadVerifySettings([Ini](std::string_view Key) {
        return Ini != nullptr ? Ini->ReadString("Verify", Key, {}) : std::string();
    });
    setup.Settings.Dns.Servers = ChooseDnsServers(
        NamedDnsServers, Ini != nullptr ? Ini->ReadString("Network", "DnsServers", {}) : "");
    setup.Disposable.AddFile(DataFolder / kDisposableDomainsFileName);
    if (Ini != nullptr) {
        if (const std::string own = Ini->ReadString("Verify", "DisposableList", {}); !own.empty()) {
            if (!std::filesystem::is_regular_file(own)) {
                throw EVerifySetupError("cannot read the disposable list '" + own + "'");
            }
            setup.Disposable.AddFile(own);
        }
    }
    return setup;
}

}  // namespace mercaro
