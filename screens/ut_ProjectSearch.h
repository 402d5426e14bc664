// A search run kept in a project (store/ut_ProjectStore.h), seen from the result rows: a row
// and an engine's end as the project keeps them, and a stored run put back into rows. No Qt:
// the command line and the desktop share it.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/ut_SearchResultRows.h"
#include "search/ut_SearchRun.h"
#include "store/ut_StoredResults.h"

namespace mercaro {

// A job's end as the word a project keeps ("found", "no hits", ..., "stopped").
std::u16string_view SearchJobEndWord(TSearchJobEnd End);

// Row Index of Rows as the project keeps it, at position Index.
store::RStoredWebsite StoredWebsite(const TSearchResultRows& Rows, size_t Index);
// How a job's engine ended, as the project keeps it.
store::RStoredEngineEnd StoredEngineEnd(const RSearchJobState& Job);

// The websites of a stored run appended to Rows in their order, as the search accepted them.
void FillRows(const store::RStoredSearchRun& Run, TSearchResultRows& Rows);

}  // namespace mercaro
