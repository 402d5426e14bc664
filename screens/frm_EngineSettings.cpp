#include "screens/frm_EngineSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "screens/ut_DialogLayout.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

constexpr int kEditWidth = 330;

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

    auto* buttons = new QHBoxLayout();
    btnOk = MakeDialogButton(this, QStringLiteral("btnOk"), tr("确定"));
    btnCancel = MakeDialogButton(this, QStringLiteral("btnCancel"), tr("取消"));
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TfrmEngineSettings::~TfrmEngineSettings() = default;

TEngineSettingsForm TfrmEngineSettings::EnteredForm() const {
    TEngineSettingsForm form = FForm;
    for (size_t i = 0; i < Edits.size(); ++i) {
        form.SetValue(i, FromQString(Edits[i]->text()));
    }
    return form;
}

}  // namespace mercaro
