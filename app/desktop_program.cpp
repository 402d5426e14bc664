#include "app/desktop_program.h"

#include <QApplication>
#include <QLocale>

#include "screens/ut_DesktopProject.h"
#include "screens/ut_ScreenCommands.h"
#include "shell/frm_Login.h"
#include "shell/frm_Main.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

TDesktopProgram::TDesktopProgram(const std::filesystem::path& ProgramFile,
                                 std::u16string_view LanguageChoice) {
    GSystemconst = std::make_unique<TSystemconst>(ProgramFile);
    QApplication::setApplicationName(ToQString(GSystemconst->ApplicationName));
    language_ =
        ChooseLanguage(LanguageChoice, GSystemconst->ReadSetting(kLanguageSection, kLanguageKey),
                       FromQString(QLocale::system().name()));
    // Without its file the program speaks the language of its code; Qt's still follows.
    translations_.Install(language_, TranslationsFolder(ProgramFile.parent_path()));
    InstallChineseFontFallbacks();
    ApplyUserFont();
}

TDesktopProgram::~TDesktopProgram() {
    main_.reset();
    if (project_ != nullptr) {
        // Here only after the program ended normally: a crash leaves the marker behind.
        project_->EndSession();
        project_.reset();
    }
    GSystemconst.reset();
}

void TDesktopProgram::SignIn() {
    mercaro::SignIn();
}

TfrmMain& TDesktopProgram::OpenMainWindow() {
    project_ = std::make_unique<TDesktopProject>();
    project_->StartSession();
    main_ = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main_, project_.get());
    ConnectProjectCommands(*main_, *project_);
    main_->showMaximized();
    return *main_;
}

}  // namespace mercaro
