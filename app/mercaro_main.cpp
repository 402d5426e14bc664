// mercaro: the command line. Picks the command named by the first argument from the
// dispatch table, parses the rest with that command's syntax and runs it.
#include <curl/curl.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "app/cli_io.h"
#include "app/commands.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_FileLimit.h"
#include "core/ut_Text.h"

namespace mercaro::app {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::vector<TCommand> Commands() {
    return {PluginUrlsCommand(), PluginDecodeCommand(), HarvestCommand(), SearchCommand(),
            CatalogueCommand(),  EnginesCommand(),      EnqueueCommand(), WorkerCommand(),
            ExportCommand(),     VerifyCommand()};
}

void PrintCommandList(std::FILE* stream) {
    std::fputs("usage: mercaro COMMAND [ARGS...]\n\ncommands:\n", stream);
    for (const TCommand& command : Commands()) {
        std::fprintf(stream, "  %-15.*s %.*s\n", static_cast<int>(command.Name.size()),
                     command.Name.data(), static_cast<int>(command.Summary.size()),
                     command.Summary.data());
    }
    std::fputs(
        "\nRun 'mercaro COMMAND --help' for the options of a command,\n"
        "'mercaro --version' for the program's version.\n",
        stream);
}

void PrintError(const std::string& message) {
    WriteMessageLine("mercaro: " + message);
}

constexpr char kLogUsage[] =
    "\nEvery command also takes:\n"
    "  --log FILE       one line per HTTP request and per failure caught in a worker\n"
    "                   (default: [Network] Log of \"Trawlix.ini\"; none when unset)\n";

// Every command's requests follow the section "Network" of the settings file the command
// uses ("--ini", else the desktop program's), as the desktop's do.
void ApplyNetwork(const TCliArgs& args) {
    const std::filesystem::path ini =
        args.Value("ini") ? std::filesystem::path(*args.Value("ini"))
                          : FindIniFile(AppPathsOf(ProgramFolder()), kTrawlixIniFileName);
    const std::string error = ApplyNetworkSettings(ini, args.Value("log"));
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
}

int RunCommand(const TCommand& command, std::span<const std::string> rest) {
    try {
        TCliSyntax syntax = command.Syntax;
        syntax.Options.emplace_back("log");
        const TCliArgs args(rest, syntax);
        if (args.HelpWanted()) {
            std::fwrite(command.Usage.data(), 1, command.Usage.size(), stdout);
            std::fputs(kLogUsage, stdout);
            return 0;
        }
        ApplyNetwork(args);
        return command.Run(args);
    } catch (const ECliError& e) {
        // The error and where the options are; the whole usage text would bury the error.
        const std::string name(command.Name);
        PrintError(name + ": " + e.what());
        WriteMessageLine("see 'mercaro " + name + " --help'");
        return kExitUsage;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return kExitFailure;
    } catch (...) {
        PrintError(std::string(command.Name) + ": unexpected failure");
        return kExitFailure;
    }
}

int Main(std::span<const std::string> args) {
    if (args.empty()) {
        PrintCommandList(stderr);
        return kExitUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        PrintCommandList(stdout);
        return 0;
    }
    if (name == "--version" || name == "-V" || name == "version") {
        std::printf("mercaro %s\n", TextToUtf8(ProgramVerNo()).c_str());
        return 0;
    }
    for (const TCommand& command : Commands()) {
        if (command.Name == name) {
            return RunCommand(command, args.subspan(1));
        }
    }
    PrintError("unknown command '" + name + "'");
    PrintCommandList(stderr);
    return kExitUsage;
}

}  // namespace

}  // namespace mercaro::app

int main(int argc, char** argv) {
    // libcurl's global state must be set up before any thread exists; later commands
    // download from worker threads.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("mercaro: cannot initialise libcurl\n", stderr);
        return 1;
    }
    // A harvest of many threads needs more descriptors than the usual soft limit.
    mercaro::RaiseOpenFileLimit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = mercaro::app::Main(args);
    curl_global_cleanup();
    return code;
}
