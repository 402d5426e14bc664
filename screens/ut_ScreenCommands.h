// The screens the main window opens, in the order its first showing opens them: the website
// search screen's command ("atnSearchHttp", "Search Homepage") in front of the e-mail
// screen's. Registering them also links the screens: every website screen's HandOverRows
// reaches the e-mail screen's TakeHandOver, which is made (and embedded) first when there is
// none, and brought to the front before it takes the rows. All on the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>

#include "screens/ut_HandOver.h"

class QAction;

namespace mercaro {

class TDesktopProject;
class TfrmMain;
class TfrmSearchEmail;
class TfrmSearchHttp;

void RegisterScreenCommands(TfrmMain& Main);
// The same with the screens writing into Project (UseProject), which outlives them.
void RegisterScreenCommands(TfrmMain& Main, TDesktopProject* Project);

// The link between the website screens and the e-mail screen, a child of the main window.
// The screens know nothing of each other or of the window: a website screen's signal comes
// here, and this passes the rows on by its own signal, connected to the e-mail screen's slot
// when that screen was made. A screen closed by the user is made again on the next hand-over.
class THandOverLink final : public QObject {
    Q_OBJECT
public:
    explicit THandOverLink(TfrmMain& Main);

    // The command that opens the e-mail screen (its factory calls AddEmailScreen); used
    // when rows come and there is none.
    void SetEmailCommand(QAction* EmailCommand);

    void AddWebsiteScreen(TfrmSearchHttp& Screen);
    // The first e-mail screen is the one rows go to, until it is gone.
    void AddEmailScreen(TfrmSearchEmail& Screen);

signals:
    void RowsHandedOver(const mercaro::THandOverRows& Rows);

private:
    void Deliver(const THandOverRows& Rows);

    TfrmMain& main_;
    QAction* emailCommand_ = nullptr;
    QPointer<TfrmSearchEmail> email_;
};

}  // namespace mercaro
