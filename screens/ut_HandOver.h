// The hand-over: the rows the website search screen passes to the e-mail search screen, as
// typed rows. The website screen builds them from its result rows (MakeHandOverRow) and
// sends them with its HandOverRows signal; the e-mail screen takes them into its grid
// (TfrmSearchEmail::TakeHandOver). Both run on the GUI thread. The first seven fields are
// the e-mail grid's columns; the others travel along for whoever reads the rows later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/ut_EmailGrid.h"

namespace mercaro {

struct RSearchResultRow;

struct RHandOverRow {
    // The e-mail grid's columns, in its order.
    std::u16string CustomerCode;  // at most 50 characters
    std::u16string State;         // at most 50; empty: the row starts pending
    std::u16string CompanyName;
    std::u16string Website;
    std::u16string CurUrl;  // the page column; empty from the website screen
    std::u16string EMail;
    std::u16string Remark;
    // Along for the ride.
    std::u16string ContactName;      // at most 255
    std::u16string ContactPosition;  // at most 255
    std::u16string Tel;
    std::u16string Fax;
    int32_t SearchEngineType = 0;
    std::u16string Address;
    std::u16string KeywordCode;       // at most 255
    std::u16string SearchEngineCode;  // at most 255
    // What a directory engine gave of the site: its phone and e-mail as finds of kind Phone
    // and Email on the page "directory: ENGINE", kept beside the crawl's finds.
    std::vector<RFind> Finds;
    // CompanyName is only the hit's title (CompanyNameIsHitTitle): the site's own name, once
    // its harvest reads it, takes its place (TEmailGrid::MarkHitTitle).
    bool CompanyIsHitTitle = false;

    bool operator==(const RHandOverRow&) const = default;
};

using THandOverRows = std::vector<RHandOverRow>;

// Longest texts of the fields that have a bound, in characters.
inline constexpr size_t kHandOverCodeSize = 50;
inline constexpr size_t kHandOverShortSize = 255;

// The hand-over row of one website result row: code, company name, address, e-mail,
// description and the fields that travel along, with an empty state and page, and the row's
// phone and e-mail as finds of the page "directory: " and the row's engine. Texts are cut
// to their fields' sizes, never inside a surrogate pair.
RHandOverRow MakeHandOverRow(const RSearchResultRow& Row);

}  // namespace mercaro
