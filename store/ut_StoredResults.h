// The results of a project as they are read back, whichever store holds them: the harvest's
// sites with their addresses and other finds, and a search run's websites. `mercaro export` turns
// these into the export formats; the SQLite project (ut_ProjectStore.h) and the team store both
// fill them. Plain values, no locking: they belong to whoever read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ut_FindKind.h"

namespace mercaro::store {

struct RStoredAddress {
    std::u16string Address;
    std::u16string Page;
    bool Role = false;
    bool Freemail = false;
    bool SameDomain = false;

    bool operator==(const RStoredAddress&) const = default;
};

// A find of another kind than the e-mail (a number, a profile), its value as its kind writes
// it.
struct RStoredFind {
    TFindKind Kind = TFindKind::Phone;
    std::u16string Value;
    std::u16string Page;

    bool operator==(const RStoredFind&) const = default;
};

struct RStoredSite {
    std::u16string Site;
    std::u16string Website;
    std::u16string Company;
    std::u16string State;
    std::u16string Reason;
    int32_t Position = 0;
    std::vector<RStoredAddress> Addresses;  // in found_order
    std::vector<RStoredFind> Finds;         // the other kinds', in found_order

    bool operator==(const RStoredSite&) const = default;
};

struct RStoredHarvest {
    int64_t Id = 0;
    std::u16string Name;
    bool Finished = false;
    std::vector<RStoredSite> Sites;  // in position order

    bool operator==(const RStoredHarvest&) const = default;
};

// One website row of a search run, the fields of the search's result row that are kept.
struct RStoredWebsite {
    std::u16string Url;
    std::u16string Title;
    std::u16string CompanyName;
    std::u16string CompanyRemark;
    std::u16string SearchEngine;
    std::u16string SearchEngineCode;
    std::u16string KeywordCode;
    int32_t Position = 0;  // row order in the grid

    bool operator==(const RStoredWebsite&) const = default;
};

// How one engine's part of a search run ended: State is one of "found", "no hits",
// "not reachable", "refused", "unreadable", "failed", "stopped".
struct RStoredEngineEnd {
    std::u16string EngineCode;
    std::u16string EngineName;
    std::u16string State;
    std::u16string Reason;
    int64_t Found = 0;

    bool operator==(const RStoredEngineEnd&) const = default;
};

struct RStoredSearchRun {
    int64_t Id = 0;
    std::u16string Keywords;
    std::u16string Engines;  // engine codes, comma-separated
    int32_t RangeStart = 0;
    int32_t RangeEnd = 0;
    bool Finished = false;
    std::vector<RStoredWebsite> Websites;  // in position order
    std::vector<RStoredEngineEnd> EngineEnds;

    bool operator==(const RStoredSearchRun&) const = default;
};

// How a verification judged an address: the words `mercaro verify` prints.
struct RStoredVerdict {
    std::u16string Address;  // as found; kept in lower case, one verdict per address
    std::u16string State;    // "deliverable", "undeliverable", "risky", "unknown"
    std::u16string Reason;   // "ok", "syntax", ..., "not-probed"
    std::u16string MailHost;

    bool operator==(const RStoredVerdict&) const = default;
};

}  // namespace mercaro::store
