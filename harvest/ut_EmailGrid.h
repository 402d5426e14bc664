// The e-mail screen's grid without its widgets: one row per company site, the cell updates
// that the harvest messages carry, the rows handed to the harvest, and the two exports of
// the screen ("导出到文件" and "只导出Email"). The screen and the command line both use it,
// so a harvest ends in the same files whichever of them ran it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"

namespace mercaro {

// The state texts the grid shows.
inline constexpr std::u16string_view kShowTextProcessFailedText = u"处理失败";
inline constexpr std::u16string_view kShowTextExtractingText = u"正在处理";
inline constexpr std::u16string_view kShowTextFinishedText = u"完成";
inline constexpr std::u16string_view kShowTextPendingText = u"待处理";

// The display text of a state token (letter case ignored); any other text unchanged.
std::u16string GetShowStateText(std::u16string_view Text);

class TEmailGrid {
public:
    // Hidden code, state, title, website, page being crawled, addresses, hidden description.
    static constexpr int32_t kColCount = 7;
    static constexpr int32_t kCodeCol = 0;
    static constexpr int32_t kTitleCol = 2;
    static constexpr int32_t kWebsiteCol = 3;
    static constexpr int32_t kRemarkCol = 6;
    using TRow = std::array<std::u16string, kColCount>;

    // Appends a data row; an empty state shows as pending. Returns its row number (from 1).
    int32_t AddRow(std::u16string_view CustomerCode, std::u16string_view Title,
                   std::u16string_view Website, std::u16string_view EMails = {},
                   std::u16string_view State = {}, std::u16string_view Remark = {});
    void Clear();

    // Rows including the title row 0, as the grid counts them.
    [[nodiscard]] int32_t RowCount() const { return static_cast<int32_t>(rows_.size()) + 1; }
    [[nodiscard]] int32_t DataRowCount() const { return static_cast<int32_t>(rows_.size()); }
    // The text of a data cell; empty outside the data rows.
    [[nodiscard]] std::u16string Cell(int32_t Col, int32_t Row) const;

    // Applies one harvest message: a cell update (dropped outside the grid), one more
    // address, the rows handled, the end. The payload is freed in every case.
    void HandleMessage(TMessage& Msg);
    [[nodiscard]] int32_t SearchEmailCount() const { return FSearchEmailCount; }
    [[nodiscard]] int32_t SearchCustomerCount() const { return handledRows_; }
    [[nodiscard]] bool HarvestFinished() const { return finished_; }
    // Rows whose state reads as failed.
    [[nodiscard]] int32_t FailedRowCount() const;

    // One record per data row, in row order, for the harvest.
    [[nodiscard]] std::unique_ptr<TCustomerList> GetCustomerList() const;
    // Every address of the address column, row by row and left to right; no de-duplication.
    [[nodiscard]] TStringList GetEmailList() const;

    // "导出到文件": title, website and addresses of every row, tab-separated, CR LF lines,
    // the cells written for a spreadsheet (SpreadsheetExportCell).
    [[nodiscard]] std::u16string AllEmailExportText() const;
    // Writes it as UTF-16LE with a byte-order mark. Throws EExportError.
    void ExportFileAllEmail(const std::filesystem::path& FileName) const;
    // "只导出Email": one address per line, CR LF, in the locale's character set.
    [[nodiscard]] std::string EmailListBytes() const;
    // Writes it. Throws EExportError.
    void ExportEmail(const std::filesystem::path& FileName) const;

private:
    std::vector<TRow> rows_;
    int32_t FSearchEmailCount = 0;
    int32_t handledRows_ = 0;
    bool finished_ = false;
};

}  // namespace mercaro
