#include "harvest/ut_EmailGrid.h"

#include <algorithm>
#include <utility>

#include "core/ut_ExportText.h"
#include "core/ut_LocaleText.h"
#include "core/ut_TextHelper.h"

namespace mercaro {

namespace {

// Width units of the title and website cells in the export (the dataset's field size).
constexpr int kExportCellWidth = 255;

}  // namespace

std::u16string GetShowStateText(std::u16string_view Text) {
    if (SameTextAscii(Text, kShowTextProcessFailed)) {
        return std::u16string(kShowTextProcessFailedText);
    }
    if (SameTextAscii(Text, kShowTextExtracting)) {
        return std::u16string(kShowTextExtractingText);
    }
    if (SameTextAscii(Text, kShowTextFinished)) {
        return std::u16string(kShowTextFinishedText);
    }
    if (SameTextAscii(Text, kShowTextPending)) {
        return std::u16string(kShowTextPendingText);
    }
    return std::u16string(Text);
}

int32_t TEmailGrid::AddRow(std::u16string_view CustomerCode, std::u16string_view Title,
                           std::u16string_view Website, std::u16string_view EMails,
                           std::u16string_view State, std::u16string_view Remark) {
    TRow row;
    row[kCodeCol] = CustomerCode;
    row[kEmailGridStateCol] = State.empty() ? kShowTextPendingText : State;
    row[kTitleCol] = Title;
    row[kWebsiteCol] = Website;
    row[kEmailGridEMailsCol] = EMails;
    row[kRemarkCol] = Remark;
    rows_.push_back(std::move(row));
    return DataRowCount();
}

void TEmailGrid::Clear() {
    rows_.clear();
    FSearchEmailCount = 0;
    handledRows_ = 0;
    finished_ = false;
}

std::u16string TEmailGrid::Cell(int32_t Col, int32_t Row) const {
    if (Col < 0 || Col >= kColCount || Row < 1 || Row > DataRowCount()) {
        return {};
    }
    return rows_[static_cast<size_t>(Row - 1)][static_cast<size_t>(Col)];
}

void TEmailGrid::HandleMessage(TMessage& Msg) {
    switch (Msg.Msg) {
        case WM_EMAIL_GRID_CELL: {
            const auto cell = Msg.TakePayload<RDrawGridInfo>();
            // The title row is not the harvest's to change.
            if (cell != nullptr && cell->Col >= 0 && cell->Col < kColCount && cell->Row >= 1 &&
                cell->Row < RowCount()) {
                rows_[static_cast<size_t>(cell->Row - 1)][static_cast<size_t>(cell->Col)] =
                    GetShowStateText(cell->CellText);
            }
            break;
        }
        case WM_EMAIL_COUNT:
            ++FSearchEmailCount;
            break;
        case WM_EMAIL_CUSTOMER_COUNT:
            handledRows_ = static_cast<int32_t>(Msg.LParam);
            break;
        case WM_EMAIL_FINISHED:
            finished_ = true;
            break;
        default:
            break;
    }
}

int32_t TEmailGrid::FailedRowCount() const {
    return static_cast<int32_t>(std::count_if(rows_.begin(), rows_.end(), [](const TRow& row) {
        return row[kEmailGridStateCol] == kShowTextProcessFailedText;
    }));
}

std::unique_ptr<TCustomerList> TEmailGrid::GetCustomerList() const {
    auto list = std::make_unique<TCustomerList>();
    list->reserve(rows_.size());
    int32_t rowNumber = 0;
    for (const TRow& row : rows_) {
        RCustomerRecord record;
        record.Row = ++rowNumber;
        record.CustomerCode = row[kCodeCol];
        record.CustomerName = row[kTitleCol];
        record.HomePage = row[kWebsiteCol];
        record.EMails = row[kEmailGridEMailsCol];
        list->push_back(std::move(record));
    }
    return list;
}

TStringList TEmailGrid::GetEmailList() const {
    TStringList list;
    for (const TRow& row : rows_) {
        std::u16string_view text = TrimText(row[kEmailGridEMailsCol]);
        for (size_t comma = text.find(u','); comma != std::u16string_view::npos;
             comma = text.find(u',')) {
            const std::u16string_view piece = text.substr(0, comma);
            if (!TrimText(piece).empty()) {
                list.emplace_back(piece);
            }
            text.remove_prefix(comma + 1);
        }
        if (!text.empty()) {
            list.emplace_back(text);
        }
    }
    return list;
}

std::u16string TEmailGrid::AllEmailExportText() const {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website", u"EMail"};
    table.Rows.reserve(rows_.size());
    for (const TRow& row : rows_) {
        table.Rows.push_back({CutToWidth(TrimText(row[kTitleCol]), kExportCellWidth),
                              CutToWidth(TrimText(row[kWebsiteCol]), kExportCellWidth),
                              std::u16string(TrimText(row[kEmailGridEMailsCol]))});
    }
    return BuildExportText(table, table.FieldNames, {u"标题", u"网址", u"Email"},
                           TExportCells::Spreadsheet);
}

void TEmailGrid::ExportFileAllEmail(const std::filesystem::path& FileName) const {
    WriteFileReplacing(FileName, EncodeUtf16LeWithBom(AllEmailExportText()));
}

std::string TEmailGrid::EmailListBytes() const {
    std::u16string text;
    for (const std::u16string& address : GetEmailList()) {
        text += address;
        text += u"\r\n";
    }
    return TextToLocaleCharset(text);
}

void TEmailGrid::ExportEmail(const std::filesystem::path& FileName) const {
    WriteFileReplacing(FileName, EmailListBytes());
}

}  // namespace mercaro
