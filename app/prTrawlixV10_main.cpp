// prTrawlixV10: the desktop program. Settings first, then the sign-in, then the main window,
// which opens the screens on its first showing; the windows go before the settings.
#include <curl/curl.h>

#include <QApplication>

#include <memory>

#include "screens/ut_ScreenCommands.h"
#include "shell/frm_Login.h"
#include "shell/frm_Main.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

int main(int argc, char* argv[]) {
    using namespace mercaro;
    // Before any thread: the downloads of the searches and harvests share it.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        GSystemconst = std::make_unique<TSystemconst>(
            TextToPath(FromQString(QCoreApplication::applicationFilePath())));
        QApplication::setApplicationName(ToQString(GSystemconst->ApplicationName));
        InstallChineseFontFallbacks();

        SignIn();
        {
            TfrmMain frmMain;
            RegisterScreenCommands(frmMain);
            frmMain.showMaximized();
            exitCode = QApplication::exec();
        }
        GSystemconst.reset();
    }
    curl_global_cleanup();
    return exitCode;
}
