// The verification options `verify` and `harvest --verify` share: --smtp, --dns-server,
// --smtp-port, --helo, --mail-from and --ini, read in one place so that both commands judge
// an address alike.
#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_args.h"
#include "store/ut_ProjectStore.h"
#include "verify/ut_EmailVerify.h"

namespace mercaro::app {

struct RVerifySetup {
    RVerifySettings Settings;
    TDisposableDomains Disposable;
};

// The settings file's [Verify] and [Network] DnsServers with the command line over them.
// Throws ECliError for a bad option, ECommandError for an unreadable disposable list.
RVerifySetup ReadVerifySetup(const TCliArgs& args);

// The options of the setup, for a command's syntax.
inline constexpr std::string_view kVerifyValueOptions[] = {"dns-server", "smtp-port", "helo",
                                                           "mail-from", "ini"};

// The options' lines for a command's usage text.
extern const std::string_view kVerifyOptionsUsage;

// One verdict per address, in order. Throws ECommandError when the resolver cannot start.
std::vector<RVerdict> VerifyAddresses(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                                      const std::stop_token& Stop);

// Verdicts by address (VerdictKey), in the words a project keeps them in.
using TAddressVerdicts = std::map<std::string, store::RStoredVerdict, std::less<>>;
// The address in ASCII lower case, as a project keys its verdicts.
std::string VerdictKey(std::string_view Address);
store::RStoredVerdict StoredVerdict(std::string_view Address, const RVerdict& Verdict);
// A project's verdicts by address.
TAddressVerdicts VerdictsByAddress(const std::vector<store::RStoredVerdict>& Verdicts);

}  // namespace mercaro::app
