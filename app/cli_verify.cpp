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

RVerifySettings ReadSettings(const TCliArgs& args, const std::optional<TIniFile>& ini) {
    RVerifySettings settings = ReadVerifySettings([&ini](std::string_view Key) {
        return ini ? ini->ReadString("Verify", Key, {}) : std::string();
    });
    try {
        const std::vector<std::string> named = args.Value("dns-server")
                                                   ? ParseDnsServers(*args.Value("dns-server"))
                                                   : std::vector<std::string>();
        settings.Dns.Servers =
            ChooseDnsServers(named, ini ? ini->ReadString("Network", "DnsServers", {}) : "");
    } catch (const EDnsError& e) {
        throw ECliError(e.what());
    }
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
    return settings;
}

TDisposableDomains ReadDisposable(const std::optional<TIniFile>& ini) {
    TDisposableDomains domains;
    domains.AddFile(ShippedDataFolder(ProgramFolder()) / kDisposableDomainsFileName);
    if (ini) {
        if (const std::string own = ini->ReadString("Verify", "DisposableList", {}); !own.empty()) {
            if (!std::filesystem::is_regular_file(own)) {
                throw ECommandError("verify: cannot read the disposable list '" + own + "'");
            }
            domains.AddFile(own);
        }
    }
    return domains;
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
    RVerifySettings settings = ReadSettings(args, ini);
    return {.Settings = std::move(settings), .Disposable = ReadDisposable(ini)};
}

std::vector<RVerdict> VerifyAddresses(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                                      const std::stop_token& Stop) {
    try {
        TEmailVerifier verifier(std::move(Setup.Settings), std::move(Setup.Disposable));
        return verifier.Verify(Addresses, Stop);
    } catch (const EDnsError& e) {
        throw ECommandError(std::string("verify: ") + e.what());
    }
}

std::string VerdictKey(std::string_view Address) {
    std::string key(Address);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

store::RStoredVerdict StoredVerdict(std::string_view Address, const RVerdict& Verdict) {
    return {.Address = Utf8ToText(Address),
            .State = Utf8ToText(VerifyStateName(Verdict.State)),
            .Reason = Utf8ToText(VerifyReasonName(Verdict.Reason)),
            .MailHost = Utf8ToText(Verdict.MailHost)};
}

TAddressVerdicts VerdictsByAddress(const std::vector<store::RStoredVerdict>& Verdicts) {
    TAddressVerdicts byAddress;
    for (const store::RStoredVerdict& verdict : Verdicts) {
        byAddress[VerdictKey(TextToUtf8(verdict.Address))] = verdict;
    }
    return byAddress;
}

}  // namespace mercaro::app
