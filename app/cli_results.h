// The result tables of `search` and `harvest`, shared with `export`, which writes the same
// tables from a project: one writer for the rows however they were come by. Also the turning
// of stored results back into the e-mail grid and the search's rows.
#pragma once

#include <span>

#include "app/cli_table.h"
#include "core/ut_ExportFormats.h"
#include "core/ut_ExportText.h"
#include "screens/ut_EmailGrid.h"
#include "store/ut_StoredResults.h"

namespace mercaro::app {

// How `harvest` and `export` write a harvest's rows: one per site (company, website,
// addresses, state, reason), one per address, or the address list alone.
enum class THarvestTable { Sites, PerAddress, EmailsOnly };

// Writes the grid's rows as Table asks. Throws ECommandError.
void WriteHarvestTable(const TEmailGrid& Grid, THarvestTable Table, const TTableOutput& Output);

// The website rows of `search`: company, website, description. Throws ECommandError.
void WriteSearchTable(const TExportDataSet& Rows, const TTableOutput& Output);

// What FillGrid makes of a site the harvest has not finished (pending or stopped).
enum class TUnfinishedSite {
    Crawl,      // a row still to crawl, without the addresses found so far
    AsStopped,  // an ended row that reads "stopped", with the addresses found so far
};

// A stored harvest as the grid a harvest fills: one row per site in position order, an ended
// site with its addresses, pages, state and reason. Returns the grid rows of the sites not
// finished. The addresses' labels come from the grid's free-mail list, as a harvest's do.
std::vector<int32_t> FillGrid(const store::RStoredHarvest& Harvest, TUnfinishedSite Unfinished,
                              TEmailGrid& Grid);

// A stored search run's websites as the search's rows, with the fields `search` writes
// ("CompanyName", "Url", "CompanyRemark").
TExportTable WebsiteTable(const store::RStoredSearchRun& Run);

}  // namespace mercaro::app
