#include "screens/ut_ScreenCommands.h"

#include <QAction>
#include <QCoreApplication>

#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "shell/frm_Main.h"

namespace mercaro {

THandOverLink::THandOverLink(TfrmMain& Main) : QObject(&Main), main_(Main) {}

void THandOverLink::SetEmailCommand(QAction* EmailCommand) {
    emailCommand_ = EmailCommand;
}

void THandOverLink::AddWebsiteScreen(TfrmSearchHttp& Screen) {
    connect(&Screen, &TfrmSearchHttp::HandOverRows, this, &THandOverLink::Deliver);
}

void THandOverLink::AddEmailScreen(TfrmSearchEmail& Screen) {
    if (email_ != nullptr) {
        // A second one is closed by the window's registry: it never takes rows.
        return;
    }
    email_ = &Screen;
    connect(this, &THandOverLink::RowsHandedOver, &Screen, &TfrmSearchEmail::TakeHandOver);
}

void THandOverLink::Deliver(const THandOverRows& Rows) {
    if (email_ == nullptr && emailCommand_ != nullptr) {
        emailCommand_->trigger();
    }
    if (email_ == nullptr) {
        return;
    }
    main_.ShowScreen(*email_);
    emit RowsHandedOver(Rows);
}

void RegisterScreenCommands(TfrmMain& Main) {
    RegisterScreenCommands(Main, nullptr);
}

void RegisterScreenCommands(TfrmMain& Main, TDesktopProject* Project) {
    const QPointer<THandOverLink> link = new THandOverLink(Main);
    QAction* website = Main.AddScreenCommand(
        QStringLiteral("atnSearchHttp"),
        QCoreApplication::translate("mercaro::ScreenCommands", "Search Homepage"),
        u"TfrmSearchHttp", [link, Project](QWidget* Parent) {
            auto* screen = new TfrmSearchHttp(Parent);
            screen->UseProject(Project);
            if (link != nullptr) {
                link->AddWebsiteScreen(*screen);
            }
            return screen;
        });
    link->SetEmailCommand(Main.AddScreenCommand(
        QStringLiteral("atnSearchEmail"),
        QCoreApplication::translate("mercaro::ScreenCommands", "Search Email"),
        kSearchEmailFormClassName, [link, Project](QWidget* Parent) {
            auto* screen = new TfrmSearchEmail(Parent);
            screen->UseProject(Project);
            if (link != nullptr) {
                link->AddEmailScreen(*screen);
            }
            return screen;
        }));
    // The engines' settings live on the website screen's tree; the menu opens that screen
    // first when it is closed.
    QObject::connect(Main.atnEngineSettings, &QAction::triggered, &Main, [&Main, website] {
        auto* screen = Main.findChild<TfrmSearchHttp*>();
        if (screen == nullptr) {
            website->trigger();
            screen = Main.findChild<TfrmSearchHttp*>();
        }
        if (screen != nullptr) {
            Main.ShowScreen(*screen);
            screen->EditChosenEngineSettings();
        }
    });
}

}  // namespace mercaro
