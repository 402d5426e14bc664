// The tables `search` and `harvest` print or write: --format tsv|csv|jsonl (and xlsx for a
// file) with --no-header. Standard output gets TSV with LF line ends unless --format says
// otherwise; a file named with -o keeps the screens' own export format unless --format is
// given.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli_args.h"
#include "core/ut_ExportFormats.h"

namespace mercaro::app {

struct TTableOutput {
    // "tsv", "csv", "jsonl" or "xlsx", or for a harvest's sites "hubspot", "salesforce" or
    // "vcard" (results/ut_CrmExport.h); nothing: the default.
    std::optional<std::string> Format;
    bool Header = true;
    std::optional<std::string> File;  // -o
};

// --format, --no-header and -o of the command line; the CRM formats only where
// TakesCrmFormats. Throws ECliError for an unknown format, and for xlsx without a file.
TTableOutput ReadTableOutput(const TCliArgs& args, bool TakesCrmFormats = false);

// Whether the output asks for a CRM's file.
bool IsCrmOutput(const TTableOutput& Output);

// The options' lines for a command's usage text, and those of the CRM formats.
extern const std::string_view kTableOutputUsage;
extern const std::string_view kCrmFormatUsage;

// Writes the table as the options ask; ScreenExport writes a file in the screens' own format
// when no --format is given. Throws ECommandError with the reason.
void WriteTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                const TTableOutput& Output,
                const std::function<void(const std::filesystem::path&)>& ScreenExport);

}  // namespace mercaro::app
