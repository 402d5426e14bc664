/*
 * Decides whether the program shows Chinese or English and loads the texts for it. The command
 * line comes before the stored setting, and that before the system's locale; the first that names
 * a known language wins. TTranslations then records the language and owns the two translators, one
 * for the program's texts and one for Qt's, so it must live as long as they are to be shown.
 */
#include "shell/ut_Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "catalogue/ut_LocalCatalogue.h"
#include "core/ut_Text.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

constexpr char kLanguageOption[] = "--lang";

// Set and read on the GUI thread only.
TLanguage& ShownLanguageSlot() {
    static TLanguage language = TLanguage::Chinese;
    return language;
}

bool IsChineseName(std::u16string_view Name) {
    // The character after "zh" must be a separator: "zh", "ZH-tw" and "zh_CN" match, "zhx" does
    // not.
    return Name.size() >= 2 && SameTextAscii(Name.substr(0, 2), u"zh") &&
           (Name.size() == 2 || Name[2] == u'_' || Name[2] == u'-' || Name[2] == u'.');
}

}  // namespace

std::optional<TLanguage> LanguageNamed(std::u16string_view Name) {
    const std::u16string_view name = TrimText(Name);
    // English is taken only as the bare code: "en_US" names nothing here, so the choice passes to
    // the next source.
    if (SameTextAscii(name, u"en")) {
        return TLanguage::English;
    }
    if (IsChineseName(name)) {
        return TLanguage::Chinese;
    }
    return std::nullopt;
}

TLanguage SystemLanguage(std::u16string_view LocaleName) {
    return IsChineseName(TrimText(LocaleName)) ? TLanguage::Chinese : TLanguage::English;
}

// With "fr" on the command line, "zh-CN" in the setting and the locale "en_US", the first names
// nothing and the second gives Chinese. The locale step answers for any text, with English for all
// but Chinese, so there is always a result.
TLanguage ChooseLanguage(std::u16string_view CommandLine, std::u16string_view Setting,
                         std::u16string_view LocaleName) {
    if (const std::optional<TLanguage> chosen = LanguageNamed(CommandLine)) {
        return *chosen;
    }
    if (const std::optional<TLanguage> chosen = LanguageNamed(Setting)) {
        return *chosen;
    }
    return SystemLanguage(LocaleName);
}

std::u16string_view LanguageCode(TLanguage Language) {
    return Language == TLanguage::Chinese ? u"zh_CN" : u"en";
}

std::u16string LanguageArgument(const QStringList& Arguments) {
    const QString option = QString::fromLatin1(kLanguageOption);
    const QString prefix = option + QLatin1Char('=');
    std::u16string value;
    // Starts after the program's name. The last option wins: "--lang en --lang=zh" gives "zh". A
    // closing "--lang" with no value after it is passed over.
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (argument == option && i + 1 < Arguments.size()) {
            value = FromQString(Arguments[++i]);
        } else if (argument.startsWith(prefix)) {
            value = FromQString(argument.mid(prefix.size()));
        }
    }
    return value;
}

std::filesystem::path TranslationsFolder(const std::filesystem::path& ProgramFolder) {
    return ShippedDataFolder(ProgramFolder) / "translations";
}

TLanguage ShownLanguage() {
    return ShownLanguageSlot();
}

TTranslations::TTranslations() = default;

TTranslations::~TTranslations() {
    ShownLanguageSlot() = TLanguage::Chinese;
}

bool TTranslations::Install(TLanguage Language, const std::filesystem::path& Folder) {
    const QString code = ToQString(LanguageCode(Language));
    ShownLanguageSlot() = Language;
    // On a repeated call this destroys the former translator, and Qt drops a translator from the
    // application when it is destroyed.
    program_ = std::make_unique<QTranslator>();
    const bool loaded =
        program_->load(QStringLiteral("mercaro_") + code, QString::fromStdString(Folder.string()));
    if (loaded) {
        QCoreApplication::installTranslator(program_.get());
    }
    qt_ = std::make_unique<QTranslator>();
    if (qt_->load(QStringLiteral("qtbase_") + code,
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt_.get());
    }
    // Tells only whether the program's own texts were loaded; Qt's may be absent without changing
    // the answer.
    return loaded;
}

}  // namespace mercaro
