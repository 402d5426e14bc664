#include "screens/frm_EngineSettings.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "screens/ut_DialogLayout.h"
#include "screens/ut_ShownTexts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

constexpr int kEditWidth = 330;
// The frame of a required box left empty: the colour the program warns in.
const QString kMissingStyle = QStringLiteral("QLineEdit { border: 2px solid rgb(176, 0, 0); }");

}  // namespace

TfrmEngineSettings::TfrmEngineSettings(TEngineSettingsForm Form, std::u16string_view EngineName,
                                       QWidget* Parent)
    : TfrmModel(Parent), FForm(std::move(Form)) {
    setObjectName(QStringLiteral("frmEngineSettings"));
    setWindowTitle(tr("搜索引擎设置 - %1").arg(ToQString(EngineName)));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    layout->addLayout(grid);
    int row = 0;
    for (const REngineSettingField& field : FForm.Fields()) {
        // The engine's own caption, marked when the engine cannot do without the setting.
        const QString caption = field.Required ? tr("%1 *：").arg(ToQString(field.Caption))
                                               : tr("%1：").arg(ToQString(field.Caption));
        QLineEdit* edit =
            AddLabelledEdit(*grid, row, ToQString(u"E" + field.Name), caption, kEditWidth);
        if (field.Required) {
            grid->itemAtPosition(row, 0)->widget()->setToolTip(tr("必填"));
        }
        // A key stays in the box: no tool tip, no echo, nothing copied out of it.
        edit->setEchoMode(field.Secret ? QLineEdit::Password : QLineEdit::Normal);
        edit->setPlaceholderText(ToQString(field.Placeholder));
        edit->setText(ToQString(field.Value));
        Edits.push_back(edit);
        ++row;
    }

    auto* test = new QHBoxLayout();
    ETestKeyword = new QLineEdit(this);
    ETestKeyword->setObjectName(QStringLiteral("ETestKeyword"));
    ETestKeyword->setText(QStringLiteral("test"));
    ETestKeyword->setToolTip(tr("测试用的关键词"));
    btnTest = MakeDialogButton(this, QStringLiteral("btnTest"), tr("测试"));
    test->addWidget(ETestKeyword, 1);
    test->addWidget(btnTest);
    layout->addLayout(test);
    lblTestResult = new QLabel(this);
    lblTestResult->setObjectName(QStringLiteral("lblTestResult"));
    lblTestResult->setWordWrap(true);
    // A reason may be long; the dialog keeps the width of its boxes.
    lblTestResult->setMaximumWidth(kEditWidth + 120);
    layout->addWidget(lblTestResult);
    for (QWidget* widget : std::initializer_list<QWidget*>{ETestKeyword, btnTest, lblTestResult}) {
        widget->hide();
    }

    auto* buttons = new QHBoxLayout();
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("确定"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("取消"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, [this] { Accept(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(btnTest, &QPushButton::clicked, this, [this] { RunTest(); });
}

TfrmEngineSettings::~TfrmEngineSettings() = default;

void TfrmEngineSettings::EnableTest(RSearchEngineInfo Engine, TPreparePlugin Prepare,
                                    TEngineSettingLookup Files) {
    FTestEngine = std::move(Engine);
    FTest = std::make_unique<TEngineTest>(this, std::move(Prepare), std::move(Files),
                                          [this](const RSearchJobState& Job) { ShowTestEnd(Job); });
    ETestKeyword->show();
    btnTest->show();
}

void TfrmEngineSettings::RunTest() {
    const QString keyword = ETestKeyword->text().trimmed();
    if (FTest == nullptr || keyword.isEmpty()) {
        lblTestResult->setText(tr("请输入测试用的关键词。"));
        lblTestResult->show();
        return;
    }
    const TEngineSettingsForm entered = EnteredForm();
    if (!FTest->Start(FTestEngine, entered.EngineCode(), entered.ValuesToSave(),
                      FromQString(keyword))) {
        return;
    }
    btnTest->setEnabled(false);
    lblTestResult->setText(tr("正在测试..."));
    lblTestResult->show();
}

void TfrmEngineSettings::ShowTestEnd(const RSearchJobState& Job) {
    btnTest->setEnabled(true);
    lblTestResult->setText(tr("测试结果：%1").arg(JobEndCaption(Job)));
}

void TfrmEngineSettings::FormKeyDown(QKeyEvent* Key) {
    const bool enter = (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) &&
                       (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    QWidget* focused = QApplication::focusWidget();
    if (enter && std::find(Edits.begin(), Edits.end(), focused) != Edits.end()) {
        Accept();
        return;
    }
    TfrmModel::FormKeyDown(Key);
}

void TfrmEngineSettings::Accept() {
    const TEngineSettingsForm entered = EnteredForm();
    const std::optional<size_t> missing = entered.FirstMissingRequired();
    if (!missing) {
        SetModalResult(mrOk);
        return;
    }
    QLineEdit& edit = *Edits[*missing];
    MarkMissing(edit);
    edit.setFocus();
    GSystemconst->MsgBox(
        FromQString(
            tr("“%1”必须填写，设置没有保存。").arg(ToQString(entered.Fields()[*missing].Caption))),
        {}, MB_ICONWARNING);
}

void TfrmEngineSettings::MarkMissing(QLineEdit& Edit) {
    Edit.setStyleSheet(kMissingStyle);
    Edit.setToolTip(tr("必填"));
    connect(
        &Edit, &QLineEdit::textEdited, this,
        [&Edit] {
            Edit.setStyleSheet({});
            Edit.setToolTip({});
        },
        Qt::SingleShotConnection);
}

TEngineSettingsForm TfrmEngineSettings::EnteredForm() const {
    TEngineSettingsForm form = FForm;
    for (size_t i = 0; i < Edits.size(); ++i) {
        form.SetValue(i, FromQString(Edits[i]->text()));
    }
    return form;
}

}  // namespace mercaro
