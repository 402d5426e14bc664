#include "screens/ut_ScreenCommands.h"

#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "shell/frm_Main.h"

namespace mercaro {

void RegisterScreenCommands(TfrmMain& Main) {
    Main.AddScreenCommand(QStringLiteral("atnSearchHttp"), QStringLiteral("Search Homepage"),
                          u"TfrmSearchHttp",
                          [](QWidget* Parent) { return new TfrmSearchHttp(Parent); });
    Main.AddScreenCommand(QStringLiteral("atnSearchEmail"), QStringLiteral("Search Email"),
                          kSearchEmailFormClassName,
                          [](QWidget* Parent) { return new TfrmSearchEmail(Parent); });
}

}  // namespace mercaro
