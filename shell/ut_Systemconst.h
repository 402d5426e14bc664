// The settings object every screen reads: the program folder and the paths beside the
// program, the application's name and version, the user of the session, and the one routine
// through which every screen shows a message box (and a save dialog). Created before any
// window, on the GUI thread, and read from the GUI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_AppPaths.h"
#include "core/ut_DataType.h"
#include "core/ut_ExportChoice.h"

class QWidget;

namespace mercaro {

class TMyTrawlixService;

// The style flags a caller passes to MsgBox and the answers it returns, with the values the
// callers have always used.
inline constexpr int32_t MB_OK = 0x0;
inline constexpr int32_t MB_OKCANCEL = 0x1;
inline constexpr int32_t MB_YESNOCANCEL = 0x3;
inline constexpr int32_t MB_YESNO = 0x4;
inline constexpr int32_t MB_ICONERROR = 0x10;
inline constexpr int32_t MB_ICONQUESTION = 0x20;
inline constexpr int32_t MB_ICONWARNING = 0x30;
inline constexpr int32_t MB_ICONINFORMATION = 0x40;
inline constexpr int32_t MB_DEFBUTTON2 = 0x100;
inline constexpr int32_t MB_DEFBUTTON3 = 0x200;
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;
// A question, and a question whose safe answer No is the default.
inline constexpr int32_t kMsgAsk = MB_YESNO | MB_ICONQUESTION;
inline constexpr int32_t kMsgAskDefaultNo = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

// The answer the default button gives: what Enter on the box would choose.
int32_t DefaultMsgBoxAnswer(int32_t Flags);

// One message box as a caller asked for it.
struct RMsgBoxCall {
    std::u16string Msg;
    std::u16string Caption;
    int32_t Flags = 0;
};

// One save dialog as a caller asked for it: its filters as one text (ExportFilterText), the
// first filter's extension and the folder it opened in.
struct RSaveDialogCall {
    std::u16string Filter;
    std::u16string DefaultExt;
    std::filesystem::path StartFolder;
};

// What the user chose in a save dialog: the file, and the filter it was saved under (from 0).
struct RSaveChoice {
    std::filesystem::path FileName;
    size_t FilterIndex = 0;

    bool operator==(const RSaveChoice&) const = default;
};

// The settings file and where the sign-in dialog keeps its names.
inline constexpr std::u16string_view kSettingsFileName = u"Orvanta.ini";
inline constexpr std::u16string_view kLoginSection = u"Login";

class TSystemconst {
public:
    // ProgramFile: the program's full path. A program that may write to its folder keeps
    // everything beside itself; an installed one keeps its writable files in the user's data
    // folder and reads its ini files from the user's config folder first (RAppPaths).
    explicit TSystemconst(const std::filesystem::path& ProgramFile);
    // The same with the layout chosen by the caller.
    TSystemconst(const std::filesystem::path& ProgramFile, RAppPaths Paths);
    ~TSystemconst();
    TSystemconst(const TSystemconst&) = delete;
    TSystemconst& operator=(const TSystemconst&) = delete;

    std::u16string ApplicationVerType;
    std::u16string ApplicationVerNo;
    std::u16string ApplicationName;
    std::u16string FactoryName;
    // The program folder, always ending in a separator.
    std::u16string AppPath;
    // The scratch folder, ending in a separator, and the one local plug-in file.
    std::u16string TempFilePath;
    std::u16string SearchEngineFile;
    // Where the catalogue service is ("Trawlix.ini").
    std::unique_ptr<TMyTrawlixService> TrawlixWebService;
    std::u16string KeywordNotIncludeDefaultValue;
    RUserInfo UserInfo;

    static std::u16string GetShowText(std::u16string_view msg) { return std::u16string(msg); }

    // A modal message box with Title as caption (the application name when empty); returns
    // the answer (IDOK, IDYES, IDNO, ...). mSec is accepted and ignored: the box waits for
    // the user.
    int32_t MsgBox(std::u16string_view Msg, std::u16string_view Title = {}, int32_t Flags = MB_OK,
                   int32_t mSec = 0);

    // The save dialog "Export FileName" with an export's filters (ExportFilters), the first
    // one chosen. It opens in the folder last saved to, else the user's documents folder,
    // else the home folder (ExportStartFolder); the folder of a chosen file is kept in the
    // settings file as "[Export] LastFolder". The chosen filter's extension is added to a
    // name typed without one. Nothing when cancelled.
    std::optional<RSaveChoice> SaveFileDialog(QWidget* Parent,
                                              std::span<const RExportFilter> Filters,
                                              std::u16string_view Caption = u"Export FileName");
    // An open dialog with Caption and the filters, in the folder the save dialog opens in;
    // the chosen existing file, nothing when cancelled.
    std::optional<std::filesystem::path> OpenFileDialog(QWidget* Parent,
                                                        std::span<const RExportFilter> Filters,
                                                        std::u16string_view Caption);
    // The folder the next save dialog opens in.
    [[nodiscard]] std::filesystem::path SaveDialogFolder() const;

    // Where the program keeps its files.
    [[nodiscard]] const RAppPaths& Paths() const { return paths_; }
    // The settings file read, and its values. A changed value is written to the settings
    // file of the folder for changed settings; the first change there starts from a copy of
    // the file read, so that no other setting is lost.
    [[nodiscard]] std::filesystem::path SettingsFile() const;
    [[nodiscard]] std::u16string ReadSetting(std::u16string_view Section,
                                             std::u16string_view Key) const;
    bool WriteSetting(std::u16string_view Section, std::u16string_view Key,
                      std::u16string_view Value) const;
    // Makes IniFileName the "Trawlix.ini" read from now on: after the first change was
    // written to the user's own copy, the copy is the file that holds every setting.
    void UseTrawlixIniFile(const std::filesystem::path& IniFileName);

    // Test hooks. Scripted, no box or dialog is shown: message boxes take the next queued
    // answer (the default button's when none is queued) and save dialogs the next queued
    // name with its filter (cancel when none is queued). Every call is recorded, and a chosen
    // folder is remembered as the dialog remembers it.
    void SetDialogsScripted(bool Scripted) { scripted_ = Scripted; }
    [[nodiscard]] bool DialogsScripted() const { return scripted_; }
    void QueueMsgBoxAnswer(int32_t Answer) { msgBoxAnswers_.push_back(Answer); }
    void QueueSaveFileName(std::optional<std::filesystem::path> FileName, size_t FilterIndex = 0) {
        if (FileName) {
            saveChoices_.push_back(RSaveChoice{std::move(*FileName), FilterIndex});
        } else {
            saveChoices_.emplace_back(std::nullopt);
        }
    }
    // Open dialogs take the next queued name (cancel when none is queued).
    void QueueOpenFileName(std::optional<std::filesystem::path> FileName) {
        openChoices_.push_back(std::move(FileName));
    }
    std::vector<RSaveDialogCall> TakeOpenDialogCalls();
    [[nodiscard]] size_t QueuedMsgBoxAnswers() const { return msgBoxAnswers_.size(); }
    std::vector<RMsgBoxCall> TakeMsgBoxCalls();
    std::vector<RSaveDialogCall> TakeSaveDialogCalls();

private:
    RAppPaths paths_;
    bool scripted_ = false;
    std::deque<int32_t> msgBoxAnswers_;
    std::deque<std::optional<RSaveChoice>> saveChoices_;
    std::vector<RMsgBoxCall> msgBoxCalls_;
    std::vector<RSaveDialogCall> saveDialogCalls_;
    std::deque<std::optional<std::filesystem::path>> openChoices_;
    std::vector<RSaveDialogCall> openDialogCalls_;
};

// The program's settings; set by the program's start before any window and kept until the
// windows are gone.
extern std::unique_ptr<TSystemconst> GSystemconst;

// The program folder of a program file, ending in exactly one separator.
std::u16string AppPathOf(const std::filesystem::path& ProgramFile);

// A path from the program's UTF-16 text, and back.
std::filesystem::path TextToPath(std::u16string_view Text);
std::u16string PathToText(const std::filesystem::path& Path);

}  // namespace mercaro
