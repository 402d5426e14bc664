// The engine settings dialog of the website search screen without its widgets: which fields
// it shows (from the settings a plug-in describes, with the values of the settings file), what
// it saves, and the saving into the engine's section ("[BRAVE] ApiKey=...") of the user's
// "Trawlix.ini". No Qt here, so that the rules are tested without a window; the dialog
// (frm_EngineSettings.h) only puts the fields into edit boxes. GUI thread, like the dialog.
//
// The settings file holds keys: the user's copy is written with owner-only rights, and no
// value of a secret setting goes into an error text.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AppPaths.h"
#include "core/ut_PluginExtras.h"
#include "shell/ut_SettingsFile.h"

namespace mercaro {

// The rights of the user's "Trawlix.ini" once the program wrote an engine setting to it.
inline constexpr mode_t kEngineSettingsFileMode = 0600;
// Longest settings file the save reads back in.
inline constexpr size_t kEngineSettingsFileMaxSize = size_t{1024} * 1024;

// Which of a plug-in's labels names a field: the Chinese one (LabelChinese, else Label) or,
// for a desktop speaking English, the English one (Label, else LabelChinese); the setting's
// name without either.
enum class TSettingCaptions { Chinese, English };

// One field of the dialog.
struct REngineSettingField {
    std::u16string Name;         // as the plug-in names it: the key in the engine's section
    std::u16string Caption;      // the label TSettingCaptions chooses, else Name
    std::u16string Placeholder;  // the plug-in's default, shown while the field is empty
    std::u16string Value;        // the settings file's value; empty when it has none
    bool Secret = false;         // masked; never shown or written anywhere else
    bool Required = false;       // the engine gives no page addresses without it

    bool operator==(const REngineSettingField&) const = default;
};

class TEngineSettingsForm {
public:
    // EngineCode: the section the values live in. Current gives the values the settings file
    // holds now (blank counts as none).
    TEngineSettingsForm(std::u16string EngineCode, const std::vector<RPluginSetting>& Settings,
                        const TEngineSettingLookup& Current,
                        TSettingCaptions Captions = TSettingCaptions::Chinese);

    [[nodiscard]] const std::u16string& EngineCode() const { return engineCode_; }
    // In the plug-in's order.
    [[nodiscard]] const std::vector<REngineSettingField>& Fields() const { return fields_; }
    // A field's value as typed; an index out of range is ignored.
    void SetValue(size_t Index, std::u16string Value);
    // Every field's value, trimmed, for the engine's section; an empty one removes its key.
    [[nodiscard]] std::vector<RIniValue> ValuesToSave() const;
    // The first required field without a value (blank counts as none), if any.
    [[nodiscard]] std::optional<size_t> FirstMissingRequired() const;
    // Its caption, or empty when none lacks one.
    [[nodiscard]] std::u16string MissingRequired() const;

private:
    std::u16string engineCode_;
    std::vector<REngineSettingField> fields_;
};

// The form of a plug-in file, which the caller has chosen as one that may run (the program's
// own). The section is the code the plug-in gives itself, else CatalogueCode, as the search
// run asks for the values. Nothing, with the reason in Error, when the file does not load; a
// plug-in without the settings export gives a form without fields.
std::optional<TEngineSettingsForm> ReadEngineSettingsForm(
    const std::filesystem::path& PluginFile, std::u16string_view CatalogueCode,
    const TEngineSettingLookup& Current, std::string* Error = nullptr,
    TSettingCaptions Captions = TSettingCaptions::Chinese);

// Writes Values into the section EngineCode of "Trawlix.ini" in Paths.IniWriteFolder, in one
// step, with kEngineSettingsFileMode (also when the file had wider rights). When that file does
// not exist yet, it starts as a copy of IniInUse (the file the program read, beside an installed
// program for instance), so that no other setting is lost. Returns the file written, or nothing
// with the reason in Error.
std::optional<std::filesystem::path> SaveEngineSettings(const RAppPaths& Paths,
                                                        const std::filesystem::path& IniInUse,
                                                        std::u16string_view EngineCode,
                                                        std::span<const RIniValue> Values,
                                                        std::string* Error = nullptr);

}  // namespace mercaro
