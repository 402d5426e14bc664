// "按地址查看": the harvest's finds one a row with their kind, the page each was first found
// on and an address's labels (role account, free-mail provider, same domain as the site),
// sorted by a click on a column's title and narrowed by a text and by each label; a double
// click opens a find in its program. The rows come from TEmailGrid::PerFindTable (or a table
// of addresses alone, PerAddressTable); which of them show is AddressRowPasses's
// (ut_AddressFilter.h).
#pragma once

#include <QUrl>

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
    // The link that opens the find of the table's row Row (FindLink; a table without kinds
    // holds addresses); empty for none.
    [[nodiscard]] QUrl FindUrl(int Row) const;
    // Opens it through the desktop; false when there is none or the desktop could not.
    bool OpenFind(int Row) const;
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
