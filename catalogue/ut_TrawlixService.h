// Where the catalogue service is: "Trawlix.ini" in the program folder, section "Server".
//
//   Service               the service's base address, ending in "/": the endpoint is the base
//                         followed by "TrawlixService.asmx", the plug-in folder the base
//                         followed by "SearchEngine/" (joined as they stand, no "/" added)
//   ServiceNamespace      target namespace of the service (default "urn:mercaro:catalogue/")
//   AuthHeaderNamespace   namespace of the AuthSoapHeader element
//                         (default "urn:mercaro:catalogue/security")
//   ServiceHeaderUserName, ServiceHeaderPassword
//                         the credentials every call carries in its AuthSoapHeader
//   ServiceTimeOut        seconds a catalogue call may take (default 30)
//   PluginPublicKey       the base64 Ed25519 public keys whose plug-in signatures are trusted,
//                         separated by "," or blanks; the key may be repeated, one line each
//
// Section "Network" of the same file holds what every HTTP request of the program shares:
//
//   CaFile      a CA bundle trusted besides the system's store (a private catalogue server)
//   Proxy       the proxy for every request ("http://host:port"); empty: the environment's
//               http_proxy/https_proxy/no_proxy. MERCARO_RESOLVE, when set, bypasses both.
//   UserAgent   the User-Agent of every request, the search engines' and the crawler's;
//               absent: DefaultUserAgent(), the program's name and version; empty: each
//               request's own agent (a browser's for result pages, none for the others)
//   Contact     an e-mail address or web address where site owners can reach whoever runs
//               the program; with no UserAgent key the agent becomes
//               "Mercaro/<version> (+Contact)". Ignored when UserAgent is given.
//   Log         a file that gets one line per request and per failure caught in a worker
//
// Every read goes to the file anew; only the binding, once made, stays as it was made.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TrawlixService.h"
#include "core/ut_UserAgent.h"
#include "fetch/ut_Http.h"

namespace mercaro {

class TResolveOverride;

inline constexpr char kTrawlixIniFileName[] = "Trawlix.ini";
inline constexpr char kTrawlixIniSection[] = "Server";
inline constexpr char kDefaultServiceNamespace[] = "urn:mercaro:catalogue/";
inline constexpr char kDefaultAuthHeaderNamespace[] = "urn:mercaro:catalogue/security";
inline constexpr std::chrono::seconds kDefaultServiceTimeOut{30};

// The folder of the running program's file.
std::filesystem::path ProgramFolder();

// "Trawlix.ini" in a program folder.
std::filesystem::path TrawlixIniFile(const std::filesystem::path& AppPath);

// The program's version as the command line sends it with a catalogue request.
std::u16string ProgramVerNo();

// The section "Server" as it reads now. Missing file or keys give the defaults.
struct TTrawlixSettings {
    std::u16string Service;
    std::string ServiceNamespace = kDefaultServiceNamespace;
    std::string AuthHeaderNamespace = kDefaultAuthHeaderNamespace;
    std::u16string ServiceHeaderUserName;
    std::u16string ServiceHeaderPassword;
    std::chrono::milliseconds ServiceTimeOut = kDefaultServiceTimeOut;
    // Each value of the key as written; ParsePluginPublicKeys reads them.
    std::vector<std::string> PluginPublicKey;
};

TTrawlixSettings ReadTrawlixSettings(const std::filesystem::path& IniFileName);

inline constexpr char kNetworkIniSection[] = "Network";

struct TNetworkSettings {
    RHttpSettings Http;  // without the resolve list, which is no setting
    std::string Log;
    std::string DnsServers;  // "[Network] DnsServers": addresses, comma-separated
};

TNetworkSettings ReadNetworkSettings(const std::filesystem::path& IniFileName);

// An engine's own settings in the settings file: one section per engine code, one key per
// setting ("[BRAVE]" "ApiKey=..."). The file is read once, when the lookup is made; a blank
// value counts as none. The search run asks it for each setting a plug-in names.
using TEngineSettingLookup = std::function<std::optional<std::u16string>(std::u16string_view Engine,
                                                                         std::u16string_view Name)>;
TEngineSettingLookup EngineSettingsLookup(const std::filesystem::path& IniFileName);

// Makes the section "Network" of IniFileName the settings of every request from now on and
// opens its log; LogFile, when given, names the log instead (the command line's --log).
// Returns a sentence when the log cannot be opened, else empty.
std::string ApplyNetworkSettings(const std::filesystem::path& IniFileName,
                                 const std::optional<std::string>& LogFile = std::nullopt);

// The warning for a Service address whose calls, account and header passwords in them, go as
// plain "http://" to a host off this machine, or nothing. The host is read as curl reads the
// endpoint (an address without a scheme is http); 127.0.0.0/8, ::1 and "localhost" are this
// machine, and so is a name that Override (may be null) sends to such an address. An address
// curl cannot read sends nothing and is not warned of.
std::optional<std::string> PlainServiceWarning(std::u16string_view Service,
                                               const TResolveOverride* Override);

// One warning of TrawlixSettingsWarnings: its kind and what it names (the service's host, or
// the settings file), for a front end that words it in its own language, and its English
// sentence.
enum class TTrawlixWarning { PlainService, OpenToOthers };
struct RTrawlixWarning {
    TTrawlixWarning Kind = TTrawlixWarning::PlainService;
    std::string Subject;
    std::string Sentence;
};

// What a user is warned of before the settings file's passwords are used, empty when there is
// nothing to say: PlainServiceWarning under the name-lookup override in force, and a file that
// group or others may read (its passwords) or write (its Service and its trusted plug-in
// keys). A missing file warns of nothing. The command line writes the sentences to standard
// error, the desktop program its own words to its status line.
std::vector<RTrawlixWarning> TrawlixSettingsWarningList(const std::filesystem::path& IniFileName);
// The sentences of TrawlixSettingsWarningList.
std::vector<std::string> TrawlixSettingsWarnings(const std::filesystem::path& IniFileName);

class TMyTrawlixService {
public:
    // IniFileName: usually TrawlixIniFile(AppPath); the file need not exist.
    explicit TMyTrawlixService(std::filesystem::path IniFileName);
    virtual ~TMyTrawlixService() = default;
    TMyTrawlixService(const TMyTrawlixService&) = delete;
    TMyTrawlixService& operator=(const TMyTrawlixService&) = delete;

    [[nodiscard]] const std::filesystem::path& IniFileName() const { return FIniFileName; }
    [[nodiscard]] TTrawlixSettings Settings() const { return ReadTrawlixSettings(FIniFileName); }

    // The base address, or empty when the file or the key is missing.
    [[nodiscard]] std::u16string WCFServiceUrl() const;
    // WCFServiceUrl followed by "SearchEngine/".
    [[nodiscard]] std::u16string SearchEnginePath() const;
    // The cached binding to WCFServiceUrl + "TrawlixService.asmx"; null while no base address
    // is configured. Made on the first read with the settings of that moment.
    std::shared_ptr<TrawlixServiceSoap> MyTrawlixService();

private:
    std::filesystem::path FIniFileName;
    std::shared_ptr<TrawlixServiceSoap> FMyTrawlixService;
};

// Hands a header with the configured credentials and the fixed header version to the binding
// for its next call and returns it; null without a binding.
std::unique_ptr<AuthSoapHeader> CreateAuthSoapHeader(TrawlixServiceSoap* Binding,
                                                     const TTrawlixSettings& Settings);

}  // namespace mercaro
