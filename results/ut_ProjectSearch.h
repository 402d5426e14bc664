// A search run kept in a project (store/ut_ProjectStore.h), seen from the result rows: the
// recorder that writes a run as it goes, a row and an engine's end as the project keeps them,
// and a stored run put back into rows. No Qt: the command line and the desktop share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "search/ut_SearchResultRows.h"
#include "search/ut_SearchRun.h"
#include "store/ut_ProjectStore.h"
#include "store/ut_StoredResults.h"

namespace mercaro {

// A job's end as the word a project keeps ("found", "no hits", ..., "stopped").
std::u16string_view SearchJobEndWord(TSearchJobEnd End);

// Row Index of Rows as the project keeps it, at position Index.
store::RStoredWebsite StoredWebsite(const TSearchResultRows& Rows, size_t Index);
// How a job's engine ended, as the project keeps it.
store::RStoredEngineEnd StoredEngineEnd(const RSearchJobState& Job);

// Writes a search run into a project as its owner sees it: the run with its query, engines and
// record range, every row the result rows accepted in their order, each engine's end, and the
// run's finish. The writer is handed to every call, since the project's writer may change
// under a run (a save as goes on in another file with the same run). Each call queues its
// write; a write throws store::EProjectError once a commit has failed.
class TSearchRecorder {
public:
    // A new run in Writer's project of Keyword over Engines (their codes, in order) with the
    // record range RangeStart to RangeEnd. Throws store::EProjectError.
    static TSearchRecorder BeginNew(store::TProjectWriter& Writer, const RKeywordInfo& Keyword,
                                    const std::vector<RSearchEngineInfo>& Engines,
                                    int32_t RangeStart, int32_t RangeEnd);

    // Row Index of Rows has just been accepted.
    void Row(store::TProjectWriter& Writer, const TSearchResultRows& Rows, size_t Index) const;
    // A job of the run has ended.
    void JobEnded(store::TProjectWriter& Writer, const RSearchJobState& Job) const;
    // The run is over.
    void Finish(store::TProjectWriter& Writer) const;

    [[nodiscard]] int64_t RunId() const { return runId_; }

private:
    explicit TSearchRecorder(int64_t RunId) : runId_(RunId) {}

    int64_t runId_;
};

// The websites of a stored run appended to Rows in their order, as the search accepted them.
void FillRows(const store::RStoredSearchRun& Run, TSearchResultRows& Rows);

}  // namespace mercaro
