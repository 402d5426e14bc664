// The filter dialog "搜索过滤": edits the include and exclude words of a keyword set's
// filter, a pair for the company name, one for the address and one for the description.
#pragma once

#include "core/ut_DataType.h"
#include "shell/frm_Model.h"

class QLineEdit;
class QPushButton;

namespace mercaro {

class TfrmHttpFilter : public TfrmModel {
    Q_OBJECT
public:
    explicit TfrmHttpFilter(QWidget* Parent = nullptr);
    ~TfrmHttpFilter() override;

    // The six boxes, trimmed, become the record's texts (FilterType 0 where one changed); a
    // copy is returned.
    RHttpFilterInfo GetFilterInfo();
    void SetFilterInfo(const RHttpFilterInfo& Value);

    QLineEdit* ETitleBH = nullptr;
    QLineEdit* ETitleBBH = nullptr;
    QLineEdit* EHTTPBH = nullptr;
    QLineEdit* EHttpBBH = nullptr;
    QLineEdit* EContentBH = nullptr;
    QLineEdit* EContentBBH = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    RHttpFilterInfo FFilterInfo;
};

}  // namespace mercaro
