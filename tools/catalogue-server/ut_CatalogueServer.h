// The reference catalogue server: the catalogue service's one operation at
// "/TrawlixServiceShare/TrawlixService.asmx" (SOAP 1.2, document/literal; its description at
// "?wsdl") and the signed plug-in files at "/TrawlixServiceShare/SearchEngine/<file>".
//
// Configuration (an ini file, section "Server"; relative paths are taken from the file's
// folder):
//   Listen               address to listen on (default 127.0.0.1)
//   Port                 port (default 0: any free port, announced at start)
//   PluginFolder         folder of the plug-in files served (plain names only)
//   Catalogue            the catalogue's JSON file (ut_CatalogueNodes.h)
//   Accounts             the accounts file (ut_CatalogueAccounts.h)
//   HeaderUserName       the AuthSoapHeader user name every call must carry
//   HeaderPasswordHash   crypto_pwhash_str hash of the AuthSoapHeader password
//   ServiceNamespace, AuthHeaderNamespace
//                        as the clients' "Trawlix.ini" has them
//   MaxRequestBytes      largest request body accepted (default 65536)
//   RequestDeadlineSeconds
//                        time a request's head and body may take to arrive (default 10)
//   MaxConnectionsPerAddress
//                        connections one client address may hold at a time (default 4)
//   MaxFailedSignIns, SignInWindowSeconds
//                        failed sign-ins a client address or an account may have within the
//                        window before its calls are refused without a look at the password
//                        (defaults 10 and 300); every failure is logged on standard error
//
// A request that is not a well-formed call of the operation gets a SOAP fault (Sender, HTTP
// 400); wrong header credentials or a wrong account or password get a Sender fault too; a
// server-side failure gets a Receiver fault (HTTP 500); a refused call gets a Sender fault with
// HTTP 429. Plug-in names other than plain file
// names (letters, digits, ".", "_", "-", not starting with ".") get 400.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/catalogue-server/ut_CatalogueNodes.h"
#include "tools/catalogue-server/ut_GuardedHttpServer.h"
#include "tools/catalogue-server/ut_SignInGuard.h"

namespace mercaro {

inline constexpr char kServiceSharePath[] = "/TrawlixServiceShare/";
inline constexpr char kServiceEndpointPath[] = "/TrawlixServiceShare/TrawlixService.asmx";
inline constexpr char kPluginFolderPath[] = "/TrawlixServiceShare/SearchEngine/";

struct TCatalogueServerConfig {
    std::string Listen = "127.0.0.1";
    int Port = 0;
    std::filesystem::path PluginFolder;
    std::filesystem::path CatalogueFile;
    std::filesystem::path AccountsFile;
    std::string HeaderUserName;
    std::string HeaderPasswordHash;
    std::string ServiceNamespace;
    std::string AuthHeaderNamespace;
    size_t MaxRequestBytes = size_t{64} * 1024;
    int RequestDeadlineSeconds = 10;
    size_t MaxConnectionsPerAddress = 4;
    size_t MaxFailedSignIns = 10;
    int SignInWindowSeconds = 300;
};

// What the sign-in checks have done so far.
struct TSignInCounts {
    size_t PasswordHashChecks = 0;  // slow password verifications run
    size_t HeaderRejections = 0;    // calls turned away for their AuthSoapHeader
    size_t Refusals = 0;            // calls refused by the failed sign-in limit
};

// Throws std::runtime_error for a missing file or a value that cannot be used.
TCatalogueServerConfig LoadCatalogueServerConfig(const std::filesystem::path& ConfigFile);

// A request body read as a call of the operation: the texts it carries, or why it is not one.
// Nothing is checked against accounts here. The passwords are wiped when the call goes.
struct TCatalogueCall {
    enum class TError {
        None,
        NotXml,            // not well-formed XML
        OtherSoapVersion,  // an envelope, but not SOAP 1.2's
        NotSoap12,         // no envelope at all
        UnknownOperation,  // the body calls no operation this service has
    };
    TCatalogueCall() = default;
    ~TCatalogueCall();
    TCatalogueCall(const TCatalogueCall&) = delete;
    TCatalogueCall& operator=(const TCatalogueCall&) = delete;
    TCatalogueCall(TCatalogueCall&&) = default;

    TError Error = TError::None;
    bool HasHeader = false;  // an AuthSoapHeader in the header namespace is present
    std::string HeaderUserName;
    std::string HeaderPassword;
    std::string Account;
    std::string Password;
};

// Reads Body as a call of GetTreeSearchEngineAllToList in ServiceNamespace with its
// AuthSoapHeader in AuthHeaderNamespace. Kept apart from the HTTP side so that it can be
// fuzzed without a socket.
TCatalogueCall ReadCatalogueCall(std::string_view Body, std::string_view ServiceNamespace,
                                 std::string_view AuthHeaderNamespace);

// The answer of GetTreeSearchEngineAllToList in ServiceNamespace that sends Nodes: the body's
// wrapper around the result element around one Tree_SearchEngineModel per node.
std::string CatalogueAnswer(std::string_view ServiceNamespace,
                            const std::vector<TCatalogueNode>& Nodes);

// True for a name the plug-in folder may serve.
bool IsPlainPluginFileName(std::string_view Name);

class TCatalogueServer {
public:
    // Loads and checks the catalogue and the settings; throws std::runtime_error.
    explicit TCatalogueServer(TCatalogueServerConfig Config);
    // Stops and waits for the listening thread, if Start made one.
    ~TCatalogueServer();
    TCatalogueServer(const TCatalogueServer&) = delete;
    TCatalogueServer& operator=(const TCatalogueServer&) = delete;

    // Binds the configured address and port; returns the port. Throws std::runtime_error.
    int Bind();
    // Serves until Stop; call after Bind.
    void Serve();
    // Bind, then Serve on a thread of its own.
    void Start();
    void Stop();

    [[nodiscard]] int Port() const { return port_; }
    // "http://<listen>:<port>/TrawlixServiceShare/", the clients' "Service" value.
    [[nodiscard]] std::string ServiceUrl() const;
    [[nodiscard]] TSignInCounts SignInCounts() const;

private:
    void Route();
    void HandleCall(const httplib::Request& Request, httplib::Response& Response);
    void HandleDescription(const httplib::Request& Request, httplib::Response& Response) const;
    void HandlePluginFile(const httplib::Request& Request, httplib::Response& Response) const;
    bool CheckPassword(std::string_view Hash, std::string_view Password);
    void CountSignIn(size_t TSignInCounts::*Field);
    void FailedSignIn(const std::string& Address, const std::string& Account, const char* What);

    TCatalogueServerConfig config_;
    std::vector<TCatalogueNode> nodes_;
    TGuardedHttpServer server_;
    TSignInLimiter limiter_;
    THeaderCredentials headerCredentials_;
    mutable std::mutex countsMutex_;
    TSignInCounts counts_;
    // Each password check takes libsodium's interactive memory limit; two at a time bound
    // what a burst of requests can take.
    std::counting_semaphore<2> hashing_{2};
    std::thread thread_;
    int port_ = 0;
};

}  // namespace mercaro
