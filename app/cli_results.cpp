#include "app/cli_results.h"

#include <string>
#include <vector>

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_LocaleText.h"
#include "core/ut_Text.h"
#include "results/ut_CrmExport.h"
#include "search/ut_SearchResultRows.h"

namespace mercaro::app {

namespace {

// The rows' columns for the formats other programs read: the other kinds' finds after the
// columns scripts have always read, each a list as the addresses are.
std::span<const RExportColumn> HarvestColumns() {
    static const std::vector<RExportColumn> kColumns = [] {
        std::vector<RExportColumn> columns = {
            {u"CompanyName", u"标题", "company"}, {u"Website", u"网址", "website"},
            {u"EMail", u"Email", "emails", true}, {u"State", u"状态", "state"},
            {u"Reason", u"原因", "reason"},
        };
        for (const RFindColumn& column : TEmailGrid::OtherKindColumns()) {
            columns.push_back({std::u16string(column.FieldName), std::u16string(column.Caption),
                               std::string(column.Key), true});
        }
        return columns;
    }();
    return kColumns;
}

// The screen's three, then the hit's title, which a table has room for.
const RExportColumn kSearchColumns[] = {
    {u"CompanyName", u"公司名称", "company"},
    {u"Url", u"网址", "website"},
    {u"CompanyRemark", u"描述", "description"},
    {u"Tel", u"电话", "phone"},
    {u"EMail", u"Email", "email"},
    {u"Address", u"地址", "address"},
    {u"Title", u"标题", "title"},
};

const RExportColumn kSiteVerdictColumns[] = {
    {u"EmailStates", u"email_states", "email_states", true},
    {u"EmailReasons", u"email_reasons", "email_reasons", true},
};

std::vector<RExportColumn> WithColumns(std::span<const RExportColumn> Columns,
                                       std::span<const RExportColumn> More) {
    std::vector<RExportColumn> all(Columns.begin(), Columns.end());
    all.insert(all.end(), More.begin(), More.end());
    return all;
}

// Each row's verdicts as lists parallel to its address cell, item for item.
void AddSiteVerdicts(TExportTable& Table, const TAddressVerdicts& Verdicts) {
    Table.FieldNames.insert(Table.FieldNames.end(), {u"EmailStates", u"EmailReasons"});
    for (std::vector<std::u16string>& row : Table.Rows) {
        std::u16string states;
        std::u16string reasons;
        for (const std::string& item : ListItems(TextToUtf8(row[2]))) {
            const auto [state, reason] = VerdictWords(Verdicts, Utf8ToText(item));
            const std::u16string_view comma = states.empty() ? u"" : u",";
            states += comma;
            states += state;
            reasons += comma;
            reasons += reason;
        }
        row.push_back(std::move(states));
        row.push_back(std::move(reasons));
    }
}

}  // namespace

void WriteHarvestTable(const TEmailGrid& Grid, THarvestTable Table, const TTableOutput& Output,
                       const TAddressVerdicts* Verdicts) {
    try {
        if (const std::optional<TCrmFormat> crm =
                Output.Format ? ParseCrmFormat(*Output.Format) : std::nullopt) {
            // The sites for a CRM: the format is the file's, whatever Table says.
            std::string bytes = CrmFileBytes(Grid, *crm);
            if (Output.File) {
                WriteFileReplacing(*Output.File, bytes);
            } else {
                WriteOutput(bytes);
            }
        } else if (Table == THarvestTable::EmailsOnly && Output.File) {
            Grid.ExportEmail(*Output.File);
        } else if (Table == THarvestTable::EmailsOnly) {
            std::u16string list;
            for (const std::u16string& address : Grid.GetEmailList()) {
                list += address;
                list += u'\n';
            }
            WriteOutput(TextToLocaleCharset(list));
        } else if (Table == THarvestTable::PerContact) {
            const TExportTable table = Grid.PerContactTable();
            WriteTable(table, TEmailGrid::PerContactColumns(), Output,
                       [&](const std::filesystem::path& File) {
                           ExportDataSetTable(table, TEmailGrid::PerContactColumns(),
                                              TTableFormat::Csv, File);
                       });
        } else if (Table == THarvestTable::PerAddress) {
            // No screen export of its own: a file always names its format.
            TExportTable table = Grid.PerAddressTable();
            std::vector<RExportColumn> columns(TEmailGrid::PerAddressColumns().begin(),
                                               TEmailGrid::PerAddressColumns().end());
            if (Verdicts != nullptr) {
                columns = WithColumns(columns, VerdictColumns());
                AddVerdictFields(table, *Verdicts);
            }
            WriteTable(table, columns, Output, [&](const std::filesystem::path& File) {
                ExportDataSetTable(table, columns, TTableFormat::Csv, File);
            });
        } else if (Verdicts != nullptr && Output.Format &&
                   ParseTableFormat(*Output.Format) == TTableFormat::Jsonl) {
            TExportTable table = Grid.AllEmailTable();
            AddSiteVerdicts(table, *Verdicts);
            WriteTable(table, WithColumns(HarvestColumns(), kSiteVerdictColumns), Output, {});
        } else {
            WriteTable(
                Grid.AllEmailTable(), HarvestColumns(), Output,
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
    // A project keeps no directory contacts: their columns stay empty.
    table.FieldNames = {u"CompanyName", u"Url",     u"CompanyRemark", u"Tel",
                        u"EMail",       u"Address", u"Title"};
    table.Rows.reserve(Run.Websites.size());
    for (const store::RStoredWebsite& website : Run.Websites) {
        table.Rows.push_back(
            {website.CompanyName, website.Url, website.CompanyRemark, {}, {}, {}, website.Title});
    }
    return table;
}

}  // namespace mercaro::app
