// The screens the main window opens, in the order its first showing opens them. The website
// search screen's command ("atnSearchHttp", "Search Homepage") goes in front of the e-mail
// screen's once that screen exists.
#pragma once

namespace mercaro {

class TfrmMain;

void RegisterScreenCommands(TfrmMain& Main);

}  // namespace mercaro
