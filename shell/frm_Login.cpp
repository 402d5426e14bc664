#include "shell/frm_Login.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"

#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

constexpr std::u16string_view kUserNameKey = u"UserName";
constexpr std::u16string_view kLoginAccountKey = u"LoginAccount";

QLineEdit* AddBox(QFormLayout& Form, QWidget* Parent, const QString& Name, const QString& Label) {
    auto* box = new QLineEdit(Parent);
    box->setObjectName(Name);
    Form.addRow(Label, box);
    return box;
}

}  // namespace

TfrmLogin::TfrmLogin(QWidget* Parent) : TfrmModel(Parent) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(tr("登录"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight);
    EUserName = AddBox(*form, this, QStringLiteral("EUserName"), tr("名称："));
    ELoginAccount = AddBox(*form, this, QStringLiteral("ELoginAccount"), tr("操作员："));
    ELoginPassword = AddBox(*form, this, QStringLiteral("ELoginPassword"), tr("密码："));
    ELoginPassword->setEchoMode(QLineEdit::Password);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOk = new QPushButton(tr("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(true);
    btnSkip = new QPushButton(tr("跳过"), this);
    btnSkip->setObjectName(QStringLiteral("btnSkip"));
    btnSkip->setAutoDefault(true);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnSkip);
    layout->addLayout(buttons);
    resize(360, 160);

    connect(btnOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    EUserName->setText(ToQString(GSystemconst->ReadSetting(kLoginSection, kUserNameKey)));
    ELoginAccount->setText(ToQString(GSystemconst->ReadSetting(kLoginSection, kLoginAccountKey)));
    (ELoginAccount->text().isEmpty() ? ELoginAccount : ELoginPassword)->setFocus();
}

TfrmLogin::~TfrmLogin() = default;

RUserInfo TfrmLogin::EnteredUserInfo() const {
    RUserInfo info;
    info.UserName = FromQString(EUserName->text().trimmed());
    info.LoginAccount = FromQString(ELoginAccount->text().trimmed());
    info.LoginPassword = FromQString(ELoginPassword->text());
    return info;
}

void TfrmLogin::ApplyResult(int Result) {
    if (Result == mrOk) {
        GSystemconst->UserInfo = EnteredUserInfo();
        // Only the names are remembered; a settings file that cannot be written just
        // forgets them.
        GSystemconst->WriteSetting(kLoginSection, kUserNameKey, GSystemconst->UserInfo.UserName);
        GSystemconst->WriteSetting(kLoginSection, kLoginAccountKey,
                                   GSystemconst->UserInfo.LoginAccount);
    }
    ELoginPassword->clear();
}

bool SignInFromEnvironment() {
    const char* account = std::getenv("MERCARO_ACCOUNT");
    char* password = std::getenv("MERCARO_PASSWORD");
    if (account == nullptr || password == nullptr || *account == '\0') {
        return false;
    }
    RUserInfo info;
    info.LoginAccount = Utf8ToText(account);
    info.UserName = info.LoginAccount;
    info.LoginPassword = Utf8ToText(password);
    // The password lives in this process's memory only: no child started later inherits it.
    std::fill(password, password + std::strlen(password), '\0');
    ::unsetenv("MERCARO_PASSWORD");
    GSystemconst->UserInfo = std::move(info);
    return true;
}

bool HasSomethingToSignInTo() {
    if (!GSystemconst->ReadSetting(kLoginSection, kLoginAccountKey).empty()) {
        return true;
    }
    return !ReadTrawlixSettings(GSystemconst->TrawlixWebService->IniFileName()).Service.empty();
}

void SignIn() {
    if (SignInFromEnvironment()) {
        return;
    }
    // A first start with no catalogue service and no account has nothing to sign in to: the
    // local catalogue's engines need none, and the website screen says what to do first.
    if (!HasSomethingToSignInTo()) {
        return;
    }
    TfrmLogin dialog;
    dialog.ApplyResult(dialog.ShowModal());
}

}  // namespace mercaro
