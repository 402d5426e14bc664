// The engine settings dialog's rules without widgets: the fields a plug-in's settings make,
// the values saved, and the saving into the user's "Trawlix.ini" (a copy of the file read
// when there is none yet, owner-only rights, every other setting kept, errors without values);
// and the dialog's keys: Enter saves, an empty required box is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "core/ut_Text.h"
#include "screens/frm_EngineSettings.h"
#include "screens/ut_EngineSettings.h"
#include "shell/ut_QtText.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFileBytes;
using testing::TScratchDir;
using testing::WriteFileBytes;

const std::vector<RPluginSetting> kSettings{
    {.Name = u"ApiKey",
     .Label = u"API key",
     .LabelChinese = u"API 密钥",
     .DefaultValue = u"",
     .Secret = true,
     .Required = true},
    {.Name = u"Endpoint",
     .Label = u"Service address",
     .LabelChinese = u"",
     .DefaultValue = u"http://127.0.0.1:9/",
     .Secret = false,
     .Required = false},
    {.Name = u"Region",
     .Label = u"",
     .LabelChinese = u"",
     .DefaultValue = u"",
     .Secret = false,
     .Required = true},
};

// Values as a settings file holds them, by "engine/name".
TEngineSettingLookup Lookup(std::map<std::u16string, std::u16string> Values) {
    return [Values = std::move(Values)](std::u16string_view Engine,
                                        std::u16string_view Name) -> std::optional<std::u16string> {
        const auto found = Values.find(std::u16string(Engine) + u"/" + std::u16string(Name));
        return found == Values.end() ? std::nullopt : std::optional(found->second);
    };
}

mode_t ModeOf(const fs::path& File) {
    struct stat info {};
    EXPECT_EQ(::stat(File.c_str(), &info), 0) << File;
    return info.st_mode & 07777;
}

TEST(EngineSettingsForm, FieldsComeFromTheSettingsAndTheFileValuesFromTheEngineSection) {
    const TEngineSettingsForm form(u"BRAVE", kSettings,
                                   Lookup({{u"BRAVE/ApiKey", u"k-1"}, {u"OTHER/Region", u"x"}}));
    EXPECT_EQ(form.EngineCode(), u"BRAVE");
    EXPECT_THAT(form.Fields(),
                ElementsAre(REngineSettingField{u"ApiKey", u"API 密钥", u"", u"k-1", true, true},
                            REngineSettingField{u"Endpoint", u"Service address",
                                                u"http://127.0.0.1:9/", u"", false, false},
                            REngineSettingField{u"Region", u"Region", u"", u"", false, true}));
    EXPECT_EQ(form.MissingRequired(), u"Region") << "another engine's value is not this one's";
}

// A desktop speaking English names the fields by the plug-in's English labels first.
TEST(EngineSettingsForm, CaptionsFollowTheLanguageThenFallBack) {
    const struct {
        TSettingCaptions Captions;
        std::vector<std::u16string> Expected;
    } cases[] = {
        {TSettingCaptions::Chinese, {u"API 密钥", u"Service address", u"Region", u"区域"}},
        {TSettingCaptions::English, {u"API key", u"Service address", u"Region", u"区域"}},
    };
    std::vector<RPluginSetting> settings = kSettings;
    settings.push_back({.Name = u"Zone",
                        .Label = u"",
                        .LabelChinese = u"区域",
                        .DefaultValue = u"",
                        .Secret = false,
                        .Required = false});
    for (const auto& c : cases) {
        const TEngineSettingsForm form(u"BRAVE", settings, {}, c.Captions);
        std::vector<std::u16string> captions;
        for (const REngineSettingField& field : form.Fields()) {
            captions.push_back(field.Caption);
        }
        EXPECT_EQ(captions, c.Expected) << static_cast<int>(c.Captions);
    }
}

TEST(EngineSettingsForm, ValuesToSaveAreTheTypedOnesTrimmedAndEmptyOnesStay) {
    TEngineSettingsForm form(u"BRAVE", kSettings, Lookup({{u"BRAVE/Endpoint", u"old"}}));
    form.SetValue(0, u"  key  ");
    form.SetValue(1, u"");
    form.SetValue(2, u"de");
    form.SetValue(3, u"ignored: no such field");
    EXPECT_THAT(form.ValuesToSave(),
                ElementsAre(RIniValue{u"ApiKey", u"key"}, RIniValue{u"Endpoint", u""},
                            RIniValue{u"Region", u"de"}));
    EXPECT_EQ(form.MissingRequired(), u"");
    form.SetValue(0, u"   ");
    EXPECT_EQ(form.MissingRequired(), u"API 密钥");
    // Without a settings file every field starts empty.
    EXPECT_EQ(TEngineSettingsForm(u"BRAVE", kSettings, {}).Fields()[0].Value, u"");
}

class SaveEngineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        paths_.ProgramFolder = dir_.File("bin");
        paths_.Portable = false;
        paths_.IniWriteFolder = dir_.File("config") / "mercaro";
        paths_.IniFolders = {paths_.IniWriteFolder, paths_.ProgramFolder};
        besideProgram_ = dir_.Write("bin/Trawlix.ini",
                                    "[Server]\nService=http://127.0.0.1:1/\n[Network]\nProxy=\n");
    }
    [[nodiscard]] fs::path Target() const { return paths_.IniWriteFolder / "Trawlix.ini"; }

    TScratchDir dir_;
    RAppPaths paths_;
    fs::path besideProgram_;
};

TEST_F(SaveEngineSettingsTest, TheFirstSaveCopiesTheFileReadAndWritesOwnerOnly) {
    const std::vector<RIniValue> values{{u"ApiKey", u"secret-1"}, {u"Endpoint", u""}};
    std::string error;
    const auto written = SaveEngineSettings(paths_, besideProgram_, u"BRAVE", values, &error);
    ASSERT_EQ(written, Target()) << error;
    EXPECT_EQ(ModeOf(Target()), 0600u);
    EXPECT_EQ(ModeOf(paths_.IniWriteFolder), 0700u) << "a config folder it made is the user's";
    const auto ini = TIniFile::Load(Target());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString("Server", "Service", ""), "http://127.0.0.1:1/");
    EXPECT_TRUE(ini->Value("Network", "Proxy").has_value());
    EXPECT_EQ(ini->ReadString("BRAVE", "ApiKey", ""), "secret-1");
    EXPECT_FALSE(ini->Value("BRAVE", "Endpoint").has_value()) << "an empty field writes nothing";
    EXPECT_THAT(ReadFileBytes(besideProgram_), Not(HasSubstr("secret")))
        << "the program's file stays as it was";

    // The next save starts from the user's copy, not from the program's file again.
    WriteFileBytes(besideProgram_, "[Server]\nService=http://127.0.0.1:2/\n");
    ASSERT_TRUE(SaveEngineSettings(paths_, Target(), u"MOJEEK", values, &error)) << error;
    const auto again = TIniFile::Load(Target());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ReadString("Server", "Service", ""), "http://127.0.0.1:1/");
    EXPECT_EQ(again->ReadString("BRAVE", "ApiKey", ""), "secret-1");
    EXPECT_EQ(again->ReadString("MOJEEK", "ApiKey", ""), "secret-1");
}

TEST_F(SaveEngineSettingsTest, AnExistingUserFileWithWiderRightsIsNarrowed) {
    fs::create_directories(paths_.IniWriteFolder);
    WriteFileBytes(Target(), "[BRAVE]\nApiKey=old\nEndpoint=e\n");
    fs::permissions(Target(), fs::perms(0644));
    const std::vector<RIniValue> values{{u"ApiKey", u"new"}};
    ASSERT_TRUE(SaveEngineSettings(paths_, Target(), u"BRAVE", values));
    EXPECT_EQ(ModeOf(Target()), 0600u);
    EXPECT_EQ(ReadFileBytes(Target()), "[BRAVE]\r\nApiKey=new\r\nEndpoint=e\r\n");
    EXPECT_EQ(fs::directory_iterator(paths_.IniWriteFolder)->path(), Target())
        << "no temporary file is left beside it";
}

TEST_F(SaveEngineSettingsTest, FailuresWriteNothingAndNeverNameAValue) {
    struct TCase {
        const char* Name;
        std::function<void(RAppPaths&, fs::path&)> Arrange;
    };
    const std::vector<TCase> cases{
        {"the file read cannot be read (a folder)",
         [this](RAppPaths&, fs::path& inUse) {
             inUse = dir_.File("folder.ini");
             fs::create_directories(inUse);
         }},
        {"the config folder cannot be made (a file is in the way)",
         [this](RAppPaths& paths, fs::path&) {
             paths.IniWriteFolder = dir_.Write("blocked", "x") / "mercaro";
         }},
        {"no config folder at all",
         [](RAppPaths& paths, fs::path&) { paths.IniWriteFolder.clear(); }},
    };
    for (const TCase& c : cases) {
        RAppPaths paths = paths_;
        fs::path inUse = besideProgram_;
        c.Arrange(paths, inUse);
        const std::vector<RIniValue> values{{u"ApiKey", u"very-secret-value"}};
        std::string error;
        EXPECT_FALSE(SaveEngineSettings(paths, inUse, u"BRAVE", values, &error)) << c.Name;
        EXPECT_FALSE(error.empty()) << c.Name;
        EXPECT_THAT(error, Not(HasSubstr("very-secret-value"))) << c.Name;
        EXPECT_FALSE(fs::exists(Target())) << c.Name;
    }
}

class EngineSettingsDialogTest : public testing::GuiTest {
protected:
    // A key the engine cannot do without and an address it can.
    static TEngineSettingsForm Form(const std::u16string& Key) {
        const std::vector<RPluginSetting> settings(kSettings.begin(), kSettings.begin() + 2);
        return TEngineSettingsForm(u"BRAVE", settings,
                                   Key.empty() ? Lookup({}) : Lookup({{u"BRAVE/ApiKey", Key}}));
    }
    // Shows the dialog in front with the focus in the box Index.
    static void FocusIn(TfrmEngineSettings& Dialog, size_t Index) {
        Dialog.show();
        QApplication::setActiveWindow(&Dialog);
        Dialog.Edits[Index]->setFocus();
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return QApplication::focusWidget() == Dialog.Edits[Index]; }));
    }
};

// Enter in any box saves as OK does, instead of moving to the next box.
TEST_F(EngineSettingsDialogTest, EnterInABoxSaves) {
    for (size_t box : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(box);
        TfrmEngineSettings dialog(Form(u"k-1"), u"Brave");
        FocusIn(dialog, box);
        dialog.Edits[1]->setText(QStringLiteral("http://127.0.0.1:9/"));
        QTest::keyClick(dialog.Edits[box], box == 0 ? Qt::Key_Return : Qt::Key_Enter,
                        box == 0 ? Qt::NoModifier : Qt::KeypadModifier);
        EXPECT_EQ(dialog.ModalResult(), TfrmModel::mrOk);
        EXPECT_EQ(dialog.EnteredForm().Fields()[1].Value, u"http://127.0.0.1:9/");
        EXPECT_TRUE(TakeMsgBoxes().empty());
    }
}

// A required box left empty (or blank) is refused, by Enter and by OK: nothing is saved, the
// box is marked and has the focus, and the message names it; typing takes the mark away.
TEST_F(EngineSettingsDialogTest, AnEmptyRequiredBoxIsMarkedAndNotSaved) {
    TfrmEngineSettings dialog(Form(u""), u"Brave");
    FocusIn(dialog, 1);
    QLineEdit& key = *dialog.Edits[0];
    EXPECT_TRUE(key.styleSheet().isEmpty());
    QTest::keyClick(dialog.Edits[1], Qt::Key_Return);
    EXPECT_EQ(dialog.ModalResult(), TfrmModel::mrNone);
    const std::vector<RMsgBoxCall> said = TakeMsgBoxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].Msg, u"“API 密钥”必须填写，设置没有保存。");
    EXPECT_EQ(said[0].Flags, MB_ICONWARNING);
    EXPECT_FALSE(key.styleSheet().isEmpty()) << "the box is marked";
    EXPECT_EQ(key.toolTip(), QStringLiteral("必填"));
    EXPECT_EQ(QApplication::focusWidget(), &key);

    key.setText(QStringLiteral("   "));
    dialog.btnOk->click();
    EXPECT_EQ(dialog.ModalResult(), TfrmModel::mrNone) << "blank is empty";
    EXPECT_EQ(TakeMsgBoxes().size(), 1u);

    QTest::keyClicks(&key, QStringLiteral("k-2"));
    EXPECT_TRUE(key.styleSheet().isEmpty()) << "typing takes the mark away";
    EXPECT_TRUE(key.toolTip().isEmpty());
    QTest::keyClick(&key, Qt::Key_Return);
    EXPECT_EQ(dialog.ModalResult(), TfrmModel::mrOk);
    EXPECT_TRUE(TakeMsgBoxes().empty());
}

}  // namespace
}  // namespace mercaro
