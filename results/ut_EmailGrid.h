// The e-mail screen's grid without its widgets: one row per company site, the harvest's
// events turned into its cells and texts, the rows handed to the harvest, and the two exports
// of the screen ("导出到文件" and "只导出Email"). The screen and the command line both use it,
// on their receiving thread, so a harvest ends in the same files whichever of them ran it.
// The harvest itself knows no column and no text: this is where its events become cells.
// It uses no Qt, so the command line links it without the GUI (mercaro_results).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_AddressLabels.h"
#include "core/ut_DoNotContact.h"
#include "core/ut_ExportFormats.h"
#include "core/ut_ExportText.h"
#include "core/ut_FindKind.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "harvest/ut_EmailSearchEngine.h"
#include "harvest/ut_HarvestEvents.h"

namespace mercaro {

// Width units of the title and website cells in the export (the dataset's field size); a
// harvest exported from a store is cut the same way.
inline constexpr int kExportCellWidth = 255;

// The state texts the grid shows.
inline constexpr std::u16string_view kShowTextProcessFailedText = u"处理失败";
inline constexpr std::u16string_view kShowTextExtractingText = u"正在处理";
inline constexpr std::u16string_view kShowTextFinishedText = u"完成";
inline constexpr std::u16string_view kShowTextPendingText = u"待处理";
// How the grid shows a site that failed, alone or with its kind: "失败（连接被拒绝）".
inline constexpr std::u16string_view kShowTextFailedText = u"失败";

// One find of a row: its kind, its value as found, the page the row's crawl first found it on
// (empty for a find the row came with, or one the crawl did not say where it found), and its
// labels against the row's website and the free-mail list (for e-mail addresses).
struct RFind {
    TFindKind Kind = TFindKind::Email;
    std::u16string Value;
    std::u16string Page;
    RAddressLabels Labels;

    bool operator==(const RFind&) const = default;
};

// The link that opens a find in its program: "mailto:" an address, "tel:" a phone or fax
// number, WhatsApp's "https://wa.me/" and the number's digits, a profile's own https: link.
// Empty for a value that makes no such link (a profile that is no http: or https: link, a
// number without a digit).
std::u16string FindLink(TFindKind Kind, std::u16string_view Value);

// The text the grid shows for a row state.
std::u16string_view StateText(THarvestRowState State);

// How a row's state is coloured: not yet ended (pending or being crawled), done, failed, or
// a state of no kind the harvest knows.
enum class TRowTint { Plain, Working, Done, Failed };
// The tint of a state text a row comes with (a hand-over's, a project's): the grid's own texts
// and any failure ("失败…"); every other text is plain.
TRowTint TintOfStateText(std::u16string_view State);

// A kind of find as the tables name it: its field, the caption of its column in the desktop's
// exports and its key in the command line's (the field's values joined with ",").
struct RFindColumn {
    TFindKind Kind;
    std::u16string_view FieldName;
    std::u16string_view Caption;
    std::string_view Key;
};

class TEmailGrid {
public:
    // Hidden code, state, title, website, page being crawled, addresses, hidden description,
    // phones, faxes, WhatsApp numbers, and the profiles of every network in one.
    static constexpr int32_t kColCount = 11;
    static constexpr int32_t kCodeCol = 0;
    static constexpr int32_t kStateCol = 1;
    static constexpr int32_t kTitleCol = 2;
    static constexpr int32_t kWebsiteCol = 3;
    static constexpr int32_t kCurUrlCol = 4;
    static constexpr int32_t kEMailsCol = 5;
    static constexpr int32_t kRemarkCol = 6;
    static constexpr int32_t kPhonesCol = 7;
    static constexpr int32_t kFaxesCol = 8;
    static constexpr int32_t kWhatsAppCol = 9;
    static constexpr int32_t kProfilesCol = 10;
    // The column of a kind's finds: the addresses' for the e-mail, the profiles' for every
    // network.
    static constexpr int32_t KindCol(TFindKind Kind) {
        switch (Kind) {
            case TFindKind::Email:
                return kEMailsCol;
            case TFindKind::Phone:
                return kPhonesCol;
            case TFindKind::Fax:
                return kFaxesCol;
            case TFindKind::WhatsApp:
                return kWhatsAppCol;
            default:
                return kProfilesCol;
        }
    }
    using TRow = std::array<std::u16string, kColCount>;

    // Appends a data row; an empty state shows as pending. Returns its row number (from 1).
    int32_t AddRow(std::u16string_view CustomerCode, std::u16string_view Title,
                   std::u16string_view Website, std::u16string_view EMails = {},
                   std::u16string_view State = {}, std::u16string_view Remark = {},
                   std::u16string_view CurUrl = {});
    void Clear();
    // Says that the row's title cell holds only a search hit's title: the name the site's
    // home page gives it replaces the cell once its harvest has read that page, as it
    // replaces an empty cell. A company name from a directory or a list stays.
    void MarkHitTitle(int32_t Row);

    // Rows including the title row 0, as the grid counts them.
    [[nodiscard]] int32_t RowCount() const { return static_cast<int32_t>(rows_.size()) + 1; }
    [[nodiscard]] int32_t DataRowCount() const { return static_cast<int32_t>(rows_.size()); }
    // The text of a data cell; empty outside the data rows.
    [[nodiscard]] std::u16string Cell(int32_t Col, int32_t Row) const;

    // Applies one harvest event: a row's state shows as its text, the page in the page
    // column, a find counts and joins the row's cell of its kind, the rows handled, the end.
    // A crawl starts with Extracting: it drops the numbers and profiles of the last one, and
    // its first address replaces the addresses the cell held.
    // An event for a row outside the grid changes no cell. Returns the row changed, or 0.
    int32_t Apply(const THarvestEvent& Event);
    // Applies the event a harvest message carries; other messages change nothing. The
    // payload is freed in every case.
    void HandleMessage(TMessage& Msg);
    // The addresses the rows hold, as GetEmailList lists them: the one count of the screen,
    // the command line's summary and the exports, whatever the rows came from (a restored
    // project, a hand-over, a crawl that replaced what a row held).
    [[nodiscard]] int32_t SearchEmailCount() const { return FindCount(TFindKind::Email); }
    // The finds of a kind the rows hold, as SearchEmailCount counts the addresses.
    [[nodiscard]] int32_t FindCount(TFindKind Kind) const {
        return findCounts_[static_cast<size_t>(Kind)];
    }
    // The counts of the finds that are no address, for a summary after the address count:
    // ", 2 phones, 1 fax, 1 WhatsApp number, 3 profiles" (the networks' together), each kind
    // without a find left out; empty when there are none.
    [[nodiscard]] std::string OtherFindsText() const;
    [[nodiscard]] int32_t SearchCustomerCount() const { return handledRows_; }
    [[nodiscard]] bool HarvestFinished() const { return finished_; }
    // Rows the harvest ended with a failure.
    [[nodiscard]] int32_t FailedRowCount() const;

    // A new harvest of every row begins: the ended rows count from none again. Cells and
    // outcomes stay until a row is crawled again.
    void BeginHarvest();

    // Addresses the list matches are dropped as they come and counted, never shown or
    // exported; it holds no numbers nor profiles, so finds of the other kinds all stay. The list
    // holds from now on; an empty list drops nothing.
    void SetDoNotContact(TDoNotContactList List) { doNotContact_ = std::move(List); }
    [[nodiscard]] int32_t DroppedEmailCount() const { return droppedEmails_; }
    // Takes the addresses the list now matches out of every row's address cell (after the
    // user added some); returns how many went.
    int32_t DropListedEmails();
    // The free-mail providers the addresses' labels are judged by; none until set, so that no
    // address is free-mail.
    void SetFreemailList(TFreemailList List) { freemail_ = std::move(List); }
    [[nodiscard]] const TFreemailList& FreemailList() const { return freemail_; }

    // Rows the harvest has finished with (done or failed) since BeginHarvest, and those of
    // them that failed (RowOutcome). Kept as the events come, for progress shown per event.
    [[nodiscard]] int32_t EndedRowCount() const { return endedRows_; }
    [[nodiscard]] int32_t EndedFailedCount() const { return endedFailed_; }

    // How a site's harvest went, for the command line's state and reason columns. End and
    // Failure say it; State is its word, derived from them where it is shown or stored: "done",
    // "no address", or the failure ("name not found", "refused", "time-out", "tls",
    // "http error", "too large", "redirect", "bad address", "network", "stopped"); a row the
    // harvest never finished reads "stopped". Failed is true for the failures; Kind names a
    // failure's kind for the screen ("连接被拒绝"), empty for a failure of no known kind.
    // Reason says why a site failed; beside "done" and "no address" it is what the crawl
    // could not read (a page the browser gave up on), empty when it read everything.
    enum class TEnd { Done, NoAddress, Failed, Unfinished };
    struct ROutcome {
        std::u16string State;
        std::u16string Reason;
        bool Failed = false;
        std::u16string_view Kind;
        TEnd End = TEnd::Unfinished;
        THttpFailure Failure = THttpFailure::None;

        // Never finished, or stopped while it ran: what a stop leaves.
        [[nodiscard]] bool Stopped() const {
            return End == TEnd::Unfinished || Failure == THttpFailure::Stopped;
        }
    };
    [[nodiscard]] ROutcome RowOutcome(int32_t Row) const;
    // The state as the screen shows it: a row the harvest ended with a failure (RowOutcome)
    // reads "失败（kind）", or "失败" without a kind; every other row its state cell.
    [[nodiscard]] std::u16string ShownState(int32_t Row) const;
    // The row's colour, from its state and outcome (a failure whatever its state cell says);
    // a row not crawled since it came is tinted by the state text it came with.
    [[nodiscard]] TRowTint RowTint(int32_t Row) const;
    // Why such a row failed: the kind and the fetch layer's reason ("证书错误：self-signed").
    // Empty for a row that did not fail.
    [[nodiscard]] std::u16string StateTip(int32_t Row) const;

    // Appends row Row of Other with everything the grid knows of it, its outcome included.
    void AddRowFrom(const TEmailGrid& Other, int32_t Row);

    // One record per data row, in row order, for the harvest.
    [[nodiscard]] std::unique_ptr<TCustomerList> GetCustomerList() const;
    // Every address of the address column, row by row and left to right; no de-duplication.
    [[nodiscard]] TStringList GetEmailList() const;
    // The addresses of one data row's cell, as GetEmailList counts them.
    [[nodiscard]] int32_t RowEmailCount(int32_t Row) const;

    // One address of a row's cell: the page the row's crawl first found it on (empty for an
    // address the row came with, or one the crawl did not say where it found), and its labels
    // against the row's website and the free-mail list.
    struct RAddressEntry {
        std::u16string Address;
        std::u16string Page;
        RAddressLabels Labels;

        bool operator==(const RAddressEntry&) const = default;
    };
    // Appends a row a harvest has already ended, as a project keeps it: the addresses in the
    // order found with their pages, the finds of the other kinds (Others; an e-mail among
    // them is left out, Addresses holds those), and the command line's state word and reason,
    // which RowOutcome gives back ("done", "no address", a failure's word; an unknown word
    // reads "failed"). The row counts as ended and its finds as found; the harvest can crawl
    // it again like any row.
    int32_t AddEndedRow(std::u16string_view CustomerCode, std::u16string_view Title,
                        std::u16string_view Website, std::span<const RAddressEntry> Addresses,
                        std::u16string_view State, std::u16string_view Reason,
                        std::span<const RFind> Others = {});
    // The addresses of a data row's cell, left to right as GetEmailList counts them.
    [[nodiscard]] std::vector<RAddressEntry> RowAddresses(int32_t Row) const;
    // The finds of a data row of every kind, in the order found (the addresses in the order
    // of their cell), with their pages and the labels of the addresses; then those a directory
    // gave (AddDirectoryFinds) that the row does not hold. A find of the row without a page
    // takes the directory's page of the same value.
    [[nodiscard]] std::vector<RFind> RowFinds(int32_t Row) const;
    // What a directory knows of a data row's site (its phone, its e-mail), kept beside
    // whatever its crawls find; outside the address cell and its count. A row outside the
    // grid takes nothing.
    void AddDirectoryFinds(int32_t Row, std::span<const RFind> Finds);
    // The kinds of find but the e-mail, as the tables name them, in the order of kFindKinds.
    static std::span<const RFindColumn> OtherKindColumns();
    // One row per distinct find of every data row (a value found twice in a row counts once;
    // letter case does not count), in row order, each row's finds by kind in the order of
    // kFindKinds and each kind's in the order found:
    // the fields "CompanyName" and "Website" (cut as AllEmailTable cuts them), "Kind"
    // (FindKindName), "Value" and "Page"; and its columns, named company, website, kind,
    // value and page.
    [[nodiscard]] TExportTable PerContactTable() const;
    static std::span<const RExportColumn> PerContactColumns();
    // The address view's rows: one per find of every data row, by kind as PerContactTable
    // orders them but not made distinct, with PerAddressTable's fields ("EMail" holds the
    // find's value; the labels are empty for a find that is no address) and "Kind"
    // (FindKindName).
    [[nodiscard]] TExportTable PerFindTable() const;
    // One row per address of every data row, in row order: the fields "CompanyName" and
    // "Website" (cut as AllEmailTable cuts them), "EMail", "Page", "Role", "Freemail" and
    // "SameDomain" ("yes" or "no") and "State" (RowOutcome); and its columns, named
    // company, website, email, page, role, freemail, same_domain and state.
    [[nodiscard]] TExportTable PerAddressTable() const;
    static std::span<const RExportColumn> PerAddressColumns();

    // "导出到文件": title, website and addresses of every row, tab-separated, CR LF lines,
    // the cells written for a spreadsheet (SpreadsheetExportCell), under the captions of
    // Columns (AllEmailColumns, or the same columns captioned in the language shown).
    [[nodiscard]] std::u16string AllEmailExportText(
        std::span<const RExportColumn> Columns = AllEmailColumns()) const;
    // The same rows as a table with the fields "CompanyName", "Website" and "EMail", cut and
    // trimmed as that export cuts them, "State" and "Reason" (RowOutcome), and a field per
    // other kind of find (OtherKindColumns), for the other export formats.
    [[nodiscard]] TExportTable AllEmailTable() const;
    // The columns of "导出到文件" for the other formats: title, website, addresses, then the
    // other kinds' finds for the spreadsheets (SpreadsheetOnly).
    static std::span<const RExportColumn> AllEmailColumns();
    // Writes it as UTF-16LE with a byte-order mark. Throws EExportError.
    void ExportFileAllEmail(const std::filesystem::path& FileName,
                            std::span<const RExportColumn> Columns = AllEmailColumns()) const;
    // "只导出Email": one address per line, CR LF, in the locale's character set.
    [[nodiscard]] std::string EmailListBytes() const;
    // The same addresses as a table of one field "EMail", one a row, for the other formats,
    // and its one column.
    [[nodiscard]] TExportTable EmailListTable() const;
    static std::span<const RExportColumn> EmailListColumns();
    // Writes it. Throws EExportError.
    void ExportEmail(const std::filesystem::path& FileName) const;

private:
    // A data row: its cells but the finds', its finds, and whether the crawl running on it
    // has already found an address.
    struct TRowData {
        TRow Cells;
        // The row's finds in the order found, each kind's in the order of its cell; their pages
        // are those of their first sighting in the current crawl.
        std::vector<RFind> Finds;
        // The page of each value's first sighting in the current crawl, by kind and the value
        // in lower case (the crawl tells addresses apart so).
        std::map<std::pair<TFindKind, std::u16string>, std::u16string> FirstPages;
        // The address cell as the row came with it, shown until a crawl or a drop changes
        // the finds; none: the finds joined with ",".
        std::optional<std::u16string> CameWith;
        bool CrawlAddresses = false;
        bool HitTitle = false;  // MarkHitTitle
        // The tint of the state text the row came with, until the harvest gives it a state.
        std::optional<TRowTint> CameWithTint;
        THarvestRowState State = THarvestRowState::Pending;
        THttpFailure Failure = THttpFailure::None;  // the row's failure, or its home page's
        std::u16string Reason;
        bool Ended = false;  // ended since BeginHarvest
        bool EndedFailed = false;
        // A directory's finds of the site (AddDirectoryFinds).
        std::vector<RFind> DirectoryFinds;
    };

    // The address cell of a row.
    [[nodiscard]] static std::u16string AddressCell(const TRowData& Row);
    // The values of the finds in column Col, in the order found, joined with ",".
    [[nodiscard]] static std::u16string ColumnCell(const TRowData& Row, int32_t Col);
    // The values of a kind's finds, in the order found, joined with ",".
    [[nodiscard]] static std::u16string KindCell(const TRowData& Row, TFindKind Kind);
    // Appends a find, with the page of an earlier sighting of the same value if there is one.
    static void AddFind(TRowData& Row, TFindKind Kind, std::u16string_view Value,
                        std::u16string_view Page);
    // Counts the finds of Row into the grid's counts (Step 1), or out of them (Step -1).
    void CountFinds(const TRowData& Row, int32_t Step);
    // RowFinds by kind in the order of kFindKinds, each kind's in the order found.
    [[nodiscard]] std::vector<RFind> FindsByKind(int32_t Row) const;
    TRowData* DataRow(int32_t Row);
    void CountEnded(TRowData& Row, bool Ended);

    std::vector<TRowData> rows_;
    // The sum of the rows' Finds by kind, kept as they change.
    std::array<int32_t, kFindKinds.size()> findCounts_{};
    int32_t handledRows_ = 0;
    int32_t endedRows_ = 0;
    int32_t endedFailed_ = 0;
    int32_t droppedEmails_ = 0;
    bool finished_ = false;
    TDoNotContactList doNotContact_;
    TFreemailList freemail_;
};

}  // namespace mercaro
