#include "screens/ut_ScreenWidgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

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
        pane->setMinimumWidth(Width);
    }
    pane->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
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
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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

void GiveKeys(QWidget& Screen, QAction& Action, const QKeySequence& Keys, QAbstractButton* Button) {
    Action.setShortcut(Keys);
    Screen.addAction(&Action);
    const QString keys = Keys.toString(QKeySequence::NativeText);
    Action.setToolTip(QStringLiteral("%1 (%2)").arg(Action.text(), keys));
    if (Button != nullptr) {
        Button->setToolTip(QStringLiteral("%1 (%2)").arg(Button->text(), keys));
    }
}

bool TCutTextTipDelegate::IsCut(const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const {
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    if (option.text.isEmpty()) {
        return false;
    }
    const QStyle* style = option.widget != nullptr ? option.widget->style() : nullptr;
    const QRect textRect = style != nullptr ? style->subElementRect(QStyle::SE_ItemViewItemText,
                                                                    &option, option.widget)
                                            : option.rect;
    // The style's own margin around the text on each side.
    const int margin =
        style != nullptr
            ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) + 1
            : 0;
    const QRect room = textRect.adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(option.font);
    if (option.features.testFlag(QStyleOptionViewItem::WrapText)) {
        const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, option.text);
        return needed.height() > room.height() || needed.width() > room.width();
    }
    return metrics.horizontalAdvance(option.text) > room.width();
}

bool TCutTextTipDelegate::helpEvent(QHelpEvent* Event, QAbstractItemView* View,
                                    const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    // A tip that says more than the cell (a failure's reason) always shows.
    const QVariant tip = Index.data(Qt::ToolTipRole);
    if (Event == nullptr || View == nullptr || Event->type() != QEvent::ToolTip ||
        (tip.isValid() && tip.toString() != Index.data(Qt::DisplayRole).toString())) {
        return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
    }
    if (!IsCut(Option, Index)) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(Event->globalPos(), Index.data(Qt::DisplayRole).toString(), View,
                       Option.rect);
    return true;
}

void FitGridColumns(QTableView& Grid) {
    QHeaderView& header = *Grid.horizontalHeader();
    header.setStretchLastSection(true);
    const auto fit = [&Grid, &header](int Column) {
        if (header.isSectionHidden(Column)) {
            return;
        }
        const int needed = header.sectionSizeHint(Column);
        if (header.sectionSize(Column) < needed) {
            Grid.setColumnWidth(Column, needed);
        }
    };
    for (int col = 0; col < header.count(); ++col) {
        fit(col);
    }
    QObject::connect(&header, &QHeaderView::sectionResized, &Grid,
                     [fit](int Column, int /*OldSize*/, int /*NewSize*/) { fit(Column); });
    auto* delegate = new TCutTextTipDelegate(&Grid);
    Grid.setItemDelegate(delegate);
}

}  // namespace mercaro
