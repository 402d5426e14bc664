#include "app/cli_table.h"

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_ExportChoice.h"

namespace mercaro::app {

const std::string_view kTableOutputUsage =
    "  --format F       tsv (default), csv (RFC 4180, UTF-8), jsonl (one JSON object a\n"
    "                   line) or, with -o, xlsx (an Excel workbook); with -o and no\n"
    "                   --format the file is the screen's export\n"
    "  --no-header      no header line in tsv and csv\n";

TTableOutput ReadTableOutput(const TCliArgs& args) {
    TTableOutput output;
    output.File = args.Value("output");
    output.Header = !args.Flag("no-header");
    if (const std::optional<std::string> format = args.Value("format")) {
        if (*format != "xlsx" && !ParseTableFormat(*format)) {
            throw ECliError("--format must be tsv, csv, jsonl or xlsx, not '" + *format + "'");
        }
        if (*format == "xlsx" && !output.File) {
            throw ECliError("--format xlsx writes a workbook: name its file with -o FILE");
        }
        output.Format = *format;
    }
    return output;
}

void WriteTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                const TTableOutput& Output,
                const std::function<void(const std::filesystem::path&)>& ScreenExport) {
    try {
        // The file formats the screens' save dialogs write, by the same writer.
        if (Output.File && (!Output.Format || Output.Format == "xlsx")) {
            WriteExportFile(Output.Format ? TExportFileFormat::Xlsx : TExportFileFormat::Screen,
                            DataSet, Columns, ScreenExport, *Output.File);
            return;
        }
        const TTableFormat format =
            Output.Format ? ParseTableFormat(*Output.Format).value_or(TTableFormat::Tsv)
                          : TTableFormat::Tsv;
        std::string text = BuildTableText(DataSet, Columns, format, Output.Header);
        if (Output.File) {
            WriteFileReplacing(*Output.File, text);
        } else {
            WriteOutput(text);
        }
    } catch (const EExportError& e) {
        throw ECommandError(e.what());
    }
}

}  // namespace mercaro::app
