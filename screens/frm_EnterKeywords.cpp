#include "screens/frm_EnterKeywords.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "screens/ut_DialogLayout.h"
#include "search/ut_SearchKeyword.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {
constexpr int kEditWidth = 393;
constexpr int kDialogWidth = 496;
constexpr int kDialogHeight = 204;
}  // namespace

TfrmEnterKeywords::TfrmEnterKeywords(QWidget* Parent) : TfrmModel(Parent) {
    setObjectName(QStringLiteral("frmEnterKeywords"));
    setWindowTitle(tr("输入关键词"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QWidget(this);
    auto* grid = new QGridLayout(boxes);
    grid->setContentsMargins(0, 0, 0, 0);
    EKeyWord = AddLabelledEdit(*grid, 0, QStringLiteral("EKeyWord"), tr("关键词："), kEditWidth);
    EKeyGroup =
        AddLabelledEdit(*grid, 1, QStringLiteral("EKeyGroup"), tr("关键词组："), kEditWidth);
    EKeyAnyWords =
        AddLabelledEdit(*grid, 2, QStringLiteral("EKeyAnyWords"), tr("任一关键词："), kEditWidth);
    EInclude = AddLabelledEdit(*grid, 3, QStringLiteral("EInclude"), tr("同时包含："), kEditWidth);
    ENotInclude =
        AddLabelledEdit(*grid, 4, QStringLiteral("ENotInclude"), tr("同时不包含："), kEditWidth);
    layout->addWidget(boxes);

    auto* buttons = new QHBoxLayout();
    btnClear = MakeDialogButton(this, QStringLiteral("btnClear"), tr("清空 "));
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("确定"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("取消"));
    buttons->addWidget(btnClear);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // The dialog's own size, wider where a translation's labels need more room than the
    // Chinese ones: the boxes keep their width and stay whole.
    const QSize needed = sizeHint();
    setFixedSize(std::max(kDialogWidth, needed.width()), std::max(kDialogHeight, needed.height()));

    connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
}

TfrmEnterKeywords::~TfrmEnterKeywords() = default;

RKeywordInfo TfrmEnterKeywords::GetKeywordInfo() {
    RKeywordTexts texts;
    texts.Keyword = FromQString(EKeyWord->text());
    texts.KeyGroup = FromQString(EKeyGroup->text());
    texts.KeyAnyWords = FromQString(EKeyAnyWords->text());
    texts.Include = FromQString(EInclude->text());
    texts.NotInclude = FromQString(ENotInclude->text());
    FKeywordInfo = ApplyKeywordTexts(std::move(FKeywordInfo), texts);
    return FKeywordInfo;
}

void TfrmEnterKeywords::SetKeywordInfo(const RKeywordInfo& Value) {
    FKeywordInfo = Value;
    EKeyWord->setText(ToQString(Value.Keyword));
    EKeyGroup->setText(ToQString(Value.KeyGroup));
    EKeyAnyWords->setText(ToQString(Value.KeyAnyWords));
    EInclude->setText(ToQString(Value.Include));
    ENotInclude->setText(ToQString(Value.NotInclude));
}

void TfrmEnterKeywords::btnClearClick() {
    // Only the boxes: the record changes when the result is read.
    for (QLineEdit* box : {EKeyWord, EKeyGroup, EKeyAnyWords, EInclude, ENotInclude}) {
        box->clear();
    }
    EKeyWord->setFocus();
}

}  // namespace mercaro
