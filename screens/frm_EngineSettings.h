// The engine settings dialog "搜索引擎设置": one edit box per setting the engine's plug-in
// describes, its label the setting's caption, the plug-in's default as the grey text of an
// empty box, a secret setting masked, a required one marked. Enter in a box saves as OK does;
// OK with a required box empty saves nothing, marks the box and says why. "Test", once enabled,
// runs one query with the values as typed (TEngineTest, ut_EngineTest.h) and says below what
// came back, while the dialog stays usable. A thin layer over TEngineSettingsForm
// (ut_EngineSettings.h), which decides the fields and what is saved.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "screens/ut_EngineSettings.h"
#include "screens/ut_EngineTest.h"
#include "shell/frm_Model.h"

class QLabel;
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
    // The test's keyword, its button and what it found; hidden until EnableTest.
    QLineEdit* ETestKeyword = nullptr;
    QPushButton* btnTest = nullptr;
    QLabel* lblTestResult = nullptr;

    // Shows the test for Engine, whose plug-in Prepare gets as a search gets it; Files gives
    // the saved values of the settings the dialog does not show.
    void EnableTest(RSearchEngineInfo Engine, TPreparePlugin Prepare, TEngineSettingLookup Files);

    // Enter in one of the boxes is OK.
    void FormKeyDown(QKeyEvent* Key) override;

private:
    // Ends the dialog with OK unless a required box is empty.
    void Accept();
    // Marks the box of a required field left empty, until something is typed into it.
    void MarkMissing(QLineEdit& Edit);
    void RunTest();
    void ShowTestEnd(const RSearchJobState& Job);

    TEngineSettingsForm FForm;
    RSearchEngineInfo FTestEngine;
    std::unique_ptr<TEngineTest> FTest;
};

}  // namespace mercaro
