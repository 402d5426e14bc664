#include "catalogue/ut_TrawlixService.h"

#include <charconv>

#include "catalogue/ut_IniFile.h"
#include "core/ut_FileMode.h"
#include "core/ut_Resolve.h"
#include "core/ut_Text.h"
#include "fetch/ut_DnsResolver.h"

namespace mercaro {

namespace {

std::chrono::milliseconds ReadTimeOut(const std::optional<std::string>& text) {
    if (!text) {
        return kDefaultServiceTimeOut;
    }
    int seconds = 0;
    const auto [ptr, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    // A time-out of 0 or less would mean none at all: the call could hang for ever.
    if (error != std::errc() || ptr != text->data() + text->size() || seconds <= 0) {
        return kDefaultServiceTimeOut;
    }
    return std::chrono::seconds(seconds);
}

std::optional<std::string> OpenFileModeWarning(const std::filesystem::path& IniFileName) {
    const std::optional<std::string> open = OpenToOthers(IniFileName);
    if (!open) {
        return std::nullopt;
    }
    return IniFileName.string() + " " + *open +
           ", yet it holds the catalogue passwords and the trusted plug-in keys: run "
           "\"chmod 600\" on it";
}

}  // namespace

namespace {

// The host off this machine that Service's calls reach by plain http://, or nothing.
std::optional<std::string> PlainServiceHost(std::u16string_view Service,
                                            const TResolveOverride* Override) {
    if (Service.empty()) {
        return std::nullopt;
    }
    // The address the calls go to, as the binding makes it.
    return PlainHttpHostOffMachine(TextToUtf8(Service) + "TrawlixService.asmx", Override);
}

std::string PlainServiceSentence(const std::string& Host) {
    return "the catalogue service is reached by plain http:// at " + Host +
           ", which is not this machine: the account and header passwords travel unencrypted; "
           "give Service in Trawlix.ini an https:// address";
}

}  // namespace

std::optional<std::string> PlainServiceWarning(std::u16string_view Service,
                                               const TResolveOverride* Override) {
    const std::optional<std::string> host = PlainServiceHost(Service, Override);
    if (!host) {
        return std::nullopt;
    }
    return PlainServiceSentence(*host);
}

std::vector<RTrawlixWarning> TrawlixSettingsWarningList(const std::filesystem::path& IniFileName) {
    std::vector<RTrawlixWarning> warnings;
    const std::shared_ptr<const TResolveOverride> resolve = ActiveResolveOverride();
    if (std::optional<std::string> host =
            PlainServiceHost(ReadTrawlixSettings(IniFileName).Service, resolve.get())) {
        std::string sentence = PlainServiceSentence(*host);
        warnings.push_back({.Kind = TTrawlixWarning::PlainService,
                            .Subject = std::move(*host),
                            .Sentence = std::move(sentence)});
    }
    if (auto open = OpenFileModeWarning(IniFileName)) {
        warnings.push_back({.Kind = TTrawlixWarning::OpenToOthers,
                            .Subject = IniFileName.string(),
                            .Sentence = std::move(*open)});
    }
    return warnings;
}

std::vector<std::string> TrawlixSettingsWarnings(const std::filesystem::path& IniFileName) {
    std::vector<std::string> sentences;
    for (RTrawlixWarning& warning : TrawlixSettingsWarningList(IniFileName)) {
        sentences.push_back(std::move(warning.Sentence));
    }
    return sentences;
}

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : program.parent_path();
}

std::filesystem::path TrawlixIniFile(const std::filesystem::path& AppPath) {
    return AppPath / kTrawlixIniFileName;
}

std::u16string ProgramVerNo() {
    return Utf8ToText(MERCARO_PROGRAM_VERSION);
}

TTrawlixSettings ReadTrawlixSettings(const std::filesystem::path& IniFileName) {
    TTrawlixSettings settings;
    const std::optional<TIniFile> ini = TIniFile::Load(IniFileName);
    if (!ini) {
        return settings;
    }
    const auto value = [&](const char* key) { return ini->Value(kTrawlixIniSection, key); };
    settings.Service = Utf8ToText(value("Service").value_or(""));
    settings.ServiceNamespace = value("ServiceNamespace").value_or(kDefaultServiceNamespace);
    settings.AuthHeaderNamespace =
        value("AuthHeaderNamespace").value_or(kDefaultAuthHeaderNamespace);
    settings.ServiceHeaderUserName = Utf8ToText(value("ServiceHeaderUserName").value_or(""));
    settings.ServiceHeaderPassword = Utf8ToText(value("ServiceHeaderPassword").value_or(""));
    settings.ServiceTimeOut = ReadTimeOut(value("ServiceTimeOut"));
    settings.PluginPublicKey = ini->Values(kTrawlixIniSection, "PluginPublicKey");
    return settings;
}

TNetworkSettings ReadNetworkSettings(const std::filesystem::path& IniFileName) {
    TNetworkSettings settings;
    settings.Http.UserAgent = DefaultUserAgent();
    const std::optional<TIniFile> ini = TIniFile::Load(IniFileName);
    if (!ini) {
        return settings;
    }
    const auto value = [&](const char* key) {
        return ini->Value(kNetworkIniSection, key).value_or("");
    };
    settings.Http.CaFile = value("CaFile");
    settings.Http.Proxy = value("Proxy");
    if (std::optional<std::string> agent = ini->Value(kNetworkIniSection, "UserAgent")) {
        settings.Http.UserAgent = std::move(*agent);
    } else {
        settings.Http.UserAgent = UserAgentWithContact(value("Contact"));
    }
    settings.Log = value("Log");
    settings.DnsServers = value("DnsServers");
    return settings;
}

std::string ApplyNetworkSettings(const std::filesystem::path& IniFileName,
                                 const std::optional<std::string>& LogFile) {
    TNetworkSettings settings = ReadNetworkSettings(IniFileName);
    settings.Http.ResolveList = HttpSettings().ResolveList;
    SetHttpSettings(std::move(settings.Http));
    try {
        SetDnsServers(ParseDnsServers(settings.DnsServers));
    } catch (const EDnsError& e) {
        return "[Network] DnsServers of '" + IniFileName.string() + "': " + e.what();
    }
    const std::string log = LogFile.value_or(settings.Log);
    std::string error;
    if (!OpenHttpLog(log, &error)) {
        return error;
    }
    return {};
}

TMyTrawlixService::TMyTrawlixService(std::filesystem::path IniFileName)
    : FIniFileName(std::move(IniFileName)) {}

std::u16string TMyTrawlixService::WCFServiceUrl() const {
    return Settings().Service;
}

std::u16string TMyTrawlixService::SearchEnginePath() const {
    return WCFServiceUrl() + u"SearchEngine/";
}

std::shared_ptr<TrawlixServiceSoap> TMyTrawlixService::MyTrawlixService() {
    const TTrawlixSettings settings = Settings();
    if (settings.Service.empty()) {
        return nullptr;
    }
    if (!FMyTrawlixService) {
        const std::string endpoint = TextToUtf8(settings.Service) + "TrawlixService.asmx";
        FMyTrawlixService =
            GetTrawlixServiceSoap(false, endpoint,
                                  {.ServiceNamespace = settings.ServiceNamespace,
                                   .AuthHeaderNamespace = settings.AuthHeaderNamespace,
                                   .TimeOut = settings.ServiceTimeOut});
    }
    return FMyTrawlixService;
}

std::unique_ptr<AuthSoapHeader> CreateAuthSoapHeader(TrawlixServiceSoap* Binding,
                                                     const TTrawlixSettings& Settings) {
    if (Binding == nullptr) {
        return nullptr;
    }
    auto header = std::make_unique<AuthSoapHeader>();
    header->UserName = Settings.ServiceHeaderUserName;
    header->UserPassword = Settings.ServiceHeaderPassword;
    header->VerNo = kAuthSoapHeaderVerNo;
    Binding->SetOutgoingHeader(*header);
    return header;
}

TEngineSettingLookup EngineSettingsLookup(const std::filesystem::path& IniFileName) {
    auto ini = std::make_shared<const std::optional<TIniFile>>(TIniFile::Load(IniFileName));
    return [ini](std::u16string_view Engine,
                 std::u16string_view Name) -> std::optional<std::u16string> {
        if (!ini->has_value()) {
            return std::nullopt;
        }
        const std::optional<std::string> value =
            (*ini)->Value(TextToUtf8(Engine), TextToUtf8(Name));
        if (!value || TrimText(Utf8ToText(*value)).empty()) {
            return std::nullopt;
        }
        return Utf8ToText(*value);
    };
}

}  // namespace mercaro
