// A harvest kept in a project (store/ut_ProjectStore.h), seen from the e-mail grid: the events
// the grid applies written into the project as they come, and a stored harvest put back into a
// grid, to export it or to go on with it. No Qt: the command line and the desktop share it.
// Everything here runs on the grid's thread (the receiver of the harvest's events); the
// writer it writes through takes the disk work to its own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ut_AddressLabels.h"
#include "harvest/ut_HarvestEvents.h"
#include "results/ut_EmailGrid.h"
#include "store/ut_ProjectStore.h"
#include "store/ut_StoredResults.h"

namespace mercaro {

// The key a project keeps a grid row's site under: the site list's merge key (SiteKey), or
// "#ROW" for a row without a site, so that such rows stay apart.
std::u16string ProjectSiteKey(const TEmailGrid& Grid, int32_t Row);

// Writes a harvest's events into a project as the grid applies them: a site's crawl starting
// (which drops what an earlier crawl of it stored), every address the grid kept (not those the
// do-not-contact list dropped) with its page and its labels, every find of the other kinds
// with its page, a site's end with the state word
// and reason of TEmailGrid::RowOutcome. Whether the harvest finished by itself is the caller's
// to say (TProjectWriter::FinishHarvest), as is Flush at the end.
class THarvestRecorder {
public:
    // Records into the harvest HarvestId, whose site keys are SiteKeys by grid row (row 1
    // first). Writer must outlive the recorder.
    THarvestRecorder(store::TProjectWriter& Writer, int64_t HarvestId,
                     std::vector<std::u16string> SiteKeys, TFreemailList Freemail);

    // A new harvest in Writer's project of every row of Grid (ProjectSiteKey, website,
    // company, row number as position), recorded from now on. Throws store::EProjectError.
    static THarvestRecorder BeginNew(store::TProjectWriter& Writer, const TEmailGrid& Grid,
                                     TFreemailList Freemail);

    // Event has just been applied to Grid and changed row Row (TEmailGrid::Apply's result).
    // Queues the writes; throws store::EProjectError once a commit has failed.
    void Record(const THarvestEvent& Event, int32_t Row, const TEmailGrid& Grid);

    [[nodiscard]] int64_t HarvestId() const { return harvestId_; }

private:
    store::TProjectWriter* writer_;
    int64_t harvestId_;
    std::vector<std::u16string> siteKeys_;  // by grid row
    TFreemailList freemail_;
};

// What FillGrid makes of a site the harvest has not finished (pending or stopped).
enum class TUnfinishedSite {
    Crawl,      // a row still to crawl, without the addresses found so far
    AsStopped,  // an ended row that reads "stopped", with the addresses found so far
};

// A stored harvest as the rows a harvest fills, appended to Grid: one row per site in
// position order, an ended site with its addresses, its other finds, pages, state and reason.
// Returns the grid rows of the sites not finished. The addresses' labels come from the grid's
// free-mail list, as a harvest's do.
std::vector<int32_t> FillGrid(const store::RStoredHarvest& Harvest, TUnfinishedSite Unfinished,
                              TEmailGrid& Grid);

// The site keys of a stored harvest in the order of its sites: by grid row for a recorder that
// goes on with it, when FillGrid filled an empty grid.
std::vector<std::u16string> StoredSiteKeys(const store::RStoredHarvest& Harvest);

}  // namespace mercaro
