#include "app/cli_table.h"

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_ExportChoice.h"
#include "core/ut_Text.h"
#include "results/ut_CrmExport.h"

namespace mercaro::app {

const std::string_view kTableOutputUsage =
    "  --format F       tsv (default), csv (RFC 4180, UTF-8), jsonl (one JSON object a\n"
    "                   line) or, with -o, xlsx (an Excel workbook); with -o and no\n"
    "                   --format the file is the screen's export\n"
    "  --no-header      no header line in tsv and csv, whose header names the columns\n"
    "                   as jsonl does (company, website, ...) in every language\n";

const std::string_view kCrmFormatUsage =
    "  --format hubspot|salesforce|vcard\n"
    "                   the sites for a CRM: a CSV with the column names HubSpot's or\n"
    "                   Salesforce's import maps (a line per address, with the company's\n"
    "                   first phone, fax and profiles), or vCard 4.0, a card per company\n";

bool IsCrmOutput(const TTableOutput& Output) {
    return Output.Format && ParseCrmFormat(*Output.Format).has_value();
}

TTableOutput ReadTableOutput(const TCliArgs& args, bool TakesCrmFormats) {
    TTableOutput output;
    output.File = args.Value("output");
    output.Header = !args.Flag("no-header");
    if (const std::optional<std::string> format = args.Value("format")) {
        const bool crm = ParseCrmFormat(*format).has_value();
        if (*format != "xlsx" && !ParseTableFormat(*format) && !(crm && TakesCrmFormats)) {
            throw ECliError("--format must be tsv, csv, jsonl or xlsx" +
                            std::string(TakesCrmFormats ? ", hubspot, salesforce or vcard" : "") +
                            ", not '" + *format + "'");
        }
        if (*format == "xlsx" && !output.File) {
            throw ECliError("--format xlsx writes a workbook: name its file with -o FILE");
        }
        output.Format = *format;
    }
    return output;
}

namespace {

// Scripts read the header by name, so the command line heads each column with its key, the
// same in every command and every language; only the screens' own file keeps its captions.
std::vector<RExportColumn> KeyedColumns(std::span<const RExportColumn> Columns) {
    std::vector<RExportColumn> keyed(Columns.begin(), Columns.end());
    for (RExportColumn& column : keyed) {
        column.Caption = Utf8ToText(column.Key);
    }
    return keyed;
}

}  // namespace

void WriteTable(const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                const TTableOutput& Output,
                const std::function<void(const std::filesystem::path&)>& ScreenExport) {
    const std::vector<RExportColumn> keyed = KeyedColumns(Columns);
    try {
        // The file formats the screens' save dialogs write, by the same writer.
        if (Output.File && (!Output.Format || Output.Format == "xlsx")) {
            WriteExportFile(Output.Format ? TExportFileFormat::Xlsx : TExportFileFormat::Screen,
                            DataSet, keyed, ScreenExport, *Output.File);
            return;
        }
        const TTableFormat format =
            Output.Format ? ParseTableFormat(*Output.Format).value_or(TTableFormat::Tsv)
                          : TTableFormat::Tsv;
        std::string text = BuildTableText(DataSet, keyed, format, Output.Header);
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
