/*
 * Keeps the harvest's rows in memory, applies the crawl's events to them and derives cells,
 * outcomes and export tables from them. Rows enter through AddRow, AddEndedRow or AddRowFrom and
 * then change mainly through Apply, one event at a time. Running totals of finds, ended rows and
 * dropped addresses are kept beside the rows, so code that changes a row's finds must correct
 * findCounts_, and a row's end must go through CountEnded. Joined cells, labels and outcome words
 * are not stored but worked out on each reading. Row numbers start at 1, and a number outside the
 * data is answered with an empty result or ignored.
 */
#include "results/ut_EmailGrid.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "core/ut_ExportText.h"
#include "core/ut_LocaleText.h"
#include "core/ut_TextHelper.h"

namespace mercaro {

namespace {

// The one naming of a failure kind: the command line's word and the screen's text.
struct RFailureKind {
    THttpFailure Failure;
    // Works in both directions: RowOutcome gives this word out and AddEndedRow finds the failure
    // again by it. After a change of wording, rows handed in with the old word would come back as
    // failures of no kind.
    std::u16string_view Name;
    std::u16string_view Shown;
};

// The order matters at one place: the network entry must stay last, because FailureKind falls back
// to the last entry.
constexpr RFailureKind kFailureKinds[] = {
    {THttpFailure::NameNotFound, u"name not found", u"域名无法解析"},
    {THttpFailure::Refused, u"refused", u"连接被拒绝"},
    {THttpFailure::TimeOut, u"time-out", u"连接超时"},
    {THttpFailure::Tls, u"tls", u"证书错误"},
    {THttpFailure::HttpStatus, u"http error", u"HTTP错误"},
    {THttpFailure::TooLarge, u"too large", u"页面过大"},
    {THttpFailure::Redirect, u"redirect", u"重定向错误"},
    {THttpFailure::BadAddress, u"bad address", u"网址无效"},
    {THttpFailure::Stopped, u"stopped", u"已停止"},
    {THttpFailure::Network, u"network", u"网络错误"},
};

// A failure of no kind of its own (a refused write) is the network's.
const RFailureKind& FailureKind(THttpFailure Failure) {
    for (const RFailureKind& kind : kFailureKinds) {
        if (kind.Failure == Failure) {
            return kind;
        }
    }
    return kFailureKinds[std::size(kFailureKinds) - 1];
}

// The addresses of an address cell, left to right: the pieces between commas, blank ones
// dropped except a last one that is not empty.
void AppendAddresses(std::u16string_view Cell, TStringList& List) {
    std::u16string_view text = TrimText(Cell);
    for (size_t comma = text.find(u','); comma != std::u16string_view::npos;
         comma = text.find(u',')) {
        const std::u16string_view piece = text.substr(0, comma);
        if (!TrimText(piece).empty()) {
            List.emplace_back(piece);
        }
        text.remove_prefix(comma + 1);
    }
    if (!text.empty()) {
        List.emplace_back(text);
    }
}

bool EndsRow(THarvestRowState State) {
    return State == THarvestRowState::Finished || State == THarvestRowState::Failed;
}

// The key the crawl tells addresses apart by.
std::u16string FindKey(std::u16string_view Value) {
    return AsciiLowerCase(TrimText(Value));
}

bool IsEmail(const RFind& Find) {
    return Find.Kind == TFindKind::Email;
}

// The values of the finds Keep takes, in the order found, joined with "," as a cell joins them.
template <class TKeep>
std::u16string JoinedValues(const std::vector<RFind>& Finds, TKeep Keep) {
    std::u16string cell;
    for (const RFind& find : Finds) {
        if (!Keep(find)) {
            continue;
        }
        // The comma depends on the text so far and not on the position, so finds that are passed
        // over leave no stray commas.
        if (!cell.empty()) {
            cell += u',';
        }
        cell += find.Value;
    }
    return cell;
}

}  // namespace

// While CameWith is set, the cell is the text the row was given, spaces and blank pieces included,
// even when that text is empty. Once a crawl's address or DropListedEmails resets it, the cell is
// joined from the finds.
std::u16string TEmailGrid::AddressCell(const TRowData& Row) {
    if (Row.CameWith) {
        return *Row.CameWith;
    }
    return KindCell(Row, TFindKind::Email);
}

std::u16string TEmailGrid::KindCell(const TRowData& Row, TFindKind Kind) {
    return JoinedValues(Row.Finds, [Kind](const RFind& Find) { return Find.Kind == Kind; });
}

// Takes each find whose kind KindCol places in Col, so kinds that share a column appear in one
// cell, mixed in the order found. KindCell keeps to a single kind.
std::u16string TEmailGrid::ColumnCell(const TRowData& Row, int32_t Col) {
    return JoinedValues(Row.Finds, [Col](const RFind& Find) { return KindCol(Find.Kind) == Col; });
}

void TEmailGrid::AddFind(TRowData& Row, TFindKind Kind, std::u16string_view Value,
                         std::u16string_view Page) {
    const std::u16string& first =
        Row.FirstPages.try_emplace({Kind, FindKey(Value)}, Page).first->second;
    Row.Finds.push_back(
        {.Kind = Kind, .Value = std::u16string(Value), .Page = first, .Labels = {}});
}

// Adds the row's finds to the totals with Step 1 and takes them out with -1. To change a row's
// finds, call it with -1 before and with 1 after. DirectoryFinds are not counted.
void TEmailGrid::CountFinds(const TRowData& Row, int32_t Step) {
    for (const RFind& find : Row.Finds) {
        findCounts_[static_cast<size_t>(find.Kind)] += Step;
    }
}

std::u16string FindLink(TFindKind Kind, std::u16string_view Value) {
    const std::u16string_view value = TrimText(Value);
    switch (Kind) {
        case TFindKind::Email:
            return value.empty() ? std::u16string() : u"mailto:" + std::u16string(value);
        case TFindKind::Phone:
        case TFindKind::Fax:
        case TFindKind::WhatsApp: {
            std::u16string digits;
            // Brackets, spaces and the plus sign are dropped, and the tel: link gets its plus
            // back: "+49 (30) 12" as a phone gives tel:+493012. The WhatsApp link takes the bare
            // digits.
            for (const char16_t c : value) {
                if (c >= u'0' && c <= u'9') {
                    digits += c;
                }
            }
            if (digits.empty()) {
                return {};
            }
            return Kind == TFindKind::WhatsApp ? u"https://wa.me/" + digits : u"tel:+" + digits;
        }
        default:
            break;
    }
    // A profile is a link only when its value is already a full web address; anything else gives
    // an empty string, which callers take as no link. The value is returned in its own letter
    // case.
    const std::u16string lower = AsciiLowerCase(value);
    return lower.starts_with(u"https://") || lower.starts_with(u"http://") ? std::u16string(value)
                                                                           : std::u16string();
}

std::u16string_view StateText(THarvestRowState State) {
    switch (State) {
        case THarvestRowState::Extracting:
            return kShowTextExtractingText;
        case THarvestRowState::Finished:
            return kShowTextFinishedText;
        case THarvestRowState::Failed:
            return kShowTextProcessFailedText;
        // Pending shares the last return, which also answers for a value outside the enumeration.
        case THarvestRowState::Pending:
            break;
    }
    return kShowTextPendingText;
}

TRowTint TintOfStateText(std::u16string_view State) {
    if (State == kShowTextPendingText || State == kShowTextExtractingText) {
        return TRowTint::Working;
    }
    if (State == kShowTextFinishedText) {
        return TRowTint::Done;
    }
    // The prefix test is needed for the text ShownState makes, where the failure's kind follows in
    // brackets; a plain comparison would miss it.
    if (State == kShowTextProcessFailedText || State.starts_with(kShowTextFailedText)) {
        return TRowTint::Failed;
    }
    return TRowTint::Plain;
}

int32_t TEmailGrid::AddRow(std::u16string_view CustomerCode, std::u16string_view Title,
                           std::u16string_view Website, std::u16string_view EMails,
                           std::u16string_view State, std::u16string_view Remark,
                           std::u16string_view CurUrl) {
    TRowData row;
    row.Cells[kCodeCol] = CustomerCode;
    // A row given without a state is waiting, so its cell is not left empty and its tint becomes
    // Working.
    row.Cells[kStateCol] = State.empty() ? kShowTextPendingText : State;
    row.Cells[kTitleCol] = Title;
    row.Cells[kWebsiteCol] = Website;
    row.Cells[kCurUrlCol] = CurUrl;
    row.Cells[kRemarkCol] = Remark;
    // The addresses a row comes with are text: read into finds once, here.
    TStringList addresses;
    AppendAddresses(EMails, addresses);
    for (const std::u16string& address : addresses) {
        // Added without AddFind, since no page is known. AddFind would note the empty page as the
        // first sighting, and a page found later could not replace it.
        row.Finds.push_back({.Kind = TFindKind::Email, .Value = address, .Page = {}, .Labels = {}});
    }
    row.CameWith = std::u16string(EMails);
    // The state text is read once, here, like the addresses.
    row.CameWithTint = TintOfStateText(row.Cells[kStateCol]);
    // Must come before the move below, which leaves row without its finds.
    CountFinds(row, 1);
    rows_.push_back(std::move(row));
    return DataRowCount();
}

// Turns a row number into its data, row 1 being rows_[0], and gives null for a number outside. The
// pointer holds only until rows_ grows or is cleared, so it must not be kept across an added row.
TEmailGrid::TRowData* TEmailGrid::DataRow(int32_t Row) {
    // The title row is not the harvest's to change.
    if (Row < 1 || Row > DataRowCount()) {
        return nullptr;
    }
    return &rows_[static_cast<size_t>(Row - 1)];
}

// Empties the rows and everything counted from them. The do-not-contact list and the freemail data
// are settings, not harvest, and stay.
void TEmailGrid::Clear() {
    rows_.clear();
    findCounts_ = {};
    handledRows_ = 0;
    endedRows_ = 0;
    endedFailed_ = 0;
    droppedEmails_ = 0;
    finished_ = false;
}

// Takes listed addresses out of the rows already held; Apply refuses those that arrive later. The
// result is the number dropped by this call, while droppedEmails_ adds up both ways of dropping.
int32_t TEmailGrid::DropListedEmails() {
    int32_t dropped = 0;
    for (TRowData& row : rows_) {
        dropped += static_cast<int32_t>(std::erase_if(row.Finds, [this](const RFind& Find) {
            return Find.Kind == TFindKind::Email && doNotContact_.Matches(Find.Value);
        }));
        // The cell is the addresses kept from now on.
        row.CameWith.reset();
    }
    droppedEmails_ += dropped;
    findCounts_[static_cast<size_t>(TFindKind::Email)] -= dropped;
    return dropped;
}

void TEmailGrid::MarkHitTitle(int32_t Row) {
    if (TRowData* row = DataRow(Row)) {
        // Lets the next state event that carries a site name replace this title although it is not
        // empty. Apply clears the flag once it has done so.
        row->HitTitle = true;
    }
}

void TEmailGrid::AddRowFrom(const TEmailGrid& Other, int32_t Row) {
    if (Row < 1 || Row > Other.DataRowCount()) {
        return;
    }
    rows_.push_back(Other.rows_[static_cast<size_t>(Row - 1)]);
    TRowData& row = rows_.back();
    CountFinds(row, 1);
    // The copy brings its Ended flag along, but this grid has not counted it yet. With the flag
    // left set, CountEnded would see no change and return, so it is cleared first and the row is
    // then counted here.
    if (row.Ended) {
        row.Ended = false;
        CountEnded(row, true);
    }
}

int32_t TEmailGrid::AddEndedRow(std::u16string_view CustomerCode, std::u16string_view Title,
                                std::u16string_view Website,
                                std::span<const RAddressEntry> Addresses, std::u16string_view State,
                                std::u16string_view Reason, std::span<const RFind> Others) {
    TRowData row;
    row.Cells[kCodeCol] = CustomerCode;
    row.Cells[kTitleCol] = Title;
    row.Cells[kWebsiteCol] = Website;
    for (const RAddressEntry& entry : Addresses) {
        AddFind(row, TFindKind::Email, entry.Address, entry.Page);
    }
    for (const RFind& find : Others) {
        // Addresses come in through Addresses alone; an e-mail find among Others would otherwise
        // be entered twice.
        if (find.Kind != TFindKind::Email) {
            AddFind(row, find.Kind, find.Value, find.Page);
        }
    }
    // Marks the addresses as a crawl's own, so that a further address event adds to them. The next
    // Extracting state clears the mark, and the first address after it replaces them.
    row.CrawlAddresses = !Addresses.empty();
    row.State = THarvestRowState::Finished;
    // Both words mean a crawl that ended well. Which of the two is shown later is decided by
    // RowOutcome from the addresses, not from the word given here.
    if (State != u"done" && State != u"no address") {
        // The word names the failure's kind, or none: a failure of no known kind.
        row.State = THarvestRowState::Failed;
        for (const RFailureKind& kind : kFailureKinds) {
            // "refused" brings back THttpFailure::Refused. "failed" matches no entry, so no kind
            // is set and RowOutcome gives "failed" again. "stopped", the word for an unfinished
            // row, comes back as a failure of kind Stopped.
            if (kind.Name == State) {
                row.Failure = kind.Failure;
            }
        }
        row.Reason = Reason;
    }
    row.Cells[kStateCol] = StateText(row.State);
    rows_.push_back(std::move(row));
    // Only now are state and failure both set, and CountEnded reads them to decide whether the row
    // counts as failed.
    CountEnded(rows_.back(), true);
    CountFinds(rows_.back(), 1);
    return DataRowCount();
}

// Moves a row into or out of the ended totals and does nothing when it is already there, so
// repeated events count once. EndedFailed remembers how the row was counted: taking it out
// subtracts exactly what was added, even if its failure has changed since.
void TEmailGrid::CountEnded(TRowData& Row, bool Ended) {
    if (Row.Ended == Ended) {
        return;
    }
    const int32_t step = Ended ? 1 : -1;
    if (Ended) {
        // Failed as RowOutcome judges an ended row.
        Row.EndedFailed =
            Row.State == THarvestRowState::Failed || Row.Failure != THttpFailure::None;
    }
    endedRows_ += step;
    if (Row.EndedFailed) {
        endedFailed_ += step;
    }
    Row.Ended = Ended;
}

void TEmailGrid::BeginHarvest() {
    // The flags must go together with the totals. A flag left set would make the row's next state
    // event subtract from a total that is already zero.
    for (TRowData& row : rows_) {
        row.Ended = false;
        row.EndedFailed = false;
    }
    endedRows_ = 0;
    endedFailed_ = 0;
    droppedEmails_ = 0;
}

std::u16string TEmailGrid::Cell(int32_t Col, int32_t Row) const {
    if (Col < 0 || Col >= kColCount || Row < 1 || Row > DataRowCount()) {
        return {};
    }
    const TRowData& row = rows_[static_cast<size_t>(Row - 1)];
    // Cells come from three sources: addresses from AddressCell, columns after the remark joined
    // from finds, and the rest from stored text.
    if (Col == kEMailsCol) {
        return AddressCell(row);
    }
    if (Col > kRemarkCol) {
        return ColumnCell(row, Col);
    }
    return row.Cells[static_cast<size_t>(Col)];
}

// Applies one event and returns the number of the row it changed, or 0 when no row changed, as for
// a refused address, an unknown row or an event about the whole harvest.
int32_t TEmailGrid::Apply(const THarvestEvent& Event) {
    if (const auto* state = std::get_if<RHarvestRowState>(&Event)) {
        TRowData* row = DataRow(state->Row);
        if (row == nullptr) {
            return 0;
        }
        // The row leaves the ended totals before its state and failure change and is counted anew
        // at the end of this branch. A row crawled again thus counts once, under its latest
        // result.
        CountEnded(*row, false);
        row->Cells[kStateCol] = StateText(state->State);
        row->State = state->State;
        // From the first state event on, the tint follows the crawl and no longer the text the row
        // came with.
        row->CameWithTint.reset();
        if (state->State == THarvestRowState::Extracting) {
            // The addresses held stay for now; only the new crawl's first address replaces them. A
            // crawl that finds none leaves the row with the addresses it had.
            row->CrawlAddresses = false;
            // The numbers and profiles are the crawl's alone (a row comes with addresses only):
            // a new crawl starts without the last one's, as the project does.
            CountFinds(*row, -1);
            std::erase_if(row->Finds, [](const RFind& Find) { return !IsEmail(Find); });
            CountFinds(*row, 1);
            // Where the addresses were found is the new crawl's to say.
            row->FirstPages.clear();
            for (RFind& find : row->Finds) {
                find.Page.clear();
            }
            row->Failure = THttpFailure::None;
            row->Reason.clear();
        }
        // An event without a failure does not clear an earlier one. The failure stands until the
        // next Extracting state, so a row with a failure is judged failed even when its last state
        // is Finished.
        if (state->Failure != THttpFailure::None) {
            row->Failure = state->Failure;
            row->Reason = state->Reason;
        } else if (state->State == THarvestRowState::Finished) {
            // A crawl that ended well may still say what it could not read (a page the
            // browser gave up on).
            row->Reason = state->Reason;
        }
        // A title the row came with is kept; the site's own name goes in only where the title is
        // blank or was marked by MarkHitTitle.
        if (!state->SiteName.empty() &&
            (row->HitTitle || TrimText(row->Cells[kTitleCol]).empty())) {
            row->Cells[kTitleCol] = CutToWidth(state->SiteName, kExportCellWidth);
            row->HitTitle = false;
        }
        CountEnded(*row, EndsRow(state->State));
        return state->Row;
    }
    if (const auto* page = std::get_if<RHarvestPage>(&Event)) {
        TRowData* row = DataRow(page->Row);
        if (row == nullptr) {
            return 0;
        }
        row->Cells[kCurUrlCol] = page->Url;
        return page->Row;
    }
    if (const auto* address = std::get_if<RHarvestAddress>(&Event)) {
        const TFindKind kind = address->Kind;
        // Checked before the row is looked up, so a listed address is counted as dropped and
        // changes nothing in the row: it does not even replace the old addresses.
        if (kind == TFindKind::Email && doNotContact_.Matches(address->Address)) {
            ++droppedEmails_;
            return 0;
        }
        TRowData* row = DataRow(address->Row);
        if (row == nullptr) {
            return 0;
        }
        // The crawl's first address replaces the addresses the row held; a later sighting of
        // a value in the same crawl leaves where it was found first.
        if (kind == TFindKind::Email && !row->CrawlAddresses) {
            // The total falls by as many addresses as are erased. If a row came with two and the
            // crawl finds three, the count goes down by 2 here and up by 1 three times.
            findCounts_[static_cast<size_t>(kind)] -= static_cast<int32_t>(
                std::erase_if(row->Finds, [](const RFind& Find) { return IsEmail(Find); }));
            row->CameWith.reset();
            row->CrawlAddresses = true;
        }
        AddFind(*row, kind, address->Address, address->Page);
        ++findCounts_[static_cast<size_t>(kind)];
        return address->Row;
    }
    if (const auto* handled = std::get_if<RHarvestRowsHandled>(&Event)) {
        // The event carries the total so far, so it replaces the count and is not added to it.
        handledRows_ = handled->Count;
    } else if (std::holds_alternative<RHarvestFinished>(Event)) {
        finished_ = true;
    }
    return 0;
}

void TEmailGrid::HandleMessage(TMessage& Msg) {
    // The row number Apply returns is dropped here; a caller that wants to redraw a single row
    // needs Apply itself.
    if (const std::optional<THarvestEvent> event = TakeHarvestEvent(Msg)) {
        Apply(*event);
    }
}

// Goes by the state alone and over all rows. endedFailed_ differs: it counts only rows that ended
// since BeginHarvest, and among them also a finished row that has a failure.
int32_t TEmailGrid::FailedRowCount() const {
    return static_cast<int32_t>(std::count_if(rows_.begin(), rows_.end(), [](const TRowData& row) {
        return row.State == THarvestRowState::Failed;
    }));
}

TEmailGrid::ROutcome TEmailGrid::RowOutcome(int32_t Row) const {
    if (Row < 1 || Row > DataRowCount()) {
        return {};
    }
    const TRowData& row = rows_[static_cast<size_t>(Row - 1)];
    ROutcome outcome;
    // The end is judged in this order: a row still waiting or running is unfinished whatever
    // failure it holds, then a failure outweighs a Finished state, and only then do the addresses
    // decide between done and no address.
    if (row.State == THarvestRowState::Pending || row.State == THarvestRowState::Extracting) {
        outcome.End = TEnd::Unfinished;
    } else if (row.Failure != THttpFailure::None || row.State == THarvestRowState::Failed) {
        outcome.End = TEnd::Failed;
        outcome.Failure = row.Failure;
        outcome.Reason = row.Reason;
    } else {
        outcome.End = TrimText(AddressCell(row)).empty() ? TEnd::NoAddress : TEnd::Done;
        outcome.Reason = row.Reason;
    }
    // The words, from the end and its failure alone.
    switch (outcome.End) {
        case TEnd::Done:
            outcome.State = u"done";
            break;
        case TEnd::NoAddress:
            outcome.State = u"no address";
            break;
        case TEnd::Unfinished:
            outcome.State = u"stopped";
            // Failed is set for waiting and running rows too. ShownState, StateTip and RowTint
            // therefore test EndsRow first, or rows not yet crawled would be shown as failures.
            outcome.Failed = true;
            break;
        case TEnd::Failed:
            outcome.Failed = true;
            // No kind is known, so the general word is used and Kind stays empty; ShownState then
            // leaves out the brackets.
            if (outcome.Failure == THttpFailure::None) {
                outcome.State = u"failed";
            } else {
                const RFailureKind& kind = FailureKind(outcome.Failure);
                outcome.State = kind.Name;
                outcome.Kind = kind.Shown;
            }
            break;
    }
    return outcome;
}

std::u16string TEmailGrid::ShownState(int32_t Row) const {
    // The stored state text is what is shown, except for an ended row that failed: a refused
    // connection gives the general failure text followed by （连接被拒绝）.
    std::u16string cell = Cell(kStateCol, Row);
    if (Row < 1 || Row > DataRowCount() || !EndsRow(rows_[static_cast<size_t>(Row - 1)].State)) {
        return cell;
    }
    const ROutcome outcome = RowOutcome(Row);
    if (!outcome.Failed) {
        return cell;
    }
    std::u16string shown(kShowTextFailedText);
    if (!outcome.Kind.empty()) {
        shown += u"（";
        shown += outcome.Kind;
        shown += u"）";
    }
    return shown;
}

TRowTint TEmailGrid::RowTint(int32_t Row) const {
    if (Row < 1 || Row > DataRowCount()) {
        return TRowTint::Plain;
    }
    const TRowData& row = rows_[static_cast<size_t>(Row - 1)];
    // A row no state event has reached is tinted by the text it came with, so a list loaded with
    // finished rows shows them as finished.
    if (row.CameWithTint) {
        return *row.CameWithTint;
    }
    if (!EndsRow(row.State)) {
        return TRowTint::Working;
    }
    return RowOutcome(Row).Failed ? TRowTint::Failed : TRowTint::Done;
}

std::u16string TEmailGrid::StateTip(int32_t Row) const {
    if (Row < 1 || Row > DataRowCount() || !EndsRow(rows_[static_cast<size_t>(Row - 1)].State)) {
        return {};
    }
    const ROutcome outcome = RowOutcome(Row);
    if (!outcome.Failed) {
        return {};
    }
    // The kind leads, or the general failure text when there is none, and the reason follows after
    // a colon. Finished and waiting rows have no tip, even when a finished row holds a reason.
    std::u16string tip(outcome.Kind.empty() ? kShowTextFailedText : outcome.Kind);
    if (!outcome.Reason.empty()) {
        tip += u"：";
        tip += outcome.Reason;
    }
    return tip;
}

std::unique_ptr<TCustomerList> TEmailGrid::GetCustomerList() const {
    auto list = std::make_unique<TCustomerList>();
    list->reserve(rows_.size());
    int32_t rowNumber = 0;
    for (const TRowData& row : rows_) {
        RCustomerRecord record;
        // The same numbering from 1 that DataRow takes, so an event that carries this number finds
        // its row again.
        record.Row = ++rowNumber;
        record.CustomerCode = row.Cells[kCodeCol];
        record.CustomerName = row.Cells[kTitleCol];
        record.HomePage = row.Cells[kWebsiteCol];
        record.EMails = AddressCell(row);
        list->push_back(std::move(record));
    }
    return list;
}

// The addresses of all rows in row order, as held: not trimmed, and with repeats within a row or
// between rows. Directory finds are not among them.
TStringList TEmailGrid::GetEmailList() const {
    TStringList list;
    for (const TRowData& row : rows_) {
        for (const RFind& find : row.Finds) {
            if (find.Kind == TFindKind::Email) {
                list.push_back(find.Value);
            }
        }
    }
    return list;
}

int32_t TEmailGrid::RowEmailCount(int32_t Row) const {
    if (Row < 1 || Row > DataRowCount()) {
        return 0;
    }
    const std::vector<RFind>& finds = rows_[static_cast<size_t>(Row - 1)].Finds;
    return static_cast<int32_t>(std::count_if(finds.begin(), finds.end(), [](const RFind& Find) {
        return Find.Kind == TFindKind::Email;
    }));
}

std::u16string TEmailGrid::AllEmailExportText(std::span<const RExportColumn> Columns) const {
    const TExportTable table = AllEmailTable();
    TStringList fields;
    TStringList captions;
    for (const RExportColumn& column : Columns) {
        // The screen's own file keeps its three columns; the other kinds go where a
        // spreadsheet has room for them.
        if (column.SpreadsheetOnly) {
            continue;
        }
        // Fields and captions are filled in step, as the two lists are matched by position.
        fields.push_back(column.FieldName);
        captions.push_back(column.Caption);
    }
    return BuildExportText(table, fields, captions, TExportCells::Spreadsheet);
}

TExportTable TEmailGrid::AllEmailTable() const {
    TExportTable table;
    // The cells of a row are filled by position, so these names and the cells below must keep one
    // order; both then append the other kinds by walking OtherKindColumns.
    table.FieldNames = {u"CompanyName", u"Website", u"EMail", u"State", u"Reason"};
    for (const RFindColumn& column : OtherKindColumns()) {
        table.FieldNames.emplace_back(column.FieldName);
    }
    table.Rows.reserve(rows_.size());
    for (int32_t index = 1; index <= DataRowCount(); ++index) {
        const TRowData& row = rows_[static_cast<size_t>(index - 1)];
        ROutcome outcome = RowOutcome(index);
        std::vector<std::u16string>& cells = table.Rows.emplace_back();
        cells = {CutToWidth(TrimText(row.Cells[kTitleCol]), kExportCellWidth),
                 CutToWidth(TrimText(row.Cells[kWebsiteCol]), kExportCellWidth),
                 std::u16string(TrimText(AddressCell(row))), std::move(outcome.State),
                 std::move(outcome.Reason)};
        for (const RFindColumn& column : OtherKindColumns()) {
            cells.push_back(KindCell(row, column.Kind));
        }
    }
    return table;
}

std::span<const RFindColumn> TEmailGrid::OtherKindColumns() {
    static constexpr RFindColumn kColumns[] = {
        {TFindKind::Phone, u"Phones", u"电话", "phones"},
        {TFindKind::Fax, u"Faxes", u"传真", "faxes"},
        {TFindKind::WhatsApp, u"WhatsApp", u"WhatsApp", "whatsapp"},
        {TFindKind::LinkedIn, u"LinkedIn", u"LinkedIn", "linkedin"},
        {TFindKind::Facebook, u"Facebook", u"Facebook", "facebook"},
        {TFindKind::Instagram, u"Instagram", u"Instagram", "instagram"},
        {TFindKind::X, u"X", u"X", "x"},
        {TFindKind::YouTube, u"YouTube", u"YouTube", "youtube"},
    };
    // Each kind except Email needs a column. A kind added to kFindKinds stops the build until it
    // has one here.
    static_assert(std::size(kColumns) + 1 == kFindKinds.size());
    return kColumns;
}

std::span<const RExportColumn> TEmailGrid::AllEmailColumns() {
    // Built once, on the first call, and kept for the life of the program, so the span returned
    // stays valid.
    static const std::vector<RExportColumn> kColumns = [] {
        std::vector<RExportColumn> columns = {
            {u"CompanyName", u"标题", "company"},
            {u"Website", u"网址", "website"},
            {u"EMail", u"Email", "emails"},
        };
        for (const RFindColumn& column : OtherKindColumns()) {
            columns.push_back({.FieldName = std::u16string(column.FieldName),
                               .Caption = std::u16string(column.Caption),
                               .Key = std::string(column.Key),
                               .List = false,
                               .SpreadsheetOnly = true});
        }
        return columns;
    }();
    return kColumns;
}

std::string TEmailGrid::OtherFindsText() const {
    int32_t profiles = 0;
    for (const TFindKind kind : kFindKinds) {
        if (IsProfileKind(kind)) {
            profiles += FindCount(kind);
        }
    }
    const std::pair<int32_t, std::string_view> counts[] = {
        {FindCount(TFindKind::Phone), "phone"},
        {FindCount(TFindKind::Fax), "fax"},
        {FindCount(TFindKind::WhatsApp), "WhatsApp number"},
        {profiles, "profile"},
    };
    std::string text;
    for (const auto& [count, noun] : counts) {
        if (count > 0) {
            // Each part starts with a comma, to be appended to a text that already names something
            // else: two phones, one fax and three profiles give ", 2 phones, 1 fax, 3 profiles".
            // With nothing found the text is empty.
            text += ", " + std::to_string(count) + " " + std::string(noun);
            if (count != 1) {
                text += noun == "fax" ? "es" : "s";
            }
        }
    }
    return text;
}

TExportTable TEmailGrid::PerContactTable() const {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website", u"Kind", u"Value", u"Page"};
    for (int32_t index = 1; index <= DataRowCount(); ++index) {
        const TRowData& row = rows_[static_cast<size_t>(index - 1)];
        const std::u16string company = CutToWidth(TrimText(row.Cells[kTitleCol]), kExportCellWidth);
        const std::u16string website =
            CutToWidth(TrimText(row.Cells[kWebsiteCol]), kExportCellWidth);
        std::set<std::pair<TFindKind, std::u16string>> seen;
        for (const RFind& find : FindsByKind(index)) {
            const std::u16string value(TrimText(find.Value));
            if (value.empty() || !seen.emplace(find.Kind, FindKey(value)).second) {
                continue;
            }
            table.Rows.push_back(
                {company, website, Utf8ToText(FindKindName(find.Kind)), value, find.Page});
        }
    }
    return table;
}

std::vector<RFind> TEmailGrid::FindsByKind(int32_t Row) const {
    std::vector<RFind> finds = RowFinds(Row);
    // By kind, as a project keeps them apart, so that a restored row tables alike.
    std::stable_sort(finds.begin(), finds.end(),
                     [](const RFind& A, const RFind& B) { return A.Kind < B.Kind; });
    return finds;
}

TExportTable TEmailGrid::PerFindTable() const {
    const auto yesNo = [](bool Value) { return std::u16string(Value ? u"yes" : u"no"); };
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"Kind",       u"EMail", u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    for (int32_t index = 1; index <= DataRowCount(); ++index) {
        const TRowData& row = rows_[static_cast<size_t>(index - 1)];
        const std::u16string company = CutToWidth(TrimText(row.Cells[kTitleCol]), kExportCellWidth);
        const std::u16string website =
            CutToWidth(TrimText(row.Cells[kWebsiteCol]), kExportCellWidth);
        const std::u16string state = RowOutcome(index).State;
        for (RFind& find : FindsByKind(index)) {
            const bool email = IsEmail(find);
            // One line per find, repeats included. The three labels describe addresses only, so
            // the other kinds leave those cells empty instead of saying "no".
            table.Rows.push_back({company, website, Utf8ToText(FindKindName(find.Kind)),
                                  std::u16string(TrimText(find.Value)), std::move(find.Page),
                                  email ? yesNo(find.Labels.Role) : std::u16string(),
                                  email ? yesNo(find.Labels.Freemail) : std::u16string(),
                                  email ? yesNo(find.Labels.SameDomain) : std::u16string(), state});
        }
    }
    return table;
}

std::span<const RExportColumn> TEmailGrid::PerContactColumns() {
    static const RExportColumn kColumns[] = {
        {u"CompanyName", u"company", "company"},
        {u"Website", u"website", "website"},
        {u"Kind", u"kind", "kind"},
        {u"Value", u"value", "value"},
        {u"Page", u"page", "page"},
    };
    return kColumns;
}

std::vector<RFind> TEmailGrid::RowFinds(int32_t Row) const {
    if (Row < 1 || Row > DataRowCount()) {
        return {};
    }
    const TRowData& row = rows_[static_cast<size_t>(Row - 1)];
    std::vector<RFind> finds = row.Finds;
    // Directory finds go after the row's own, and RowAddresses relies on that order. One the row
    // already holds, by kind and FindKey, is not added again; it only lends its page where the
    // row's find has none.
    for (const RFind& given : row.DirectoryFinds) {
        const auto same = std::find_if(finds.begin(), finds.end(), [&](const RFind& Find) {
            return Find.Kind == given.Kind && FindKey(Find.Value) == FindKey(given.Value);
        });
        if (same == finds.end()) {
            finds.push_back(given);
        } else if (same->Page.empty()) {
            same->Page = given.Page;
        }
    }
    for (RFind& find : finds) {
        if (find.Kind == TFindKind::Email) {
            // Worked out on each call from the row's current website, so the labels follow when
            // the website or the freemail data changes.
            find.Labels = LabelAddress(TrimText(find.Value), row.Cells[kWebsiteCol], freemail_);
        }
    }
    return finds;
}

void TEmailGrid::AddDirectoryFinds(int32_t Row, std::span<const RFind> Finds) {
    if (TRowData* row = DataRow(Row); row != nullptr) {
        // Kept apart from Finds, so neither the cells nor the totals change; they show only where
        // RowFinds is read.
        row->DirectoryFinds.insert(row->DirectoryFinds.end(), Finds.begin(), Finds.end());
    }
}

std::vector<TEmailGrid::RAddressEntry> TEmailGrid::RowAddresses(int32_t Row) const {
    std::vector<RAddressEntry> entries;
    const size_t cell =
        Row < 1 || Row > DataRowCount() ? 0 : rows_[static_cast<size_t>(Row - 1)].Finds.size();
    std::vector<RFind> finds = RowFinds(Row);
    // The cell's addresses alone, as its count has them.
    finds.resize(std::min(finds.size(), cell));
    for (RFind& find : finds) {
        if (find.Kind == TFindKind::Email) {
            entries.push_back({.Address = std::move(find.Value),
                               .Page = std::move(find.Page),
                               .Labels = find.Labels});
        }
    }
    return entries;
}

TExportTable TEmailGrid::PerAddressTable() const {
    const auto yesNo = [](bool Value) { return std::u16string(Value ? u"yes" : u"no"); };
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Website",  u"EMail",      u"Page",
                        u"Role",        u"Freemail", u"SameDomain", u"State"};
    for (int32_t index = 1; index <= DataRowCount(); ++index) {
        const TRowData& row = rows_[static_cast<size_t>(index - 1)];
        const std::u16string company = CutToWidth(TrimText(row.Cells[kTitleCol]), kExportCellWidth);
        const std::u16string website =
            CutToWidth(TrimText(row.Cells[kWebsiteCol]), kExportCellWidth);
        const std::u16string state = RowOutcome(index).State;
        // A row without addresses gives no line in this table. RowAddresses returns a copy, so
        // moving the page out of it does not touch the grid.
        for (RAddressEntry& entry : RowAddresses(index)) {
            table.Rows.push_back({company, website, std::u16string(TrimText(entry.Address)),
                                  std::move(entry.Page), yesNo(entry.Labels.Role),
                                  yesNo(entry.Labels.Freemail), yesNo(entry.Labels.SameDomain),
                                  state});
        }
    }
    return table;
}

std::span<const RExportColumn> TEmailGrid::PerAddressColumns() {
    static const RExportColumn kColumns[] = {
        {u"CompanyName", u"company", "company"},
        {u"Website", u"website", "website"},
        {u"EMail", u"email", "email"},
        {u"Page", u"page", "page"},
        {u"Role", u"role", "role"},
        {u"Freemail", u"freemail", "freemail"},
        {u"SameDomain", u"same_domain", "same_domain"},
        {u"State", u"state", "state"},
    };
    return kColumns;
}

TExportTable TEmailGrid::EmailListTable() const {
    TExportTable table;
    table.FieldNames = {u"EMail"};
    for (std::u16string& address : GetEmailList()) {
        table.Rows.push_back({std::move(address)});
    }
    return table;
}

std::span<const RExportColumn> TEmailGrid::EmailListColumns() {
    static const RExportColumn kColumns[] = {{u"EMail", u"Email", "email"}};
    return kColumns;
}

void TEmailGrid::ExportFileAllEmail(const std::filesystem::path& FileName,
                                    std::span<const RExportColumn> Columns) const {
    // UTF-16 with a byte-order mark, unlike the plain address list, which EmailListBytes writes in
    // the locale's character set.
    WriteFileReplacing(FileName, EncodeUtf16LeWithBom(AllEmailExportText(Columns)));
}

std::string TEmailGrid::EmailListBytes() const {
    std::u16string text;
    for (const std::u16string& address : GetEmailList()) {
        text += address;
        // The last address also gets a line end, and an empty list gives an empty file.
        text += u"\r\n";
    }
    return TextToLocaleCharset(text);
}

void TEmailGrid::ExportEmail(const std::filesystem::path& FileName) const {
    WriteFileReplacing(FileName, EmailListBytes());
}

}  // namespace mercaro
