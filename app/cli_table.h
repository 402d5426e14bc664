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
    std::optional<std::string> Format;  // "tsv", "csv", "jsonl" or "xlsx"; nothing: the default
    bool Header = true;
    std::optional<std::string> File;  // -o
};

// --format, --no-header and -o of the command line. Throws ECliError for an unknown format,
// and for xlsx without a file.
TTableOutput ReadTableOutput(const TCliArgs& args);

// The options' lines for a command's usage text.
extern const std::string_view kTableOutputUsage;

// Writes the table as the options ask; ScreenExport writes a file in the screens' own format
// when no --format is given. Throws ECommandError with the reason.
void WriteTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                const TTableOutput& Output,
                const std::function<void(const std::filesystem::path&)>& ScreenExport);

}  // namespace mercaro::app
