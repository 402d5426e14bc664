#include "screens/frm_HttpFilter.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "screens/ut_DialogLayout.h"
#include "search/ut_SearchKeyword.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

constexpr int kEditWidth = 330;

// One framed pair: the include box above the exclude box.
std::pair<QLineEdit*, QLineEdit*> AddGroup(QWidget& Parent, QVBoxLayout& Layout,
                                           const QString& Caption, const QString& IncludeName,
                                           const QString& ExcludeName) {
    auto* group = new QGroupBox(Caption, &Parent);
    auto* grid = new QGridLayout(group);
    QLineEdit* include = AddLabelledEdit(
        *grid, 0, IncludeName, QCoreApplication::translate("mercaro::TfrmHttpFilter", "包  含："),
        kEditWidth);
    QLineEdit* exclude = AddLabelledEdit(
        *grid, 1, ExcludeName, QCoreApplication::translate("mercaro::TfrmHttpFilter", "不包含："),
        kEditWidth);
    Layout.addWidget(group);
    return {include, exclude};
}

}  // namespace

TfrmHttpFilter::TfrmHttpFilter(QWidget* Parent) : TfrmModel(Parent) {
    setObjectName(QStringLiteral("frmHttpFilter"));
    setWindowTitle(tr("搜索过滤"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    std::tie(ETitleBH, ETitleBBH) = AddGroup(
        *this, *layout, tr("公司名称"), QStringLiteral("ETitleBH"), QStringLiteral("ETitleBBH"));
    std::tie(EHTTPBH, EHttpBBH) =
        AddGroup(*this, *layout, tr("网址"), QStringLiteral("EHTTPBH"), QStringLiteral("EHttpBBH"));
    std::tie(EContentBH, EContentBBH) = AddGroup(
        *this, *layout, tr("描述"), QStringLiteral("EContentBH"), QStringLiteral("EContentBBH"));

    auto* buttons = new QHBoxLayout();
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("确定"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("取消"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    setFixedSize(456, 395);

    connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TfrmHttpFilter::~TfrmHttpFilter() = default;

RHttpFilterInfo TfrmHttpFilter::GetFilterInfo() {
    RHttpFilterInfo texts;
    texts.TitleBH = FromQString(ETitleBH->text());
    texts.TitleBBH = FromQString(ETitleBBH->text());
    texts.HttpBH = FromQString(EHTTPBH->text());
    texts.HttpBBH = FromQString(EHttpBBH->text());
    texts.ContentBH = FromQString(EContentBH->text());
    texts.ContentBBH = FromQString(EContentBBH->text());
    FFilterInfo = ApplyFilterTexts(std::move(FFilterInfo), texts);
    return FFilterInfo;
}

void TfrmHttpFilter::SetFilterInfo(const RHttpFilterInfo& Value) {
    FFilterInfo = Value;
    ETitleBH->setText(ToQString(Value.TitleBH));
    ETitleBBH->setText(ToQString(Value.TitleBBH));
    EHTTPBH->setText(ToQString(Value.HttpBH));
    EHttpBBH->setText(ToQString(Value.HttpBBH));
    EContentBH->setText(ToQString(Value.ContentBH));
    EContentBBH->setText(ToQString(Value.ContentBBH));
}

}  // namespace mercaro
