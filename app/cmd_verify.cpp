// verify: whether harvested addresses reach a person. Reads the addresses, judges each with
// the layered rules of verify/ut_EmailVerify.h and prints one row per distinct address.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "fetch/ut_DnsResolver.h"
#include "verify/ut_AddressInput.h"
#include "verify/ut_EmailVerify.h"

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

int RunVerify(const TCliArgs& args) {
    const std::optional<TIniFile> ini = SettingsFile(args);
    RVerifySettings settings = ReadSettings(args, ini);
    const std::vector<std::string> addresses =
        ReadAddressInput(ReadInput(args.Positionals().empty() ? "-" : args.Positionals().front()));

    std::stop_source stop;
    std::vector<RVerdict> verdicts;
    bool interrupted = false;
    try {
        TEmailVerifier verifier(std::move(settings), ReadDisposable(ini));
        const TInterruptWatch interrupt([&stop] { stop.request_stop(); });
        verdicts = verifier.Verify(addresses, stop.get_token());
        interrupted = interrupt.Interrupted();
    } catch (const EDnsError& e) {
        throw ECommandError(std::string("verify: ") + e.what());
    }
    std::string out = "email\tstate\treason\tmx\n";
    for (size_t i = 0; i < addresses.size(); ++i) {
        out += addresses[i] + "\t" + std::string(VerifyStateName(verdicts[i].State)) + "\t" +
               std::string(VerifyReasonName(verdicts[i].Reason)) + "\t" + verdicts[i].MailHost +
               "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return interrupted ? kInterruptedExitCode : 0;
}

}  // namespace

TCommand VerifyCommand() {
    return {
        .Name = "verify",
        .Summary = "tell which harvested addresses reach a person",
        .Usage =
            "usage: mercaro verify [--smtp] [--dns-server HOST:PORT] [--smtp-port N]\n"
            "                      [--helo NAME] [--mail-from ADDR] [--ini FILE] [INPUT|-]\n"
            "Prints 'email<TAB>state<TAB>reason<TAB>mx', one row per distinct address (letter\n"
            "case does not count) in input order. state is deliverable, undeliverable, risky\n"
            "or unknown; reason one of ok, syntax, no-domain, null-mx, no-mail-server,\n"
            "disposable, catch-all, mailbox-refused, temporary, smtp-unreachable,\n"
            "dns-failure, not-probed; mx the mail host used, or empty.\n"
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
            "                   of further disposable-mail domains, one a line)\n"
            "  INPUT            the addresses: a plain list, or a table (tab-separated or CSV)\n"
            "                   with an email column, the outputs of 'mercaro harvest' and the\n"
            "                   e-mail screen's exports included. Standard input when '-' or\n"
            "                   absent\n"
            "Ctrl-C stops: the addresses not judged yet print as unknown, exit 130.\n",
        .Syntax = {.Options = {"dns-server", "smtp-port", "helo", "mail-from", "ini"},
                   .Flags = {"smtp"},
                   .MaxPositionals = 1},
        .Run = RunVerify,
    };
}

}  // namespace mercaro::app
