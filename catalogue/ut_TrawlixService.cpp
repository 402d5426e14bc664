#include "catalogue/ut_TrawlixService.h"

#include <charconv>

#include "catalogue/ut_IniFile.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::chrono::milliseconds ReadTimeOut(const std::optional<std::string>& text) {
    if (!text)
        return kDefaultServiceTimeOut;
    int seconds = 0;
    const auto [ptr, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    // A time-out of 0 or less would mean none at all: the call could hang for ever.
    if (error != std::errc() || ptr != text->data() + text->size() || seconds <= 0)
        return kDefaultServiceTimeOut;
    return std::chrono::seconds(seconds);
}

}  // namespace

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
    if (!ini)
        return settings;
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
    const std::optional<TIniFile> ini = TIniFile::Load(IniFileName);
    if (!ini)
        return settings;
    const auto value = [&](const char* key) {
        return ini->Value(kNetworkIniSection, key).value_or("");
    };
    settings.Http.CaFile = value("CaFile");
    settings.Http.Proxy = value("Proxy");
    settings.Http.UserAgent = value("UserAgent");
    settings.Log = value("Log");
    return settings;
}

std::string ApplyNetworkSettings(const std::filesystem::path& IniFileName,
                                 const std::optional<std::string>& LogFile) {
    TNetworkSettings settings = ReadNetworkSettings(IniFileName);
    settings.Http.ResolveList = HttpSettings().ResolveList;
    SetHttpSettings(std::move(settings.Http));
    const std::string log = LogFile.value_or(settings.Log);
    std::string error;
    if (!OpenHttpLog(log, &error))
        return error;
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
    if (settings.Service.empty())
        return nullptr;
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
    if (Binding == nullptr)
        return nullptr;
    auto header = std::make_unique<AuthSoapHeader>();
    header->UserName = Settings.ServiceHeaderUserName;
    header->UserPassword = Settings.ServiceHeaderPassword;
    header->VerNo = kAuthSoapHeaderVerNo;
    Binding->SetOutgoingHeader(*header);
    return header;
}

}  // namespace mercaro
