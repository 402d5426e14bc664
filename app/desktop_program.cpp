#include "app/desktop_program.h"

#include <QApplication>

#include "screens/ut_DesktopProject.h"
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
    QApplication::setFont(UserFont(QApplication::font(),
                                   ToQString(GSystemconst->ReadSetting(u"Display", u"Font")),
                                   ToQString(GSystemconst->ReadSetting(u"Display", u"FontSize"))));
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
