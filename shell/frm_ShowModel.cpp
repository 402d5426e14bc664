/*
 * Lets a screen live as a tab page and clear up after itself. Once its registry, id, tab bar and
 * embedded mode are set, showing it selects its tab, and closing it removes the tab, drops the
 * registry entry and queues the deletion. The tab is searched by id each time, because positions
 * shift as other tabs go.
 */
#include "shell/frm_ShowModel.h"

#include <QAction>
#include <QCloseEvent>
#include <QScreen>

#include "shell/ut_FormShowManger.h"

namespace mercaro {

// Returns -1 when no tab carries the id. A tab without data reads as 0, which matches no id the
// registry gives out, as those start at 1.
int FindTabByFormId(const QTabBar& Tabs, int32_t FormId) {
    for (int i = 0; i < Tabs.count(); ++i) {
        if (Tabs.tabData(i).toInt() == FormId) {
            return i;
        }
    }
    return -1;
}

TfrmShowModel::TfrmShowModel(QWidget* Parent) : TfrmModel(Parent) {
    resize(852, 615);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);

    atnReturn = new QAction(tr("F12返回"), this);
    atnReturn->setToolTip(tr("关闭当前窗体，返回主界面"));
    atnReturn->setStatusTip(atnReturn->toolTip());
    atnReturn->setShortcut(QKeySequence(Qt::Key_F12));
    // Only the screen in front (the visible one) answers F12.
    atnReturn->setShortcutContext(Qt::WindowShortcut);
    addAction(atnReturn);
    connect(atnReturn, &QAction::triggered, this, [this] { close(); });

    FormCreate();
}

TfrmShowModel::~TfrmShowModel() = default;

void TfrmShowModel::FormCreate() {
    SetFormShowModule(fsmFree);
    FFormMainTab = nullptr;
}

void TfrmShowModel::SetFormShowModule(int32_t Module) {
    FFormShowModule = Module;
    switch (Module) {
        case fsmFree:
            // A screen made with a parent starts as a child widget. The window flag makes it
            // free-standing, while the parent still owns it.
            if (parentWidget() != nullptr && !isWindow()) {
                setWindowFlags(Qt::Window);
            }
            break;
        case fsmEmbedded:
            // The embedding code takes the window into its working area.
            break;
        case fsmDialog:
            setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
            if (screen() != nullptr) {
                QRect frame = frameGeometry();
                frame.moveCenter(screen()->availableGeometry().center());
                move(frame.topLeft());
            }
            break;
        default:
            break;
    }
}

void TfrmShowModel::FormShow() {
    if (FFormShowModule == fsmEmbedded && FFormMainTab != nullptr) {
        const int index = FindTabByFormId(*FFormMainTab, FFormId);
        if (index >= 0) {
            FFormMainTab->setCurrentIndex(index);
        }
    }
}

void TfrmShowModel::showEvent(QShowEvent* Event) {
    TfrmModel::showEvent(Event);
    FormShow();
}

void TfrmShowModel::closeEvent(QCloseEvent* Event) {
    TfrmModel::closeEvent(Event);
    // A refused close leaves the tab, the registry entry and the screen in place.
    if (!Event->isAccepted()) {
        return;
    }
    if (FFormShowModule == fsmEmbedded && FFormMainTab != nullptr) {
        const int index = FindTabByFormId(*FFormMainTab, FFormId);
        if (index >= 0) {
            FFormMainTab->removeTab(index);
        }
    }
    if (FFormShowManger != nullptr) {
        FFormShowManger->DeleteForm(FFormId);
        FFormShowManger = nullptr;
    }
    // Deletion waits for the event loop, since this still runs inside the screen's own event
    // handling.
    deleteLater();
}

}  // namespace mercaro
