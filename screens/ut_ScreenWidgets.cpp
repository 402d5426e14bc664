#include "screens/ut_ScreenWidgets.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>

namespace mercaro {

void LetEventsRun() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QLabel* MakePane(QWidget* Parent, const QString& Name, int Width) {
    auto* pane = new QLabel(Parent);
    pane->setObjectName(Name);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    if (Width > 0) {
        pane->setFixedWidth(Width);
    }
    return pane;
}

QLabel* MakeCaptionBar(QWidget* Parent, const QString& Name, const QString& Text) {
    auto* bar = new QLabel(Text, Parent);
    bar->setObjectName(Name);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(0x4A, 0x6E, 0xA9));
    palette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(palette);
    QFont font = bar->font();
    font.setBold(true);
    bar->setFont(font);
    bar->setContentsMargins(6, 3, 6, 3);
    return bar;
}

QSpinBox* MakeNumberBox(QWidget* Parent, const QString& Name, int Minimum, int Maximum, int Value) {
    auto* box = new QSpinBox(Parent);
    box->setObjectName(Name);
    box->setRange(Minimum, Maximum);
    box->setValue(Value);
    box->setGroupSeparatorShown(true);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QLineEdit* MakeReadOnlyEdit(QWidget* Parent, const QString& Name) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setReadOnly(true);
    return edit;
}

QLabel* MakeLabel(QWidget* Parent, const QString& Text, QWidget* Buddy) {
    auto* label = new QLabel(Text, Parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(Buddy);
    return label;
}

}  // namespace mercaro
