// What a verification runs with, read from the settings file the same way for every front
// end (`mercaro verify`, `harvest --verify`, the e-mail screen): [Verify] (ReadVerifySettings),
// [Network] DnsServers, and the disposable-mail list shipped with the program together with
// the user's own ([Verify] DisposableList).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "verify/ut_EmailVerify.h"

namespace mercaro {

struct RVerifySetup {
    RVerifySettings Settings;
    TDisposableDomains Disposable;
};

// A setting that cannot serve: the user's disposable list cannot be read. The message is a
// sentence for the user.
class EVerifySetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The setup of Ini (none: the defaults) with the shipped list of DataFolder. Named DNS
// servers (a command line's) go before MERCARO_DNS_SERVERS and the file's (ChooseDnsServers).
// Throws EDnsError for a DNS server that is no address, EVerifySetupError as said above.
RVerifySetup ReadVerifySetup(const TIniFile* Ini, const std::filesystem::path& DataFolder,
                             const std::vector<std::string>& NamedDnsServers = {});

}  // namespace mercaro
