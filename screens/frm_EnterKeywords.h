// The keyword dialog "输入关键词": edits the five search texts of a keyword set. The record
// is copied in and out; what the boxes mean is search's rule (ApplyKeywordTexts).
#pragma once

#include "core/ut_DataType.h"
#include "shell/frm_Model.h"

class QLineEdit;
class QPushButton;

namespace mercaro {

class TfrmEnterKeywords : public TfrmModel {
    Q_OBJECT
public:
    explicit TfrmEnterKeywords(QWidget* Parent = nullptr);
    ~TfrmEnterKeywords() override;

    // The boxes, trimmed, become the record's texts (KeywordType 0 where one changed), the
    // set is no longer tied to a site and ShowText is recomputed; a copy is returned.
    RKeywordInfo GetKeywordInfo();
    void SetKeywordInfo(const RKeywordInfo& Value);

    QLineEdit* EKeyWord = nullptr;
    QLineEdit* EKeyGroup = nullptr;
    QLineEdit* EKeyAnyWords = nullptr;
    QLineEdit* EInclude = nullptr;
    QLineEdit* ENotInclude = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClear = nullptr;

private:
    void btnClearClick();

    RKeywordInfo FKeywordInfo;
};

}  // namespace mercaro
