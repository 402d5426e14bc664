// The verification options `verify` and `harvest --verify` share: --smtp, --dns-server,
// --smtp-port, --helo, --mail-from and --ini, read in one place so that both commands judge
// an address alike.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_args.h"
#include "results/ut_AddressVerdicts.h"
#include "verify/ut_EmailVerify.h"
#include "verify/ut_VerifySetup.h"

namespace mercaro::app {

// The settings file's [Verify] and [Network] DnsServers with the command line over them.
// Throws ECliError for a bad option, ECommandError for an unreadable disposable list.
RVerifySetup ReadVerifySetup(const TCliArgs& args);

// --verify and the options that go only with it; nothing without --verify. Throws ECliError
// for such an option without it, and as ReadVerifySetup.
std::optional<RVerifySetup> ReadVerifyOption(const TCliArgs& args);

// The options of the setup, for a command's syntax.
inline constexpr std::string_view kVerifyValueOptions[] = {"dns-server", "smtp-port", "helo",
                                                           "mail-from", "ini"};

// The options' lines for a command's usage text.
extern const std::string_view kVerifyOptionsUsage;

// One verdict per address, in order, recalling the DNS answers Known (a project's); with the
// answers learnt. Throws ECommandError when the resolver cannot start.
RVerification VerifyAddresses(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                              const std::stop_token& Stop,
                              const std::vector<store::RStoredDnsAnswer>& Known = {});

}  // namespace mercaro::app
