// The pieces both search screens build their windows from: panes, caption bars, number boxes,
// read-only fields and labels, the busy cursor, and the turn of the event loop a long action
// on the GUI thread gives the window.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QString>

class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace mercaro {

// A cursor shape over the whole application for the length of an action.
class TOverrideCursor {
public:
    explicit TOverrideCursor(Qt::CursorShape Shape) { QGuiApplication::setOverrideCursor(Shape); }
    ~TOverrideCursor() { QGuiApplication::restoreOverrideCursor(); }
    TOverrideCursor(const TOverrideCursor&) = delete;
    TOverrideCursor& operator=(const TOverrideCursor&) = delete;
};

// Lets the window repaint and the workers' messages in, but no user action, while a long
// action runs on the GUI thread.
void LetEventsRun();

// A sunken status pane; Width 0 lets the layout decide.
QLabel* MakePane(QWidget* Parent, const QString& Name, int Width);
// The white-on-blue bar over a panel.
QLabel* MakeCaptionBar(QWidget* Parent, const QString& Name, const QString& Text);
// A right-aligned number box with thousands separators.
QSpinBox* MakeNumberBox(QWidget* Parent, const QString& Name, int Minimum, int Maximum, int Value);
QLineEdit* MakeReadOnlyEdit(QWidget* Parent, const QString& Name);
// A right-aligned label whose mnemonic focuses Buddy.
QLabel* MakeLabel(QWidget* Parent, const QString& Text, QWidget* Buddy);

}  // namespace mercaro
