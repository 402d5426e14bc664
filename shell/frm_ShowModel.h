// The base of the screens that the main window shows in its tabs. A screen is created
// free-standing (mode 0), embedded by the main window (mode 1) with its own tab and id, and
// on closing removes its own tab and registry entry and frees itself.
#pragma once

#include <QPointer>
#include <QTabBar>

#include <cstdint>

#include "shell/frm_Model.h"

class QAction;

namespace mercaro {

class TFormShowManger;

// The tab of a screen carries the screen's id as its data.
int FindTabByFormId(const QTabBar& Tabs, int32_t FormId);

class TfrmShowModel : public TfrmModel {
    Q_OBJECT
public:
    enum TFormShowModule : int32_t { fsmFree = 0, fsmEmbedded = 1, fsmDialog = 2 };

    explicit TfrmShowModel(QWidget* Parent = nullptr);
    ~TfrmShowModel() override;

    [[nodiscard]] TFormShowManger* FormShowManager() const { return FFormShowManger; }
    void SetFormShowManager(TFormShowManger* Manager) { FFormShowManger = Manager; }
    [[nodiscard]] int32_t FormId() const { return FFormId; }
    void SetFormId(int32_t Id) { FFormId = Id; }
    [[nodiscard]] QTabBar* FormMainTab() const { return FFormMainTab.data(); }
    void SetFormMainTab(QTabBar* Tabs) { FFormMainTab = Tabs; }
    [[nodiscard]] int32_t FormShowModule() const { return FFormShowModule; }
    void SetFormShowModule(int32_t Module);

    // Embedded: selects the screen's own tab. The main window calls it whenever it brings
    // the screen to the front; derived screens extend it.
    virtual void FormShow();

    // "F12返回": closes the screen and returns to the main window's other screens.
    QAction* atnReturn = nullptr;

protected:
    void FormCreate();
    // The close handling: own tab and registry entry go, then the window frees itself.
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    TFormShowManger* FFormShowManger = nullptr;
    int32_t FFormId = 0;
    QPointer<QTabBar> FFormMainTab;
    int32_t FFormShowModule = fsmFree;
};

}  // namespace mercaro
