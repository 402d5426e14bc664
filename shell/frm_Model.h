// The base of every window of the program: its look, the keys that move the focus, and a
// modal showing that ends with a result.
#pragma once

#include <QPointer>
#include <QWidget>

class QEventLoop;
class QKeyEvent;

namespace mercaro {

// A widget with this property set to true keeps Enter and Ctrl+arrows for itself: a grid
// bound to a dataset uses them to move between its cells.
inline constexpr const char* kDataAwareGridProperty = "mercaroDataAwareGrid";

class TfrmModel : public QWidget {
    Q_OBJECT
public:
    enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TfrmModel(QWidget* Parent = nullptr);
    ~TfrmModel() override;

    // Shows the window modally and returns its modal result (mrCancel when it was closed
    // without one).
    int ShowModal();
    // Ends a modal showing with this result.
    void SetModalResult(int Result);
    [[nodiscard]] int ModalResult() const { return FModalResult; }

    // Seen before the focused control gets the key, which still gets it afterwards: Enter
    // moves the focus on, Ctrl+Right/Down and Ctrl+Left/Up move it forward and back.
    virtual void FormKeyDown(QKeyEvent* Key);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    // Escape ends a modal showing as Cancel does.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    int FModalResult = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    bool centred_ = false;
};

}  // namespace mercaro
