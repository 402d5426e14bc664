// The settings object: paths beside the program, the settings file, the version and names,
// the message box with its flags and answers, the save dialog hook, and the sign-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "shell/frm_Login.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_SettingsFile.h"
#include "shell/ut_Systemconst.h"
#include "tests/shell/gui_test_support.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::GuiTest;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadFileBytes;
using testing::TScratchDir;
using testing::WriteFileBytes;

using SystemconstTest = GuiTest;

TEST(AppPathTest, EndsInExactlyOneSeparator) {
    EXPECT_EQ(AppPathOf("/prTrawlixV10"), u"/");
    EXPECT_EQ(AppPathOf("/opt/mercaro/prTrawlixV10"), u"/opt/mercaro/");
    EXPECT_EQ(AppPathOf("prTrawlixV10"), u"./");
}

TEST_F(SystemconstTest, PathsLieBesideTheProgramAndTempIsMade) {
    const std::u16string dir = PathToText(ProgramDir()) + u"/";
    EXPECT_EQ(Settings().AppPath, dir);
    EXPECT_EQ(Settings().TempFilePath, dir + u"Temp/");
    EXPECT_EQ(Settings().SearchEngineFile, dir + u"SearchEngine.dll");
    EXPECT_TRUE(fs::is_directory(ProgramDir() / "Temp"));
    EXPECT_EQ(Settings().SettingsFile(), ProgramDir() / "Orvanta.ini");
    ASSERT_NE(Settings().TrawlixWebService, nullptr);
    EXPECT_EQ(Settings().TrawlixWebService->IniFileName(), ProgramDir() / "Trawlix.ini");
}

TEST_F(SystemconstTest, StartingAgainLeavesTheTempFolderAsItWas) {
    WriteFileBytes(ProgramDir() / "Temp" / "kept.txt", "x");
    const TSystemconst again(ProgramDir() / "prTrawlixV10");
    EXPECT_EQ(again.TempFilePath, Settings().TempFilePath);
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "Temp" / "kept.txt"), "x");
}

// An installed program: its folder is not written to. Temp and the plug-in go to the user's
// data folder, the ini files are read from the user's config folder first, and a changed
// setting lands there, starting from the settings the program's folder holds.
TEST(SystemconstInstalledTest, WritableFilesGoToTheUsersFoldersAndSettingsAreCarriedOver) {
    const TScratchDir home;
    const fs::path program = home.Path() / "opt";
    fs::create_directories(program);
    WriteFileBytes(program / "Orvanta.ini", "[Keyword]\nNotInclude=shop\n[Login]\nUserName=A\n");
    WriteFileBytes(program / "Trawlix.ini", "[Server]\nService=http://127.0.0.1:1/\n");
    const RAppPaths paths = AppPathsFor(
        program, false, {.XdgDataHome = {}, .XdgConfigHome = {}, .Home = home.Path().string()});
    const fs::path data = home.Path() / ".local/share/mercaro";
    const fs::path config = home.Path() / ".config/mercaro";

    {
        const TSystemconst settings(program / "prTrawlixV10", paths);
        EXPECT_EQ(settings.AppPath, PathToText(program) + u"/");
        EXPECT_EQ(settings.TempFilePath, PathToText(data / "Temp") + u"/");
        EXPECT_EQ(settings.SearchEngineFile, PathToText(data / "SearchEngine.dll"));
        EXPECT_TRUE(fs::is_directory(data / "Temp"));
        EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(settings.TrawlixWebService->IniFileName(), program / "Trawlix.ini");
        EXPECT_EQ(settings.KeywordNotIncludeDefaultValue, u"shop");

        ASSERT_TRUE(settings.WriteSetting(u"Login", u"UserName", u"B"));
        EXPECT_EQ(ReadFileBytes(program / "Orvanta.ini"),
                  "[Keyword]\nNotInclude=shop\n[Login]\nUserName=A\n")
            << "the program's folder is left alone";
        EXPECT_EQ(settings.SettingsFile(), config / "Orvanta.ini");
        EXPECT_EQ(settings.ReadSetting(u"Login", u"UserName"), u"B");
        EXPECT_EQ(settings.ReadSetting(u"Keyword", u"NotInclude"), u"shop");
    }

    // The user's own "Trawlix.ini" wins over the one beside the program.
    WriteFileBytes(config / "Trawlix.ini", "[Server]\nService=http://127.0.0.1:2/\n");
    const TSystemconst again(program / "prTrawlixV10", paths);
    EXPECT_EQ(again.TrawlixWebService->IniFileName(), config / "Trawlix.ini");
    EXPECT_EQ(again.ReadSetting(u"Login", u"UserName"), u"B");
}

TEST_F(SystemconstTest, NamesAndVersionComeFromTheBuild) {
    EXPECT_EQ(Settings().ApplicationName, u"Mercaro");
    EXPECT_EQ(Settings().ApplicationVerType, u"CRM");
    EXPECT_EQ(Settings().ApplicationVerNo, u"1.0.0.0");
    EXPECT_FALSE(Settings().FactoryName.empty());
    EXPECT_EQ(TSystemconst::GetShowText(u"原样"), u"原样");
}

TEST_F(SystemconstTest, KeywordDefaultIsReadFromOrvantaIni) {
    struct TCase {
        const char* Content;
        const char16_t* Expected;
    };
    const TCase cases[] = {
        {"[Keyword]\r\nNotInclude=a;b\r\n", u"a;b"},
        {"[keyword]\nnotinclude = 中文 词\n", u"中文 词"},
        {"[Other]\nNotInclude=x\n", u""},
        {"[Keyword]\nInclude=x\n", u""},
    };
    for (const TCase& c : cases) {
        WriteFileBytes(ProgramDir() / "Orvanta.ini", c.Content);
        const TSystemconst settings(ProgramDir() / "prTrawlixV10");
        EXPECT_EQ(settings.KeywordNotIncludeDefaultValue, c.Expected) << c.Content;
    }
    fs::remove(ProgramDir() / "Orvanta.ini");
    EXPECT_EQ(TSystemconst(ProgramDir() / "prTrawlixV10").KeywordNotIncludeDefaultValue, u"");
}

// The e-mail screen's harvest takes "[Harvest]" as the file stands when the harvest is made,
// by the rules the command line's options share.
TEST_F(SystemconstTest, EachHarvestReadsItsPolitenessFromOrvantaIni) {
    using namespace std::chrono_literals;
    EXPECT_EQ(ThreadSearchEmailMain().Politeness, RCrawlPoliteness{});
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"IgnoreRobots", u"1"));
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"MaxHostConnections", u"4"));
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"HostDelayMs", u"250"));
    EXPECT_EQ(
        ThreadSearchEmailMain().Politeness,
        (RCrawlPoliteness{.IgnoreRobots = true, .MaxHostConnections = 4, .HostDelay = 250ms}));
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"IgnoreRobots", u"0"));
    ASSERT_TRUE(Settings().WriteSetting(u"Harvest", u"MaxHostConnections", u"none"));
    EXPECT_EQ(
        ThreadSearchEmailMain().Politeness,
        (RCrawlPoliteness{.IgnoreRobots = false, .MaxHostConnections = 1, .HostDelay = 250ms}));
}

TEST(SettingsFileTest, WritingAValueKeepsEverythingElse) {
    const TScratchDir dir;
    const fs::path file = dir.File("Orvanta.ini");
    WriteFileBytes(file, "; notes\n[Keyword]\nNotInclude=a;b\n\n[login]\nloginaccount=old\nX=1\n");

    ASSERT_TRUE(WriteIniString(file, u"Login", u"LoginAccount", u"新账号"));
    ASSERT_TRUE(WriteIniString(file, u"Login", u"UserName", u"公司"));
    ASSERT_TRUE(WriteIniString(file, u"Extra", u"Key", u"v"));

    EXPECT_EQ(ReadFileBytes(file),
              "; notes\r\n[Keyword]\r\nNotInclude=a;b\r\n\r\n[login]\r\nLoginAccount=新账号\r\n"
              "X=1\r\nUserName=公司\r\n\r\n[Extra]\r\nKey=v\r\n");
    const auto ini = TIniFile::Load(file);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString("Login", "LoginAccount", ""), "新账号");
    EXPECT_EQ(ini->ReadString("Keyword", "NotInclude", ""), "a;b");

    const fs::path fresh = dir.File("new.ini");
    ASSERT_TRUE(WriteIniString(fresh, u"Login", u"UserName", u"u"));
    EXPECT_EQ(ReadFileBytes(fresh), "[Login]\r\nUserName=u\r\n");
    EXPECT_FALSE(WriteIniString(dir.File("missing/dir.ini"), u"S", u"K", u"V"));
}

TEST(SettingsFileTest, SeveralValuesOfOneSectionSetOrRemovedAtOnce) {
    struct TCase {
        const char* Name;
        std::string Before;
        std::vector<RIniValue> Values;
        std::string After;
    };
    const std::vector<TCase> cases{
        {"a new section after the last, the others untouched",
         "[Server]\nService=http://127.0.0.1/\n",
         {{u"ApiKey", u"k1"}, {u"Endpoint", u"http://127.0.0.1:9/"}},
         "[Server]\r\nService=http://127.0.0.1/\r\n\r\n[BRAVE]\r\nApiKey=k1\r\n"
         "Endpoint=http://127.0.0.1:9/\r\n"},
        {"replaced in place, letter case of names ignored, the next section kept",
         "[brave]\napikey=old\nOther=1\n[MOJEEK]\nApiKey=m\n",
         {{u"ApiKey", u"new"}},
         "[brave]\r\nApiKey=new\r\nOther=1\r\n[MOJEEK]\r\nApiKey=m\r\n"},
        {"a blank value removes its key and only in its own section",
         "[BRAVE]\nApiKey=old\nEndpoint=e\n[MOJEEK]\nApiKey=m\n",
         {{u"ApiKey", u" "}, {u"Endpoint", u"e2"}},
         "[BRAVE]\r\nEndpoint=e2\r\n[MOJEEK]\r\nApiKey=m\r\n"},
        {"removing from a file without the section adds nothing",
         "[Server]\nA=1",
         {{u"ApiKey", u""}},
         "[Server]\r\nA=1\r\n"},
        {"an empty file", "", {{u"ApiKey", u"k"}}, "[BRAVE]\r\nApiKey=k\r\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(WithIniValues(c.Before, u"BRAVE", c.Values), c.After) << c.Name;
    }
}

TEST_F(SystemconstTest, ScriptedMessageBoxesRecordTheCallAndAnswerWithTheDefaultButton) {
    struct TCase {
        int32_t Flags;
        int32_t Default;
    };
    for (const TCase c :
         {TCase{0, IDOK}, TCase{0x24, IDYES}, TCase{0x124, IDNO}, TCase{MB_OKCANCEL, IDOK},
          TCase{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}}) {
        EXPECT_EQ(Settings().MsgBox(u"问", {}, c.Flags), c.Default) << c.Flags;
    }
    Settings().QueueMsgBoxAnswer(IDYES);
    EXPECT_EQ(Settings().MsgBox(u"是否?", u"标题", kMsgAskDefaultNo, 5000), IDYES);
    const auto calls = TakeMsgBoxes();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls.front().Caption, u"Mercaro");
    EXPECT_EQ(calls.back().Msg, u"是否?");
    EXPECT_EQ(calls.back().Caption, u"标题");
    EXPECT_EQ(calls.back().Flags, 0x124);
}

// The real box: the buttons, icon, default button and caption that each flag set gives, and
// the code of the button pressed.
TEST_F(SystemconstTest, MessageBoxFlagsBecomeTheMatchingQtBox) {
    struct TCase {
        int32_t Flags;
        QMessageBox::StandardButtons Buttons;
        QMessageBox::Icon Icon;
        QMessageBox::StandardButton Default;
        QMessageBox::StandardButton Press;
        int32_t Answer;
    };
    const TCase cases[] = {
        {0, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        {0x24, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::Yes,
         QMessageBox::No, IDNO},
        {0x124, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No,
         QMessageBox::Yes, IDYES},
        {MB_ICONERROR, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok,
         IDOK},
    };
    Settings().SetDialogsScripted(false);
    for (const TCase& c : cases) {
        QMessageBox::StandardButtons seenButtons;
        QMessageBox::Icon seenIcon{};
        QMessageBox::StandardButton seenDefault{};
        QString seenCaption;
        QString seenText;
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seenButtons = box->standardButtons();
            seenIcon = box->icon();
            seenDefault = box->standardButton(box->defaultButton());
            seenCaption = box->windowTitle();
            seenText = box->text();
            box->button(c.Press)->click();
        });
        EXPECT_EQ(Settings().MsgBox(u"是否要退出系统？", {}, c.Flags), c.Answer);
        EXPECT_EQ(seenButtons, c.Buttons) << c.Flags;
        EXPECT_EQ(seenIcon, c.Icon) << c.Flags;
        EXPECT_EQ(seenDefault, c.Default) << c.Flags;
        EXPECT_EQ(seenCaption, QStringLiteral("Mercaro"));
        EXPECT_EQ(seenText, QStringLiteral("是否要退出系统？"));
    }
    Settings().SetDialogsScripted(true);
}

TEST_F(SystemconstTest, SaveDialogHookAddsTheChosenFiltersExtension) {
    const std::vector<RExportFilter> filters = ExportFilters(u"Excel File", u"csv", true);
    Settings().QueueSaveFileName(fs::path("/tmp/out"));
    Settings().QueueSaveFileName(fs::path("/tmp/out"), 3);
    Settings().QueueSaveFileName(fs::path("/tmp/out"), 1);
    Settings().QueueSaveFileName(fs::path("/tmp/out.dat"), 2);
    Settings().QueueSaveFileName(std::nullopt);
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), (RSaveChoice{"/tmp/out.csv", 0}));
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), (RSaveChoice{"/tmp/out.txt", 3}));
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), (RSaveChoice{"/tmp/out.xlsx", 1}));
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), (RSaveChoice{"/tmp/out.dat", 2}));
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), std::nullopt);
    EXPECT_EQ(Settings().SaveFileDialog(nullptr, filters), std::nullopt)
        << "nothing queued: cancelled";
    const auto calls = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].Filter, ExportFilterText(filters));
    EXPECT_EQ(calls[0].DefaultExt, u"csv");
}

// The dialog opens in the documents folder (home without one), then where the user last
// saved, kept in the settings file; a remembered folder that has gone counts for nothing.
TEST_F(SystemconstTest, SaveDialogOpensInDocumentsThenWhereTheUserLastSaved) {
    const std::vector<RExportFilter> filters = ExportFilters(u"Text File", u"txt", false);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const fs::path first = !documents.isEmpty() && QDir(documents).exists()
                               ? TextToPath(FromQString(documents))
                               : TextToPath(FromQString(QDir::homePath()));
    EXPECT_EQ(Settings().SaveDialogFolder(), first);

    const fs::path chosen = ProgramDir() / "exports";
    fs::create_directories(chosen);
    Settings().QueueSaveFileName(chosen / "list");
    ASSERT_TRUE(Settings().SaveFileDialog(nullptr, filters));
    EXPECT_EQ(Settings().ReadSetting(u"Export", u"LastFolder"), PathToText(chosen));
    Settings().QueueSaveFileName(std::nullopt);
    EXPECT_FALSE(Settings().SaveFileDialog(nullptr, filters));
    EXPECT_EQ(Settings().ReadSetting(u"Export", u"LastFolder"), PathToText(chosen))
        << "a cancelled dialog changes nothing";

    fs::remove_all(chosen);
    Settings().QueueSaveFileName(std::nullopt);
    EXPECT_FALSE(Settings().SaveFileDialog(nullptr, filters));
    const auto calls = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].StartFolder, first);
    EXPECT_EQ(calls[1].StartFolder, chosen);
    EXPECT_EQ(calls[2].StartFolder, first);
}

// Every caption names a Windows Chinese font; each must land on a font that has the glyphs.
TEST(FontsTest, WindowsChineseFontNamesFallBackToAnInstalledChineseFont) {
    const QString family = InstallChineseFontFallbacks();
    ASSERT_FALSE(family.isEmpty()) << "no Simplified Chinese font installed";
    for (const QString& name : WindowsChineseFontNames()) {
        QFont font(name);
        font.setPixelSize(12);
        EXPECT_EQ(QFontInfo(font).family(), family) << name.toStdString();
        const QFontMetrics metrics(font);
        for (const char32_t c : {U'搜', U'索', U'邮', U'件', U'是', U'否'}) {
            EXPECT_TRUE(metrics.inFontUcs4(c)) << name.toStdString();
        }
    }
}

using SignInTest = GuiTest;

TEST_F(SignInTest, NamesAreRememberedAndThePasswordIsNot) {
    {
        TfrmLogin login;
        EXPECT_EQ(login.windowTitle(), QStringLiteral("登录"));
        EXPECT_TRUE(login.EUserName->text().isEmpty());
        login.EUserName->setText(QStringLiteral(" 某某公司 "));
        login.ELoginAccount->setText(QStringLiteral("zhang"));
        login.ELoginPassword->setText(QStringLiteral("s3cret-口令"));
        login.ApplyResult(TfrmModel::mrOk);
        EXPECT_TRUE(login.ELoginPassword->text().isEmpty());
    }
    EXPECT_EQ(Settings().UserInfo.UserName, u"某某公司");
    EXPECT_EQ(Settings().UserInfo.LoginAccount, u"zhang");
    EXPECT_EQ(Settings().UserInfo.LoginPassword, u"s3cret-口令");

    const std::string file = ReadFileBytes(ProgramDir() / "Orvanta.ini");
    EXPECT_THAT(file, HasSubstr("zhang"));
    EXPECT_THAT(file, Not(HasSubstr("s3cret")));
    for (const auto& entry : fs::recursive_directory_iterator(ProgramDir())) {
        if (entry.is_regular_file()) {
            EXPECT_THAT(ReadFileBytes(entry.path()), Not(HasSubstr("s3cret"))) << entry.path();
        }
    }

    Settings().UserInfo = {};
    TfrmLogin again;
    EXPECT_EQ(again.EUserName->text(), QStringLiteral("某某公司"));
    EXPECT_EQ(again.ELoginAccount->text(), QStringLiteral("zhang"));
    EXPECT_TRUE(again.ELoginPassword->text().isEmpty());
    EXPECT_EQ(again.ELoginPassword->echoMode(), QLineEdit::Password);
}

TEST_F(SignInTest, AScriptedSessionSignsInFromTheEnvironmentAndDropsThePassword) {
    ::unsetenv("MERCARO_ACCOUNT");
    ::setenv("MERCARO_PASSWORD", "pw", 1);
    EXPECT_FALSE(SignInFromEnvironment());  // no account: the dialog would be shown
    EXPECT_TRUE(Settings().UserInfo.LoginAccount.empty());

    ::setenv("MERCARO_ACCOUNT", "demo", 1);
    ::setenv("MERCARO_PASSWORD", "r4ndom-口令", 1);
    EXPECT_TRUE(SignInFromEnvironment());
    EXPECT_EQ(Settings().UserInfo.LoginAccount, u"demo");
    EXPECT_EQ(Settings().UserInfo.LoginPassword, u"r4ndom-口令");
    EXPECT_EQ(std::getenv("MERCARO_PASSWORD"), nullptr);
    EXPECT_FALSE(fs::exists(ProgramDir() / "Orvanta.ini"));  // nothing written
    ::unsetenv("MERCARO_ACCOUNT");
}

TEST_F(SignInTest, SkippingLeavesTheUserEmpty) {
    TfrmLogin login;
    login.ELoginAccount->setText(QStringLiteral("zhang"));
    login.ELoginPassword->setText(QStringLiteral("pw"));
    QTimer::singleShot(0, &login, [&] { login.btnSkip->click(); });
    login.ApplyResult(login.ShowModal());
    EXPECT_TRUE(Settings().UserInfo.LoginAccount.empty());
    EXPECT_TRUE(Settings().UserInfo.LoginPassword.empty());
    EXPECT_FALSE(fs::exists(ProgramDir() / "Orvanta.ini"));
}

}  // namespace
}  // namespace mercaro
