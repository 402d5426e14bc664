#include "app/desktop_program.h"

#include <QApplication>

#include "screens/ut_ScreenCommands.h"
#include "shell/frm_Login.h"
#include "shell/frm_Main.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

TDesktopProgram::TDesktopProgram(const std::filesystem::path& ProgramFile) {
    GSystemconst = std::make_unique<TSystemconst>(ProgramFile);
    QApplication::setApplicationName(ToQString(GSystemconst->ApplicationName));
    InstallChineseFontFallbacks();
    ApplyUserFont();
}

TDesktopProgram::~TDesktopProgram() {
    main_.reset();
    GSystemconst.reset();
}

void TDesktopProgram::SignIn() {
    mercaro::SignIn();
}

TfrmMain& TDesktopProgram::OpenMainWindow() {
    main_ = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main_);
    main_->showMaximized();
    return *main_;
}

}  // namespace mercaro
