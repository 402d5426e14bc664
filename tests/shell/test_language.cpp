// The desktop's choice of language: the command line's over the settings' over the system's
// locale, the names each accepts, and where the translations are looked for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/ut_Language.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;

TEST(Language, NamesAreEnglishChineseOrNone) {
    const struct {
        std::u16string_view Name;
        std::optional<TLanguage> Expected;
    } cases[] = {
        {u"en", TLanguage::English},    {u"EN", TLanguage::English},
        {u" en ", TLanguage::English},  {u"zh_CN", TLanguage::Chinese},
        {u"zh", TLanguage::Chinese},    {u"zh-Hans", TLanguage::Chinese},
        {u"zh_TW", TLanguage::Chinese}, {u"ZH_cn", TLanguage::Chinese},
        {u"system", std::nullopt},      {u"", std::nullopt},
        {u"de", std::nullopt},          {u"zhx", std::nullopt},
        {u"english", std::nullopt},     {u"en_US", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageNamed(c.Name), c.Expected) << std::string(c.Name.begin(), c.Name.end());
    }
}

TEST(Language, TheCommandLineGoesBeforeTheSettingBeforeTheSystem) {
    const struct {
        std::u16string_view CommandLine;
        std::u16string_view Setting;
        std::u16string_view Locale;
        TLanguage Expected;
    } cases[] = {
        {u"", u"", u"zh_CN", TLanguage::Chinese},
        {u"", u"", u"zh_TW", TLanguage::Chinese},
        {u"", u"", u"en_GB", TLanguage::English},
        {u"", u"", u"C", TLanguage::English},
        {u"", u"", u"de_DE", TLanguage::English},
        {u"", u"system", u"zh_CN", TLanguage::Chinese},
        {u"", u"en", u"zh_CN", TLanguage::English},
        {u"", u"zh_CN", u"en_US", TLanguage::Chinese},
        {u"", u"klingon", u"en_US", TLanguage::English},
        {u"en", u"zh_CN", u"zh_CN", TLanguage::English},
        {u"zh_CN", u"en", u"en_US", TLanguage::Chinese},
        // A name the command line does not know leaves the choice to the others.
        {u"fr", u"zh_CN", u"en_US", TLanguage::Chinese},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseLanguage(c.CommandLine, c.Setting, c.Locale), c.Expected)
            << std::string(c.CommandLine.begin(), c.CommandLine.end()) << " / "
            << std::string(c.Setting.begin(), c.Setting.end()) << " / "
            << std::string(c.Locale.begin(), c.Locale.end());
    }
    EXPECT_EQ(LanguageCode(TLanguage::English), u"en");
    EXPECT_EQ(LanguageCode(TLanguage::Chinese), u"zh_CN");
}

TEST(Language, TheCommandLineNamesItWithOrWithoutAnEqualsSign) {
    const auto arguments = [](std::initializer_list<const char*> Words) {
        QStringList list{QStringLiteral("prTrawlixV10")};
        for (const char* word : Words) {
            list.push_back(QString::fromUtf8(word));
        }
        return list;
    };
    const struct {
        QStringList Arguments;
        std::u16string_view Expected;
    } cases[] = {
        {arguments({}), u""},
        {arguments({"--lang", "en"}), u"en"},
        {arguments({"--lang=zh_CN"}), u"zh_CN"},
        {arguments({"-style", "fusion", "--lang", "zh_CN"}), u"zh_CN"},
        {arguments({"--lang", "en", "--lang=zh_CN"}), u"zh_CN"},
        {arguments({"--lang"}), u""},
        {arguments({"--language", "en"}), u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageArgument(c.Arguments), c.Expected)
            << c.Arguments.join(u' ').toStdString();
    }
    // The program's own name is no option, whatever it is called.
    EXPECT_EQ(LanguageArgument({QStringLiteral("--lang=en")}), u"");
}

// Beside the program in a build tree or a portable copy; under share/mercaro when installed.
TEST(Language, TranslationsAreLookedForBesideTheShippedData) {
    const testing::TScratchDir dir("mercaro-language");
    const fs::path tree = dir.File("build/app");
    fs::create_directories(tree);
    EXPECT_EQ(TranslationsFolder(tree), tree / "translations");

    const fs::path bin = dir.File("prefix/bin");
    fs::create_directories(bin);
    EXPECT_EQ(TranslationsFolder(bin), bin / "translations") << "no share folder yet";
    fs::create_directories(dir.File("prefix/share/mercaro"));
    EXPECT_EQ(TranslationsFolder(bin), dir.File("prefix/share/mercaro/translations"));
}

}  // namespace
}  // namespace mercaro
