// The screens the main window opens, in the order its first showing opens them: the website
// search screen's command ("atnSearchHttp", "Search Homepage") in front of the e-mail
// screen's.
#pragma once

namespace mercaro {

class TfrmMain;

void RegisterScreenCommands(TfrmMain& Main);

}  // namespace mercaro
