// The pieces both search screens build their windows from: panes, caption bars, number boxes,
// read-only fields and labels, the busy cursor, and the turn of the event loop a long action
// on the GUI thread gives the window.
#pragma once

#include <QCursor>
#include <QGuiApplication>
#include <QString>

#include <QKeySequence>
#include <QStyledItemDelegate>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableView;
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

// A sunken status pane at least Width wide (0: no minimum) that grows with its text, so that
// no count or name is cut whatever the language and the font.
QLabel* MakePane(QWidget* Parent, const QString& Name, int Width);
// The white-on-blue bar over a panel.
QLabel* MakeCaptionBar(QWidget* Parent, const QString& Name, const QString& Text);
// A right-aligned number box with thousands separators, as wide as its numbers need and no
// wider whatever room the layout has.
QSpinBox* MakeNumberBox(QWidget* Parent, const QString& Name, int Minimum, int Maximum, int Value);
QLineEdit* MakeReadOnlyEdit(QWidget* Parent, const QString& Name);
// Makes the box never narrower than Text needs, its margins and frame included: a layout
// short of room then takes it from other widgets rather than cut the text.
void KeepTextInSight(QLineEdit& Box, const QString& Text);
// A right-aligned label whose mnemonic focuses Buddy.
QLabel* MakeLabel(QWidget* Parent, const QString& Text, QWidget* Buddy);

// A caption with its keys, as the tool tips name them: "开始 (F5)".
QString KeysTip(const QString& Caption, const QKeySequence& Keys);
// What the one key that pauses a screen's work and lets it go on does now: "暂停" while it
// runs, "继续" while it is paused, on the action, its button and their tips.
QString PauseCaption(bool Paused);
void ShowPauseCaption(QAction& Action, QAbstractButton& Button, bool Paused);
// Gives Action the keys Keys on Screen: they work while Screen is the one shown. The button
// that triggers the action, if any, names the keys in its tool tip.
void GiveKeys(QWidget& Screen, QAction& Action, const QKeySequence& Keys,
              QAbstractButton* Button = nullptr);

// Draws cells as the default delegate does; over a cell whose text does not fit, the tool tip
// shows the whole text, and over a cell that fits none. A cell whose tool tip says more than
// its text keeps that tip.
class TCutTextTipDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override;
    // Whether the cell's text is cut when drawn with Option (its rectangle and font).
    [[nodiscard]] bool IsCut(const QStyleOptionViewItem& Option, const QModelIndex& Index) const;
};

// Gives every column of Grid at least the width its header needs, now and when the user
// drags a column narrower; the last visible column takes the room that is left, and at least
// LastColumnShare of the view (a third and more by default: a grid whose last column holds
// the long texts), the others giving up room down to their headers' widths when the view is
// narrow. Cut cells show their whole text as a tool tip. Call it after the columns got their
// widths.
inline constexpr double kLastColumnShare = 0.35;
void FitGridColumns(QTableView& Grid, double LastColumnShare = kLastColumnShare);

}  // namespace mercaro
