// The sign-in at start: the user's name and account are remembered in the settings file, the
// password is kept in memory for the session only. The user may skip it; everything works
// with empty values.
#pragma once

#include "core/ut_DataType.h"
#include "shell/frm_Model.h"

class QLineEdit;
class QPushButton;

namespace mercaro {

class TfrmLogin : public TfrmModel {
    Q_OBJECT
public:
    // The boxes start with the remembered name and account.
    explicit TfrmLogin(QWidget* Parent = nullptr);
    ~TfrmLogin() override;

    // What the boxes hold.
    [[nodiscard]] RUserInfo EnteredUserInfo() const;
    // mrOk: the entered values become the session's user and the names are remembered.
    // Anything else (skip, close): the session's user stays as it is. The password box is
    // emptied either way.
    void ApplyResult(int Result);

    QLineEdit* EUserName = nullptr;
    QLineEdit* ELoginAccount = nullptr;
    QLineEdit* ELoginPassword = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnSkip = nullptr;
};

// Signs in as MERCARO_ACCOUNT with MERCARO_PASSWORD when both are set (a session started
// by a script, such as the demo), without asking. The password is then removed from the
// environment. Returns false, changing nothing, when they are not set.
bool SignInFromEnvironment();

// Whether a sign-in means anything: a catalogue service is configured, or an account was
// given before.
bool HasSomethingToSignInTo();

// Signs in from the environment, or else shows the sign-in modally and applies its result;
// nothing when there is nothing to sign in to (HasSomethingToSignInTo).
void SignIn();

}  // namespace mercaro
