// Small builders the dialogs share: a labelled edit box and a dialog button.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace mercaro {

// Adds a right-aligned label and an edit box of the given width in one row of a grid.
inline QLineEdit* AddLabelledEdit(QGridLayout& Grid, int Row, const QString& Name,
                                  const QString& Label, int Width) {
    QWidget* parent = Grid.parentWidget();
    auto* label = new QLabel(Label, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(Name);
    edit->setFixedWidth(Width);
    label->setBuddy(edit);
    Grid.addWidget(label, Row, 0);
    Grid.addWidget(edit, Row, 1);
    return edit;
}

// Enter on a focused dialog button presses it.
inline QPushButton* MakeDialogButton(QWidget* Parent, const QString& Name, const QString& Caption) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    button->setAutoDefault(true);
    return button;
}

}  // namespace mercaro
