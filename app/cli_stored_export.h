// A harvest read back from a results store, as the tables `mercaro harvest` writes: one row per
// site (company, website, addresses joined with ",", state, reason), or with --per-address one
// row per address with its page and labels. Whatever store it came from.
#pragma once

#include "core/ut_ExportText.h"
#include "store/ut_StoredResults.h"

namespace mercaro::app {

// The rows of `mercaro harvest`'s output (TEmailGrid::AllEmailTable), sites in position order.
TExportTable StoredHarvestTable(const store::RStoredHarvest& Harvest);
// The rows of `mercaro harvest --per-address` (TEmailGrid::PerAddressTable).
TExportTable StoredPerAddressTable(const store::RStoredHarvest& Harvest);

}  // namespace mercaro::app
