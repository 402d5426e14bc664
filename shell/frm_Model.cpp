/*
 * Gives the windows of the program a white ground, keys that move the focus, and a modal showing
 * that blocks its caller. One filter on the application sees a key press before the focused
 * control does and passes it to the nearest enclosing window, without using it up. A modal showing
 * runs a nested event loop that a result, a close, Escape or the window's destruction ends; a
 * non-null modalLoop_ marks that it is running.
 */
#include "shell/frm_Model.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>

namespace mercaro {

namespace {

// Sees every key press once, before the focused control, and hands it to the nearest
// program window around that control.
class TKeyPreview final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::KeyPress || !Watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(Watched);
        // The application offers an unhandled key to each parent in turn: take the first.
        QWidget* first = QApplication::focusWidget();
        // With no control focused, the window itself counts as the first receiver, so a key is
        // still previewed once on its way up the parents.
        if (first == nullptr) {
            first = widget->window();
        }
        if (widget != first) {
            return false;
        }
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
            if (auto* form = qobject_cast<TfrmModel*>(w)) {
                form->FormKeyDown(static_cast<QKeyEvent*>(Event));
                break;
            }
        }
        return false;
    }
};

void InstallKeyPreview() {
    // The application owns the filter, and the guarded pointer turns null when it goes, so a later
    // application object gets a new filter while further windows add none.
    static QPointer<TKeyPreview> preview;
    if (preview == nullptr && qApp != nullptr) {
        preview = new TKeyPreview(qApp);
        qApp->installEventFilter(preview);
    }
}

bool KeepsKeys(const QWidget* Focused) {
    return Focused != nullptr && Focused->property(kDataAwareGridProperty).toBool();
}

}  // namespace

TfrmModel::TfrmModel(QWidget* Parent) : QWidget(Parent) {
    InstallKeyPreview();
    resize(1008, 730);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

TfrmModel::~TfrmModel() {
    // The loop lives on ShowModal's stack. Quitting it here lets that call return; it then finds
    // its guard null and touches no member of the destroyed window.
    if (modalLoop_ != nullptr) {
        modalLoop_->quit();
    }
}

int TfrmModel::ShowModal() {
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    modalLoop_ = &loop;
    const QPointer<TfrmModel> alive(this);
    // Code run by show() can already have set a result, before there was a loop to quit; entering
    // the loop then would wait for an end that has passed.
    if (FModalResult == mrNone) {
        loop.exec(QEventLoop::DialogExec);
    }
    if (alive == nullptr) {
        return mrCancel;
    }
    modalLoop_ = nullptr;
    hide();
    return FModalResult == mrNone ? static_cast<int>(mrCancel) : FModalResult;
}

void TfrmModel::SetModalResult(int Result) {
    FModalResult = Result;
    if (modalLoop_ != nullptr && Result != mrNone) {
        modalLoop_->quit();
    }
}

void TfrmModel::FormKeyDown(QKeyEvent* Key) {
    QWidget* focused = QApplication::focusWidget();
    if (KeepsKeys(focused)) {
        return;
    }
    // Keypad keys carry an extra modifier. Masking it lets keypad Enter pass the no-modifier test
    // just as Return does.
    const Qt::KeyboardModifiers modifiers = Key->modifiers() & ~Qt::KeypadModifier;
    const int key = Key->key();
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        focusNextPrevChild(true);
    } else if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_Right || key == Qt::Key_Down) {
            focusNextPrevChild(true);
        } else if (key == Qt::Key_Left || key == Qt::Key_Up) {
            focusNextPrevChild(false);
        }
    }
}

void TfrmModel::closeEvent(QCloseEvent* Event) {
    if (modalLoop_ != nullptr) {
        if (FModalResult == mrNone) {
            FModalResult = mrCancel;
        }
        modalLoop_->quit();
    }
    QWidget::closeEvent(Event);
}

void TfrmModel::keyPressEvent(QKeyEvent* Event) {
    if (modalLoop_ != nullptr && Event->key() == Qt::Key_Escape &&
        (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        SetModalResult(mrCancel);
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TfrmModel::showEvent(QShowEvent* Event) {
    // Centred on the screen the first time a free-standing window shows.
    if (isWindow() && !centred_ && screen() != nullptr) {
        // Set once, so a window the user has moved stays where it was put when it shows again.
        centred_ = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(Event);
}

}  // namespace mercaro
