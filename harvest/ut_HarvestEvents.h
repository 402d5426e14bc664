// What the harvest tells its receiver (the e-mail screen or the command line), as typed
// events: a row's state, the page being crawled for a row, one new address of a row, the
// rows handled so far, and the end. The harvest knows rows by number and nothing of how a
// receiver shows them; the receiver turns the events into its cells and texts.
//
// Events travel as messages through TMessageTarget (core/ut_MessageTarget.h), one message
// per event, on the harvest's threads; HarvestMessage makes the message and TakeHarvestEvent
// reads it back on the receiving side. The numbers stay: a row's state and its page go as
// WM_EMAIL_GRID_CELL, an address as WM_EMAIL_COUNT, the rows handled as
// WM_EMAIL_CUSTOMER_COUNT (the count in LParam) and the end as WM_EMAIL_FINISHED.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/ut_FindKind.h"
#include "core/ut_MessageTarget.h"
#include "fetch/ut_Http.h"

namespace mercaro {

// Where a row is. Pending is no thread's to send: loaded rows start there.
enum class THarvestRowState { Pending, Extracting, Finished, Failed };

struct RHarvestRowState {
    int32_t Row = 0;  // the row number the harvest was given (RCustomerRecord::Row)
    THarvestRowState State = THarvestRowState::Pending;
    // With Failed: why the row failed. With Finished: why the home page could not be
    // fetched, when it could not (the row still counts as finished). None otherwise.
    THttpFailure Failure = THttpFailure::None;
    // A readable sentence beside Failure when one is at hand; may be empty. With Finished
    // and no failure: what the crawl could not read (a page the browser gave up on), if any.
    std::u16string Reason;
    // With Finished: the name the site's home page gives it (SiteNameOf); empty when the
    // page names nothing or could not be fetched.
    std::u16string SiteName;

    bool operator==(const RHarvestRowState&) const = default;
};

inline RHarvestRowState RowState(int32_t Row, THarvestRowState State,
                                 THttpFailure Failure = THttpFailure::None,
                                 std::u16string Reason = {}) {
    return {.Row = Row,
            .State = State,
            .Failure = Failure,
            .Reason = std::move(Reason),
            .SiteName = {}};
}

// The crawler of a row is about to fetch this page.
struct RHarvestPage {
    int32_t Row = 0;
    std::u16string Url;

    bool operator==(const RHarvestPage&) const = default;
};

// One find new to its row's crawl, in order of discovery; each is sent once, with the page it
// was found on first in this crawl (the address the page was asked for by). Address holds the
// find's value as its kind writes it: an e-mail address, a number in E.164, a profile's link.
struct RHarvestAddress {
    int32_t Row = 0;
    std::u16string Address;
    std::u16string Page;
    TFindKind Kind = TFindKind::Email;

    bool operator==(const RHarvestAddress&) const = default;
};

// Rows the coordinator has handled so far (started or failed), counting from 1.
struct RHarvestRowsHandled {
    int32_t Count = 0;

    bool operator==(const RHarvestRowsHandled&) const = default;
};

// The harvest is over: no event of it follows.
struct RHarvestFinished {
    bool operator==(const RHarvestFinished&) const = default;
};

using THarvestEvent = std::variant<RHarvestRowState, RHarvestPage, RHarvestAddress,
                                   RHarvestRowsHandled, RHarvestFinished>;

// The message that carries an event.
TMessage HarvestMessage(THarvestEvent Event);

// The event a harvest message carries, its payload taken out of the message; nothing for a
// message that is not a harvest event (another number, or a payload of another type).
std::optional<THarvestEvent> TakeHarvestEvent(TMessage& Msg);

}  // namespace mercaro
