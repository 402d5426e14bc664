#include "screens/ut_EngineSettings.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "catalogue/ut_AtomicFile.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::u16string CaptionOf(const RPluginSetting& Setting, TSettingCaptions Captions) {
    const std::u16string& first =
        Captions == TSettingCaptions::English ? Setting.Label : Setting.LabelChinese;
    const std::u16string& second =
        Captions == TSettingCaptions::English ? Setting.LabelChinese : Setting.Label;
    if (!first.empty()) {
        return first;
    }
    return second.empty() ? Setting.Name : second;
}

void SetError(std::string* Error, std::string Message) {
    if (Error != nullptr) {
        *Error = std::move(Message);
    }
}

}  // namespace

TEngineSettingsForm::TEngineSettingsForm(std::u16string EngineCode,
                                         const std::vector<RPluginSetting>& Settings,
                                         const TEngineSettingLookup& Current,
                                         TSettingCaptions Captions)
    : engineCode_(std::move(EngineCode)) {
    for (const RPluginSetting& setting : Settings) {
        std::optional<std::u16string> value;
        if (Current) {
            value = Current(engineCode_, setting.Name);
        }
        fields_.push_back({.Name = setting.Name,
                           .Caption = CaptionOf(setting, Captions),
                           .Placeholder = setting.DefaultValue,
                           .Value = value.value_or(u""),
                           .Secret = setting.Secret,
                           .Required = setting.Required});
    }
}

void TEngineSettingsForm::SetValue(size_t Index, std::u16string Value) {
    if (Index < fields_.size()) {
        fields_[Index].Value = std::move(Value);
    }
}

std::vector<RIniValue> TEngineSettingsForm::ValuesToSave() const {
    std::vector<RIniValue> values;
    for (const REngineSettingField& field : fields_) {
        values.push_back({.Key = field.Name, .Value = std::u16string(TrimText(field.Value))});
    }
    return values;
}

std::optional<size_t> TEngineSettingsForm::FirstMissingRequired() const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Required && TrimText(fields_[i].Value).empty()) {
            return i;
        }
    }
    return std::nullopt;
}

std::u16string TEngineSettingsForm::MissingRequired() const {
    const std::optional<size_t> missing = FirstMissingRequired();
    return missing ? fields_[*missing].Caption : std::u16string();
}

std::optional<TEngineSettingsForm> ReadEngineSettingsForm(const std::filesystem::path& PluginFile,
                                                          std::u16string_view CatalogueCode,
                                                          const TEngineSettingLookup& Current,
                                                          std::string* Error,
                                                          TSettingCaptions Captions) {
    const std::unique_ptr<TPluginLibrary> library =
        TPluginLibrary::Load(PluginFile.string(), Error);
    if (library == nullptr) {
        return std::nullopt;
    }
    const TPluginExtras extras(*library);
    std::u16string code = extras.EngineCode().value_or(u"");
    if (code.empty()) {
        code = CatalogueCode;
    }
    return TEngineSettingsForm(std::move(code),
                               extras.Settings().value_or(std::vector<RPluginSetting>()), Current,
                               Captions);
}

std::optional<std::filesystem::path> SaveEngineSettings(const RAppPaths& Paths,
                                                        const std::filesystem::path& IniInUse,
                                                        std::u16string_view EngineCode,
                                                        std::span<const RIniValue> Values,
                                                        std::string* Error) {
    namespace fs = std::filesystem;
    if (TrimText(EngineCode).empty() || Paths.IniWriteFolder.empty()) {
        SetError(Error, "no engine section or no folder for the settings");
        return std::nullopt;
    }
    const fs::path target = Paths.IniWriteFolder / kTrawlixIniFileName;
    std::error_code ignored;
    // The user's copy, once there, is the one to change; before that the file read is.
    const fs::path base = fs::exists(target, ignored) ? target : IniInUse;
    std::string bytes;
    if (fs::exists(base, ignored)) {
        std::optional<std::string> read = ReadFileBytes(base, kEngineSettingsFileMaxSize, Error);
        if (!read) {
            // Writing without its content would lose every other setting.
            return std::nullopt;
        }
        bytes = std::move(*read);
    }
    if (!fs::is_directory(Paths.IniWriteFolder, ignored)) {
        std::error_code made;
        fs::create_directories(Paths.IniWriteFolder, made);
        if (made) {
            SetError(Error,
                     "cannot create '" + Paths.IniWriteFolder.string() + "': " + made.message());
            return std::nullopt;
        }
        // The config folder is the user's own, as XDG asks.
        fs::permissions(Paths.IniWriteFolder, fs::perms::owner_all, ignored);
    }
    if (!ReplaceFileContents(target, WithIniValues(bytes, EngineCode, Values),
                             kEngineSettingsFileMode, Error)) {
        return std::nullopt;
    }
    return target;
}

}  // namespace mercaro
