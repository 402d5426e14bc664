// The main window: a banner, the working area in which the screens are embedded, one tab per
// screen under it, and the status bar. The screens it can open are registered by the
// program's start (the shell does not know the screen classes), each as a command that the
// first showing runs in registration order.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/frm_Model.h"
#include "shell/frm_ShowModel.h"
#include "shell/ut_FormShowManger.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStackedLayout;
class QStatusBar;
class QTabBar;

namespace mercaro {

// Makes a new screen as a child of the given working area.
using TScreenFactory = std::function<TfrmShowModel*(QWidget* Parent)>;

// The class name of the e-mail search screen, which the website search screen asks for.
inline constexpr std::u16string_view kSearchEmailFormClassName = u"TfrmSearchEmail";

class TfrmMain : public TfrmModel {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* Parent = nullptr);
    // Frees every registered screen, oldest first.
    ~TfrmMain() override;

    // Registers the command (named ActionName, e.g. "atnSearchEmail") that opens a screen of
    // ClassName; the first showing runs the commands in the order of registration.
    QAction* AddScreenCommand(const QString& ActionName, const QString& Caption,
                              std::u16string_view ClassName, TScreenFactory Factory);

    // Registers and embeds a screen: its own tab and id when new; the screen already
    // registered for its class when repeats are not allowed. Brings it to the front.
    void ShowModelForm(QWidget* mForm, std::u16string_view mFormClassName,
                       std::u16string_view mFormBaseClassName, int32_t mFormBaseClassType,
                       bool mAllowRepeat);

    // The e-mail search screen, made and embedded (without showing) when there is none; with
    // mIsShow also brought to the front. Nothing when no such screen is registered.
    TfrmShowModel* GetSearchEmailForm(bool mIsShow);

    // Brings an embedded screen to the front: its page, its tab and its showing.
    void ShowScreen(TfrmShowModel& Screen);

    // Fills the panes; a warning pane beside the first one shows what
    // TrawlixSettingsWarnings says about "Trawlix.ini", and is hidden when it says nothing.
    void InitStatusBar();

    [[nodiscard]] TFormShowManger& FormShowManger() { return *_FormShowManger; }
    [[nodiscard]] QTabBar* frmTab() const { return FfrmTab; }
    [[nodiscard]] QWidget* PanelMain() const { return FPanelMain; }
    [[nodiscard]] QLabel* StatusFactory() const { return FStatusFactory; }
    [[nodiscard]] QLabel* StatusWarning() const { return FStatusWarning; }
    [[nodiscard]] QLabel* StatusCompany() const { return FStatusCompany; }
    [[nodiscard]] QLabel* StatusOperator() const { return FStatusOperator; }
    [[nodiscard]] QLabel* StatusVerNo() const { return FStatusVerNo; }
    [[nodiscard]] QMenuBar* MenuBar() const { return FMenuBar; }

    // The File menu's entries; what they do is the program's start's to connect (the shell
    // knows no project). The recent projects' submenu is filled by SetRecentProjects.
    QAction* atnNewProject = nullptr;
    QAction* atnOpenProject = nullptr;
    QAction* atnSaveProjectAs = nullptr;
    QMenu* mnuRecentProjects = nullptr;
    // The recent projects' entries, newest first; Open is called with the file chosen.
    void SetRecentProjects(const QStringList& Files,
                           const std::function<void(const QString&)>& Open);
    // The project's file name the title shows after the application's name; empty for none.
    void SetProjectName(const QString& Name);
    [[nodiscard]] QString ProjectName() const { return FProjectName; }

    // The Settings menu's entries: the search engines' settings (what it does is the screens'
    // to connect), a font of the user's, or the desktop's again.
    QAction* atnEngineSettings = nullptr;
    QAction* atnFont = nullptr;
    QAction* atnSystemFont = nullptr;
    // Asks for a font (the font dialog); nothing when the user cancelled. Tests put their own in.
    std::function<std::optional<QFont>(const QFont&)> PickFont;
    // The Help menu's entries.
    QAction* atnUserGuide = nullptr;
    QAction* atnAbout = nullptr;
    // The user guide's window while it is open.
    [[nodiscard]] QDialog* UserGuide() const { return FUserGuide; }

protected:
    void showEvent(QShowEvent* Event) override;
    // The exit question; No keeps the program running.
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct RScreenCommand {
        QAction* Action = nullptr;
        std::u16string ClassName;
        TScreenFactory Factory;
    };

    void FormShow();
    QMenuBar* BuildMenuBar();
    void OpenUserGuide();
    void ChooseFont();
    void frmTabChange(int Index);
    void PanelMainPaint();
    // The application's name, the project's and the screen's in front (ScreenTitle).
    void ShowTitle(const QString& ScreenTitle);
    void Embed(TfrmShowModel& Screen, int32_t Id);
    void OpenScreen(const RScreenCommand& Command);

    std::unique_ptr<TFormShowManger> _FormShowManger;
    std::vector<RScreenCommand> FScreenCommands;
    QWidget* FPanelMain = nullptr;
    QStackedLayout* FPanelStack = nullptr;
    QTabBar* FfrmTab = nullptr;
    QMenuBar* FMenuBar = nullptr;
    QMenu* FMenuSettings = nullptr;
    QMenu* FMenuHelp = nullptr;
    QMenu* FMenuFile = nullptr;
    QString FProjectName;
    QString FScreenTitle;
    QStatusBar* FStatusBar = nullptr;
    QLabel* FStatusFactory = nullptr;
    QLabel* FStatusWarning = nullptr;
    QLabel* FStatusCompany = nullptr;
    QLabel* FStatusOperator = nullptr;
    QLabel* FStatusVerNo = nullptr;
    QPointer<QDialog> FUserGuide;
    bool FShown = false;
};

}  // namespace mercaro
