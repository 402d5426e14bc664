// The engine settings dialog "搜索引擎设置": one edit box per setting the engine's plug-in
// describes, its label the setting's caption, the plug-in's default as the grey text of an
// empty box, a secret setting masked, a required one marked. A thin layer over
// TEngineSettingsForm (ut_EngineSettings.h), which decides the fields and what is saved.
#pragma once

#include <string_view>
#include <vector>

#include "screens/ut_EngineSettings.h"
#include "shell/frm_Model.h"

class QLineEdit;
class QPushButton;

namespace mercaro {

class TfrmEngineSettings : public TfrmModel {
    Q_OBJECT
public:
    // EngineName: the tree's name of the engine, for the title.
    TfrmEngineSettings(TEngineSettingsForm Form, std::u16string_view EngineName,
                       QWidget* Parent = nullptr);
    ~TfrmEngineSettings() override;

    // The form with the values of the boxes as they are now.
    [[nodiscard]] TEngineSettingsForm EnteredForm() const;

    // One box per field, in the form's order; each named "E" and the setting's name.
    std::vector<QLineEdit*> Edits;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    TEngineSettingsForm FForm;
};

}  // namespace mercaro
