#include "app/cli_verify.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/commands.h"
#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_Text.h"
#include "fetch/ut_DnsResolver.h"

namespace mercaro::app {

namespace {

std::optional<TIniFile> SettingsFile(const TCliArgs& args) {
    const std::filesystem::path ini =
        args.Value("ini") ? std::filesystem::path(*args.Value("ini"))
                          : FindIniFile(AppPathsOf(ProgramFolder()), kTrawlixIniFileName);
    return TIniFile::Load(ini);
}

// The command line's options over the setup of the settings file.
void ApplyOptions(const TCliArgs& args, RVerifySettings& settings) {
    settings.Probe = args.Flag("smtp");
    settings.Smtp.Port = static_cast<uint16_t>(args.Int("smtp-port", settings.Smtp.Port, 1, 65535));
    if (const std::optional<std::string> helo = args.Value("helo")) {
        settings.Smtp.Helo = *helo;
    }
    if (const std::optional<std::string> from = args.Value("mail-from")) {
        if (!IsDeliverableForm(*from)) {
            throw ECliError("--mail-from needs an address: '" + *from + "'");
        }
        settings.Smtp.MailFrom = *from;
    }
    if (settings.Smtp.Helo.empty() ||
        settings.Smtp.Helo.find_first_of(" \t\r\n") != std::string::npos) {
        throw ECliError("--helo needs a host name");
    }
}

}  // namespace

const std::string_view kVerifyOptionsUsage =
    "  --smtp           also ask the domain's mail server whether the mailbox exists\n"
    "                   (EHLO, MAIL FROM, RCPT TO the address and a made-up mailbox;\n"
    "                   never DATA). Mail servers may rate-limit or block a sender\n"
    "                   that probes, and outgoing port 25 is closed on many networks.\n"
    "                   At most one connection per mail host at a time and\n"
    "                   [Verify] ProbesPerMinute RCPT commands a minute to one host\n"
    "                   (default 30). Off by default: without it every address that\n"
    "                   passes the other checks is 'unknown, not-probed'\n"
    "  --dns-server HOST:PORT\n"
    "                   the DNS servers to ask (addresses, comma-separated); else\n"
    "                   MERCARO_DNS_SERVERS, else [Network] DnsServers of the settings,\n"
    "                   else the system's resolv.conf\n"
    "  --smtp-port N    the mail servers' port (default 25)\n"
    "  --helo NAME      the EHLO name (default [Verify] Helo, else this machine's name)\n"
    "  --mail-from ADDR the MAIL FROM address (default [Verify] MailFrom, else\n"
    "                   verify@ this machine's name)\n"
    "  --ini FILE       the settings file (default the desktop program's "
    "\"Trawlix.ini\"):\n"
    "                   [Verify] GreetingTimeout (seconds, default 5), CommandTimeout\n"
    "                   (10), ProbesPerMinute, Helo, MailFrom, DisposableList (a file\n"
    "                   of further disposable-mail domains, one a line)\n";

RVerifySetup ReadVerifySetup(const TCliArgs& args) {
    const std::optional<TIniFile> ini = SettingsFile(args);
    RVerifySetup setup;
    try {
        const std::vector<std::string> named = args.Value("dns-server")
                                                   ? ParseDnsServers(*args.Value("dns-server"))
                                                   : std::vector<std::string>();
        setup = mercaro::ReadVerifySetup(ini ? &*ini : nullptr, ShippedDataFolder(ProgramFolder()),
                                         named);
    } catch (const EDnsError& e) {
        throw ECliError(e.what());
    } catch (const EVerifySetupError& e) {
        throw ECommandError(std::string("verify: ") + e.what());
    }
    ApplyOptions(args, setup.Settings);
    return setup;
}

std::optional<RVerifySetup> ReadVerifyOption(const TCliArgs& args) {
    if (args.Flag("verify")) {
        return ReadVerifySetup(args);
    }
    if (args.Flag("smtp")) {
        throw ECliError("--smtp probes the addresses --verify judges: add --verify");
    }
    for (const std::string_view option : kVerifyValueOptions) {
        if (args.Value(option)) {
            throw ECliError("--" + std::string(option) + " goes with --verify");
        }
    }
    return std::nullopt;
}

RVerification VerifyAddresses(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                              const std::stop_token& Stop,
                              const std::vector<store::RStoredDnsAnswer>& Known) {
    try {
        return VerifyRecalling(std::move(Setup), Addresses, Known, Stop);
    } catch (const EDnsError& e) {
        throw ECommandError(std::string("verify: ") + e.what());
    }
}

}  // namespace mercaro::app
