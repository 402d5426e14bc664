// The language the desktop speaks, chosen once at its start: Chinese, the language of the
// texts in its code, or English. The program's translation file for the language
// (mercaro_<code>.qm, built from translations/) and Qt's own (qtbase_<code>.qm, for the
// standard buttons and dialogs) are installed before the first window. Under Chinese the
// program's file turns its few English-only texts Chinese and keeps every other text as it
// stands.
//
// The choice: "--lang en|zh_CN" on the command line, else "[General] Language=en|zh_CN" of the
// settings file ("system" or nothing: no choice), else the system's locale (zh* is Chinese,
// everything else English).
#pragma once

#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QTranslator;

namespace mercaro {

enum class TLanguage { English, Chinese };

inline constexpr std::u16string_view kLanguageSection = u"General";
inline constexpr std::u16string_view kLanguageKey = u"Language";
inline constexpr std::u16string_view kSystemLanguageName = u"system";

// "en" is English; "zh_CN", "zh" or another Chinese locale name ("zh-Hans", "zh_TW") Chinese,
// letter case aside; "system", empty or anything else names no language.
std::optional<TLanguage> LanguageNamed(std::u16string_view Name);

// The system's: Chinese for a locale named zh*, English for any other.
TLanguage SystemLanguage(std::u16string_view LocaleName);

// The command line's choice before the setting's before the system's locale.
TLanguage ChooseLanguage(std::u16string_view CommandLine, std::u16string_view Setting,
                         std::u16string_view LocaleName);

// "en" or "zh_CN": the translation files' and the setting's name of the language.
std::u16string_view LanguageCode(TLanguage Language);

// The value of "--lang X" or "--lang=X" in a program's arguments (the last one given); empty
// when there is none.
std::u16string LanguageArgument(const QStringList& Arguments);

// Where the program's .qm files are: "translations" in the folder of its shipped data.
std::filesystem::path TranslationsFolder(const std::filesystem::path& ProgramFolder);

// The language of the translations installed now (TTranslations); Chinese, the language of
// the code, while none are.
TLanguage ShownLanguage();

// The translators of one language, installed in the application while this lives.
class TTranslations {
public:
    TTranslations();
    ~TTranslations();
    TTranslations(const TTranslations&) = delete;
    TTranslations& operator=(const TTranslations&) = delete;

    // Installs the program's file for Language from Folder and Qt's own; a file missing or
    // unreadable is left out (the texts then show as in the code). False when the program's
    // file was not loaded.
    bool Install(TLanguage Language, const std::filesystem::path& Folder);

private:
    std::unique_ptr<QTranslator> program_;
    std::unique_ptr<QTranslator> qt_;
};

}  // namespace mercaro
