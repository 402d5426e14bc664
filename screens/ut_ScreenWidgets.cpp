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

#include <algorithm>
#include <vector>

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

void KeepTextInSight(QLineEdit& Box, const QString& Text) {
    // QLineEdit keeps two pixels either side of its text, and one more for the cursor.
    constexpr int kInnerMargins = 2 * 2 + 1;
    const QMargins margins = Box.textMargins();
    const int frame = Box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &Box);
    Box.setMinimumWidth(Box.fontMetrics().horizontalAdvance(Text) + margins.left() +
                        margins.right() + 2 * frame + kInnerMargins);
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

QString KeysTip(const QString& Caption, const QKeySequence& Keys) {
    return QCoreApplication::translate("mercaro::ScreenWidgets", "%1 (%2)")
        .arg(Caption, Keys.toString(QKeySequence::NativeText));
}

QString PauseCaption(bool Paused) {
    return Paused ? QCoreApplication::translate("mercaro::ScreenWidgets", "继续")
                  : QCoreApplication::translate("mercaro::ScreenWidgets", "暂停");
}

void ShowPauseCaption(QAction& Action, QAbstractButton& Button, bool Paused) {
    const QString caption = PauseCaption(Paused);
    Action.setText(caption);
    Action.setToolTip(KeysTip(caption, Action.shortcut()));
    Button.setText(caption);
    Button.setToolTip(Action.toolTip());
}

void GiveKeys(QWidget& Screen, QAction& Action, const QKeySequence& Keys, QAbstractButton* Button) {
    Action.setShortcut(Keys);
    Screen.addAction(&Action);
    Action.setToolTip(KeysTip(Action.text(), Keys));
    if (Button != nullptr) {
        Button->setToolTip(KeysTip(Button->text(), Keys));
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

namespace {

// Keeps a grid's columns fitted as its view changes size: every column at least as wide as its
// header; the last visible column stretches, and when the others at the widths they were
// given would leave it less than a share of the view, they give up room in proportion, down
// to their headers' widths.
class TColumnFitter final : public QObject {
public:
    TColumnFitter(QTableView& Grid, double LastColumnShare)
        : QObject(&Grid), grid_(Grid), viewport_(Grid.viewport()), lastShare_(LastColumnShare) {
        QHeaderView& header = *Grid.horizontalHeader();
        for (int col = 0; col < header.count(); ++col) {
            preferred_.push_back(header.sectionSize(col));
        }
        viewport_->installEventFilter(this);
        QObject::connect(
            &header, &QHeaderView::sectionResized, this,
            [this](int Column, int /*OldSize*/, int NewSize) { UserResized(Column, NewSize); });
        Fit();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Compared by address alone: while the grid is destroyed its viewport still sends
        // events, and the grid is no scroll area any more.
        if (Event->type() == QEvent::Resize && Watched == viewport_) {
            Fit();
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    [[nodiscard]] int LastVisible() const {
        const QHeaderView& header = *grid_.horizontalHeader();
        for (int visual = header.count() - 1; visual >= 0; --visual) {
            const int col = header.logicalIndex(visual);
            if (!header.isSectionHidden(col)) {
                return col;
            }
        }
        return -1;
    }

    // A column the user dragged keeps its new width (the last one takes what is left) but
    // never less than its header's.
    void UserResized(int Column, int NewSize) {
        QHeaderView& header = *grid_.horizontalHeader();
        if (fitting_ || header.isSectionHidden(Column)) {
            return;
        }
        const int needed = header.sectionSizeHint(Column);
        if (Column == LastVisible()) {
            if (NewSize < needed) {
                grid_.setColumnWidth(Column, needed);
            }
            return;
        }
        preferred_[static_cast<size_t>(Column)] = std::max(NewSize, needed);
        Fit();
    }

    void Fit() {
        QHeaderView& header = *grid_.horizontalHeader();
        const int last = LastVisible();
        if (last < 0 || fitting_) {
            return;
        }
        fitting_ = true;
        const int room = grid_.viewport()->width();
        const int lastRoom =
            std::max(header.sectionSizeHint(last), static_cast<int>(room * lastShare_));
        // The columns a narrow view would squeeze below their headers keep the headers'
        // widths; the others share what is left in the proportions they want, so that the
        // headers' widths come out of their room, not the last column's.
        std::vector<int> widths(static_cast<size_t>(header.count()), -1);
        for (bool floored = true; floored;) {
            floored = false;
            int wanted = 0;
            int fixed = 0;
            for (int col = 0; col < header.count(); ++col) {
                if (col == last || header.isSectionHidden(col)) {
                    continue;
                }
                if (widths[static_cast<size_t>(col)] >= 0) {
                    fixed += widths[static_cast<size_t>(col)];
                } else {
                    wanted += preferred_[static_cast<size_t>(col)];
                }
            }
            const int free = room - lastRoom - fixed;
            const double scale = wanted + fixed + lastRoom > room && wanted > 0
                                     ? std::max(0.0, static_cast<double>(free)) / wanted
                                     : 1.0;
            for (int col = 0; col < header.count(); ++col) {
                if (col == last || header.isSectionHidden(col) ||
                    widths[static_cast<size_t>(col)] >= 0) {
                    continue;
                }
                if (preferred_[static_cast<size_t>(col)] * scale < header.sectionSizeHint(col)) {
                    widths[static_cast<size_t>(col)] = header.sectionSizeHint(col);
                    floored = true;
                }
            }
            if (!floored) {
                for (int col = 0; col < header.count(); ++col) {
                    if (widths[static_cast<size_t>(col)] < 0) {
                        widths[static_cast<size_t>(col)] =
                            static_cast<int>(preferred_[static_cast<size_t>(col)] * scale);
                    }
                }
            }
        }
        int others = 0;
        for (int col = 0; col < header.count(); ++col) {
            if (col == last || header.isSectionHidden(col)) {
                continue;
            }
            grid_.setColumnWidth(col, widths[static_cast<size_t>(col)]);
            others += widths[static_cast<size_t>(col)];
        }
        grid_.setColumnWidth(last, std::max(header.sectionSizeHint(last), room - others));
        fitting_ = false;
    }

    QTableView& grid_;
    QWidget* viewport_;
    // The last column keeps at least this share of the view.
    double lastShare_;
    std::vector<int> preferred_;
    bool fitting_ = false;
};

}  // namespace

void FitGridColumns(QTableView& Grid, double LastColumnShare) {
    // The fitter stretches the last column itself: the header's own stretch keeps a width
    // the last column once had even when the view has become narrower.
    Grid.horizontalHeader()->setStretchLastSection(false);
    new TColumnFitter(Grid, LastColumnShare);
    Grid.setItemDelegate(new TCutTextTipDelegate(&Grid));
}

}  // namespace mercaro
