// verify: whether harvested addresses reach a person. Reads the addresses, judges each with
// the layered rules of verify/ut_EmailVerify.h and prints one row per distinct address.
#include <cstdio>
#include <iterator>
#include <stop_token>
#include <string>
#include <vector>

#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_verify.h"
#include "app/commands.h"
#include "verify/ut_AddressInput.h"
#include "verify/ut_EmailVerify.h"

namespace mercaro::app {

namespace {

int RunVerify(const TCliArgs& args) {
    RVerifySetup setup = ReadVerifySetup(args);
    const std::vector<std::string> addresses =
        ReadAddressInput(ReadInput(args.Positionals().empty() ? "-" : args.Positionals().front()));

    std::stop_source stop;
    const TInterruptWatch interrupt([&stop] { stop.request_stop(); });
    const std::vector<RVerdict> verdicts =
        VerifyAddresses(std::move(setup), addresses, stop.get_token()).Verdicts;
    const bool interrupted = interrupt.Interrupted();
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
            "dns-failure, not-probed; mx the mail host used, or empty.\n" +
            std::string(kVerifyOptionsUsage) +
            "  INPUT            the addresses: a plain list, or a table (tab-separated or CSV)\n"
            "                   with an email column, the outputs of 'mercaro harvest' and the\n"
            "                   e-mail screen's exports included. Standard input when '-' or\n"
            "                   absent\n"
            "Ctrl-C stops: the addresses not judged yet print as unknown, exit 130.\n",
        .Syntax = {.Options = {std::begin(kVerifyValueOptions), std::end(kVerifyValueOptions)},
                   .Flags = {"smtp"},
                   .MaxPositionals = 1},
        .Run = RunVerify,
    };
}

}  // namespace mercaro::app
