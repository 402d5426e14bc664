// prTrawlixV10: the desktop program.
#include <curl/curl.h>

#include <QApplication>

#include "app/desktop_program.h"
#include "core/ut_FileLimit.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

int main(int argc, char* argv[]) {
    using namespace mercaro;
    // Before any thread: the downloads of the searches and harvests share it.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // A harvest of many threads needs more descriptors than the usual soft limit.
    RaiseOpenFileLimit();
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        // "--lang en|zh_CN" chooses the language over the settings and the system.
        TDesktopProgram program(TextToPath(FromQString(QCoreApplication::applicationFilePath())),
                                LanguageArgument(QCoreApplication::arguments()));
        TDesktopProgram::SignIn();
        program.OpenMainWindow();
        exitCode = QApplication::exec();
    }
    curl_global_cleanup();
    return exitCode;
}
