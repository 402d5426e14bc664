// mercaro-catalogue-server: the reference catalogue service and plug-in folder.
//
//   mercaro-catalogue-server --config FILE                     serve until SIGINT or SIGTERM
//   mercaro-catalogue-server --config FILE --add-account NAME  add an account (or set its
//                                                              password)
//   mercaro-catalogue-server --hash-password                   print a HeaderPasswordHash
// Passwords come from MERCARO_PASSWORD or, without it, from the first line of standard input.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_PasswordInput.h"
#include "tools/catalogue-server/ut_CatalogueAccounts.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

namespace {

using namespace mercaro;

constexpr std::string_view kUsage =
    "usage: mercaro-catalogue-server --config FILE\n"
    "       mercaro-catalogue-server --config FILE --add-account NAME\n"
    "       mercaro-catalogue-server --hash-password\n"
    "  --config FILE        the server's ini file (see the example folder)\n"
    "  --add-account NAME   add the account NAME to the accounts file, or set its password\n"
    "  --hash-password      print the hash of a password for HeaderPasswordHash\n"
    "Passwords are read from MERCARO_PASSWORD, or else from the first line of standard input.\n";

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ReadPassword() {
    std::optional<std::string> password = PasswordFromEnvironment();
    if (!password) {
        password = ReadPasswordFromStdin("Password: ");
    }
    if (!password || password->empty()) {
        throw std::runtime_error("no password given");
    }
    return std::move(*password);
}

bool IsLoopback(const std::string& address) {
    return address.starts_with("127.") || address == "::1" || address == "localhost";
}

int Serve(const std::string& configFile) {
    const TCatalogueServerConfig config = LoadCatalogueServerConfig(configFile);
    TCatalogueServer server(config);
    if (!IsLoopback(config.Listen)) {
        std::fprintf(stderr,
                     "mercaro-catalogue-server: warning: serving plain HTTP on %s; passwords "
                     "cross the network unencrypted unless a TLS proxy stands in front\n",
                     config.Listen.c_str());
    }
    // The signals are taken by sigwait below, not by whichever thread they happen to hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    server.Start();
    std::printf("mercaro-catalogue-server: listening on %s\n", server.ServiceUrl().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--hash-password") {
        std::string password = ReadPassword();
        const std::string hash = HashPassword(password);
        WipeText(password);
        std::printf("%s\n", hash.c_str());
        return 0;
    }
    if (args.size() == 2 && args[0] == "--config") {
        return Serve(args[1]);
    }
    if (args.size() == 4 && args[0] == "--config" && args[2] == "--add-account") {
        const TCatalogueServerConfig config = LoadCatalogueServerConfig(args[1]);
        if (config.AccountsFile.empty()) {
            throw std::runtime_error("the configuration names no Accounts file");
        }
        std::string password = ReadPassword();
        try {
            AddAccount(config.AccountsFile, args[3], password);
        } catch (...) {
            WipeText(password);
            throw;
        }
        WipeText(password);
        std::printf("account '%s' saved in %s\n", args[3].c_str(), config.AccountsFile.c_str());
        return 0;
    }
    throw EUsage("unexpected arguments");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        std::fprintf(stderr, "mercaro-catalogue-server: %s\n%s", e.what(), kUsage.data());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mercaro-catalogue-server: %s\n", e.what());
        return 1;
    }
}
