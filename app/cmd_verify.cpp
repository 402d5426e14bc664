// verify: whether harvested addresses reach a person. Reads the addresses, judges each with
// the layered rules of verify/ut_EmailVerify.h and prints one row per distinct address.
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_verify.h"
#include "app/commands.h"
#include "store/ut_ProjectStore.h"
#include "verify/ut_AddressInput.h"
#include "verify/ut_EmailVerify.h"

namespace mercaro::app {

namespace {

int RunVerify(const TCliArgs& args) {
    RVerifySetup setup = ReadVerifySetup(args);
    const std::vector<std::string> addresses =
        ReadAddressInput(ReadInput(args.Positionals().empty() ? "-" : args.Positionals().front()));

    // Before any thread starts (the project's writer, the probes'): each inherits the blocked
    // signals, and one that did not would take Ctrl-C and end the process with nothing kept.
    std::stop_source stop;
    const TInterruptWatch interrupt([&stop] { stop.request_stop(); });
    // --project: its young DNS answers serve, and it keeps the verdicts and what was learnt.
    std::unique_ptr<store::TProjectWriter> project;
    std::vector<store::RStoredDnsAnswer> known;
    if (const std::optional<std::string> file = args.Value("project")) {
        try {
            project = std::make_unique<store::TProjectWriter>(*file);
            known = store::TProjectReader(*file).DnsAnswers();
        } catch (const store::EProjectError& e) {
            throw ECommandError(e.what());
        }
    }
    const RVerification verification =
        VerifyAddresses(std::move(setup), addresses, stop.get_token(), known);
    const std::vector<RVerdict>& verdicts = verification.Verdicts;
    const bool interrupted = interrupt.Interrupted();
    // A verification cut short would put "unknown" over what an earlier one learnt.
    if (project != nullptr && !interrupted) {
        try {
            KeepVerification(*project, addresses, verification);
            project->Flush();
        } catch (const store::EProjectError& e) {
            throw ECommandError(e.what());
        }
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

std::vector<std::string> VerifyCommandOptions() {
    std::vector<std::string> options(std::begin(kVerifyValueOptions),
                                     std::end(kVerifyValueOptions));
    options.emplace_back("project");
    return options;
}

}  // namespace

TCommand VerifyCommand() {
    return {
        .Name = "verify",
        .Summary = "tell which harvested addresses reach a person",
        .Usage =
            "usage: mercaro verify [--smtp] [--dns-server HOST:PORT] [--smtp-port N]\n"
            "                      [--helo NAME] [--mail-from ADDR] [--ini FILE]\n"
            "                      [--project FILE] [INPUT|-]\n"
            "Prints 'email<TAB>state<TAB>reason<TAB>mx', one row per distinct address (letter\n"
            "case does not count) in input order. state is deliverable, undeliverable, risky\n"
            "or unknown; reason one of ok, syntax, no-domain, null-mx, no-mail-server,\n"
            "disposable, catch-all, mailbox-refused, temporary, smtp-unreachable,\n"
            "dns-failure, not-probed; mx the mail host used, or empty.\n" +
            std::string(kVerifyOptionsUsage) +
            "  --project FILE   keep the verdicts and the DNS answers in the project (see\n"
            "                   'mercaro harvest --project'); a later verification of it asks\n"
            "                   no name again whose answer is younger than [Verify]\n"
            "                   CacheHours (default 24)\n"
            "  INPUT            the addresses: a plain list, or a table (tab-separated or CSV)\n"
            "                   with an email column, the outputs of 'mercaro harvest' and the\n"
            "                   e-mail screen's exports included. Standard input when '-' or\n"
            "                   absent\n"
            "Ctrl-C stops: the addresses not judged yet print as unknown, exit 130.\n",
        .Syntax = {.Options = VerifyCommandOptions(), .Flags = {"smtp"}, .MaxPositionals = 1},
        .Run = RunVerify,
    };
}

}  // namespace mercaro::app
