// "按地址查看": the harvest's addresses one a row with the page each was first found on and its
// labels (role account, free-mail provider, same domain as the site), sorted by a click on a
// column's title and narrowed by a text and by each label. The rows come from
// TEmailGrid::PerAddressTable; which of them show is AddressRowPasses's (ut_AddressFilter.h).
#pragma once

#include "core/ut_ExportText.h"
#include "results/ut_AddressFilter.h"
#include "shell/frm_Model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace mercaro {

class TfrmAddressView : public TfrmModel {
    Q_OBJECT
public:
    explicit TfrmAddressView(TExportTable Addresses, QWidget* Parent = nullptr);
    ~TfrmAddressView() override;

    // What the boxes ask for now.
    [[nodiscard]] RAddressFilter Filter() const;
    // The rows shown, in the order shown: one text per column.
    [[nodiscard]] std::vector<std::vector<std::u16string>> ShownRows() const;
    // "导出...": the rows shown, in the order shown, through the save dialog with the
    // choices of the grids' exports; the labels as the table holds them (yes/no).
    void ExportShownRows();

    QLineEdit* EFind = nullptr;
    QComboBox* cbRole = nullptr;
    QComboBox* cbFreemail = nullptr;
    QComboBox* cbSameDomain = nullptr;
    QTableView* GridAddresses = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClose = nullptr;

private:
    TExportTable FAddresses;
    QStandardItemModel* FModel = nullptr;
    QSortFilterProxyModel* FProxy = nullptr;
};

}  // namespace mercaro
