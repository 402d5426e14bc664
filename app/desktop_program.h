// The desktop program's life, shared by its main and by the test that drives it as a user
// would: the settings first, then the sign-in, then the main window with its screens; the
// windows go before the settings.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/ut_Language.h"

namespace mercaro {

class TDesktopProject;
class TfrmMain;

class TDesktopProgram {
public:
    // ProgramFile: the program's full path, whose folder holds the portable settings and
    // whose shipped data holds the translations. LanguageChoice: the command line's "--lang"
    // ("en", "zh_CN"), empty for the settings' or the system's choice (ut_Language.h). The
    // translations are installed before any window. Needs the QApplication.
    explicit TDesktopProgram(const std::filesystem::path& ProgramFile,
                             std::u16string_view LanguageChoice = {});
    ~TDesktopProgram();
    TDesktopProgram(const TDesktopProgram&) = delete;
    TDesktopProgram& operator=(const TDesktopProgram&) = delete;

    // The session's account: from the environment of a scripted session, else the dialog.
    static void SignIn();
    // Makes the main window, registers the screens and shows it maximized; the screens open
    // on that first showing. The screens write into the automatic project (TDesktopProject),
    // whose session starts here (the restore question included) and ends with the program.
    TfrmMain& OpenMainWindow();
    // The project the screens write into; null before OpenMainWindow.
    [[nodiscard]] TDesktopProject* Project() const { return project_.get(); }
    // The main window, until the program ends; null before OpenMainWindow.
    [[nodiscard]] TfrmMain* MainWindow() const { return main_.get(); }
    // The language the program speaks.
    [[nodiscard]] TLanguage Language() const { return language_; }

private:
    TLanguage language_ = TLanguage::Chinese;
    TTranslations translations_;
    // Declared after the translations and before the window: it goes after the window and its
    // screens, the translations after it.
    std::unique_ptr<TDesktopProject> project_;
    std::unique_ptr<TfrmMain> main_;
};

}  // namespace mercaro
