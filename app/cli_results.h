// The result tables of `search` and `harvest`, shared with `export`, which writes the same
// tables from a project: one writer for the rows however they were come by. Also the turning
// of stored results back into the e-mail grid and the search's rows.
#pragma once

#include <span>

#include "app/cli_table.h"
#include "app/cli_verify.h"
#include "core/ut_ExportFormats.h"
#include "core/ut_ExportText.h"
#include "results/ut_EmailGrid.h"
#include "store/ut_StoredResults.h"

namespace mercaro::app {

// How `harvest` and `export` write a harvest's rows: one per site (company, website,
// addresses, state, reason, then the other kinds' finds), one per address, one per find of
// any kind, or the address list alone.
enum class THarvestTable { Sites, PerAddress, PerContact, EmailsOnly };

// Writes the grid's rows as Table asks. With Verdicts (harvest --verify) the per-address
// table gains email_state and email_reason, and JSON Lines of the sites email_states and
// email_reasons parallel to emails; the sites' TSV, CSV and screen file stay as they are.
// Throws ECommandError.
void WriteHarvestTable(const TEmailGrid& Grid, THarvestTable Table, const TTableOutput& Output,
                       const TAddressVerdicts* Verdicts = nullptr);

// The website rows of `search`: company, website, description, phone, email, address.
// Throws ECommandError.
void WriteSearchTable(const TExportDataSet& Rows, const TTableOutput& Output);

// A stored search run's websites as the search's rows, with the fields `search` writes
// ("CompanyName", "Url", "CompanyRemark", and "Tel", "EMail", "Address" empty).
TExportTable WebsiteTable(const store::RStoredSearchRun& Run);

}  // namespace mercaro::app
