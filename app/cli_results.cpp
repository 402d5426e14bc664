#include "app/cli_results.h"

#include <string>

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_LocaleText.h"
#include "search/ut_SearchResultRows.h"

namespace mercaro::app {

namespace {

// The rows' columns for the formats other programs read.
const RExportColumn kHarvestColumns[] = {
    {u"CompanyName", u"标题", "company"}, {u"Website", u"网址", "website"},
    {u"EMail", u"Email", "emails", true}, {u"State", u"状态", "state"},
    {u"Reason", u"原因", "reason"},
};

const RExportColumn kSearchColumns[] = {
    {u"CompanyName", u"公司名称", "company"},
    {u"Url", u"网址", "website"},
    {u"CompanyRemark", u"描述", "description"},
};

}  // namespace

void WriteHarvestTable(const TEmailGrid& Grid, THarvestTable Table, const TTableOutput& Output) {
    try {
        if (Table == THarvestTable::EmailsOnly && Output.File) {
            Grid.ExportEmail(*Output.File);
        } else if (Table == THarvestTable::EmailsOnly) {
            std::u16string list;
            for (const std::u16string& address : Grid.GetEmailList()) {
                list += address;
                list += u'\n';
            }
            WriteOutput(TextToLocaleCharset(list));
        } else if (Table == THarvestTable::PerAddress) {
            // No screen export of its own: a file always names its format.
            const TExportTable table = Grid.PerAddressTable();
            WriteTable(table, TEmailGrid::PerAddressColumns(), Output,
                       [&table](const std::filesystem::path& File) {
                           ExportDataSetTable(table, TEmailGrid::PerAddressColumns(),
                                              TTableFormat::Csv, File);
                       });
        } else {
            WriteTable(
                Grid.AllEmailTable(), kHarvestColumns, Output,
                [&Grid](const std::filesystem::path& File) { Grid.ExportFileAllEmail(File); });
        }
    } catch (const EExportError& e) {
        throw ECommandError(e.what());
    }
}

void WriteSearchTable(const TExportDataSet& Rows, const TTableOutput& Output) {
    WriteTable(Rows, kSearchColumns, Output, [&Rows](const std::filesystem::path& File) {
        ExportDataSetUnicode(Rows, SearchExportFieldNames(), SearchExportCaptions(),
                             TExportCells::Spreadsheet, File);
    });
}

TExportTable WebsiteTable(const store::RStoredSearchRun& Run) {
    TExportTable table;
    table.FieldNames = {u"CompanyName", u"Url", u"CompanyRemark"};
    table.Rows.reserve(Run.Websites.size());
    for (const store::RStoredWebsite& website : Run.Websites) {
        table.Rows.push_back({website.CompanyName, website.Url, website.CompanyRemark});
    }
    return table;
}

}  // namespace mercaro::app
