// The rows of the website search: one row per accepted hit, de-duplicated by site and by
// company, cleaned for display, filtered by include and exclude words with the removals kept
// in a change log that the next filter run undoes. The screen presents it through a table
// model; the command line exports it. Not thread-safe: it lives on the receiver's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_DomainList.h"
#include "core/ut_ExportText.h"
#include "mercaro/plugin_abi.h"
#include "search/ut_TextCountIndex.h"

namespace mercaro {

// The SearchEngineType of a directory's engine (OpenStreetMap, Wikidata): its rows are
// companies with their own websites, never held against the list of sites that are no
// company's.
inline constexpr int32_t kDirectoryEngineType = MRC_ENGINE_TYPE_DIRECTORY;

// The lines that name open data's sources and licences, for the rows of their engines.
inline constexpr std::u16string_view kOpenStreetMapAttribution =
    u"OpenStreetMap data: \u00A9 OpenStreetMap contributors, available under the Open Database "
    u"License (ODbL), https://www.openstreetmap.org/copyright";
inline constexpr std::u16string_view kWikidataAttribution =
    u"Wikidata data: available under CC0 1.0, https://www.wikidata.org/wiki/Wikidata:Licensing";

// The file of sites that are no company's, shipped in the data folder.
inline constexpr char kNonCompanySitesFileName[] = "NonCompanySites.txt";

// One result row; the 23 fields in their order. Fields a new row leaves unset are null.
struct RSearchResultRow {
    bool Select = false;
    std::u16string Title;
    std::u16string Url;
    std::u16string CompanyName;
    std::u16string CompanyRemark;
    std::u16string SearchEngine;
    int32_t State = 0;
    std::u16string LXRName;
    std::u16string LXRZW;
    std::u16string Tel;
    std::optional<std::u16string> CustomerCode;
    std::u16string Fax;
    std::optional<int32_t> isRecordSearch;
    int32_t SearchEngineType = 0;
    std::u16string EMail;
    std::u16string Address;
    std::u16string MobileTel;
    std::optional<bool> IsSave;
    std::optional<bool> IsFilter;
    std::u16string KeywordCode;
    std::u16string SearchEngineCode;
    std::optional<std::u16string> SearchEngineName;
    std::optional<std::u16string> KeywordName;

    bool operator==(const RSearchResultRow&) const = default;
};

enum class TSearchFieldType { Boolean, Text, Integer };

struct RSearchResultField {
    std::u16string_view Name;
    TSearchFieldType Type;
    int Size;  // characters a text field holds; 0 for the others
};

// Told about every change of the rows, before and after, so that a table model can follow.
class TSearchResultRowsObserver {
public:
    virtual ~TSearchResultRowsObserver() = default;
    virtual void RowsAboutToBeInserted(size_t /*First*/, size_t /*Last*/) {}
    virtual void RowsInserted(size_t /*First*/, size_t /*Last*/) {}
    // Anything but an appended row: deletions, filter runs, undo, clear.
    virtual void RowsAboutToBeReset() {}
    // A row's texts changed in place (a merge filled them).
    virtual void RowChanged(size_t /*Row*/) {}
    virtual void RowsReset() {}
};

class TSearchResultRows final : public TExportDataSet {
public:
    static constexpr size_t kFieldCount = 23;
    [[nodiscard]] static std::span<const RSearchResultField> Fields();
    [[nodiscard]] static std::optional<size_t> FieldIndex(std::u16string_view Name);

    TSearchResultRows() = default;

    // The handling of one reported hit: accepted when its site (and, for website results
    // without the engine's check flag, its company) is not shown yet, then cleaned and
    // appended. Returns true when it became a row. After those tests come the company
    // list's (SetCompanyRules): a web engine's hit of a site on the list of sites that are
    // no company's is dropped, and with MergeDomains a website hit whose registrable domain
    // a row has already fills that row's empty phone, e-mail and address and adds its
    // engine to the row's SearchEngine ("Brave, OpenStreetMap") instead of becoming a row.
    bool AddSearchRecord(const RSearchRecord& Hit);

    // The company list's rules for the hits from now on; by default none applies, and every
    // hit the duplicate tests accept becomes a row.
    struct RCompanyRules {
        bool MergeDomains = false;
        TDomainList NonCompanySites;  // empty: every site is kept
    };
    void SetCompanyRules(RCompanyRules Rules) { FCompanyRules = std::move(Rules); }

    [[nodiscard]] size_t RowCount() const { return FRows.size(); }
    [[nodiscard]] const RSearchResultRow& Row(size_t Index) const { return *FRows.at(Index); }
    // A field's display text: texts as stored, integers in decimal, Booleans "True" or
    // "False", empty for a null value.
    [[nodiscard]] std::u16string FieldText(size_t Row, size_t Field) const;

    // Empties the rows and the change log (a new search, Clear).
    void Clear();
    // The user's deletion of the given rows (indexes into the current rows; duplicates and
    // out-of-range indexes are ignored). Makes the last filter run's removals permanent.
    void DeleteRows(std::vector<size_t> Indexes);

    // Rows removed by the last filter run and not yet made permanent.
    [[nodiscard]] size_t ChangeCount() const { return FFilteredOut.size(); }
    [[nodiscard]] bool HasChanges() const { return !FFilteredOut.empty(); }
    // Brings the rows of the change log back to their places.
    void CancelUpdates();
    // Makes the change log's removals permanent.
    void MergeChangeLog();

    // Undoes the previous filter run, then removes every row whose title, address or
    // description fails the filter; the removals stay in the change log. (Refusing while a
    // search runs is the caller's business.)
    void ApplyHttpFilter(const RHttpFilterInfo& Filter);

    // Counts every change of the rows, for views that refresh on change.
    [[nodiscard]] uint64_t DataVersion() const { return FDataVersion; }
    void SetObserver(TSearchResultRowsObserver* Observer) { FObserver = Observer; }

    // TExportDataSet
    [[nodiscard]] size_t ExportRowCount() const override { return RowCount(); }
    [[nodiscard]] std::optional<size_t> ExportFieldIndex(
        std::u16string_view FieldName) const override {
        return FieldIndex(FieldName);
    }
    [[nodiscard]] std::u16string ExportFieldText(size_t Row, size_t Field) const override {
        return FieldText(Row, Field);
    }
    // OpenStreetMap's and Wikidata's terms when a row names one of them among its engines.
    [[nodiscard]] std::u16string ExportAttribution() const override;

private:
    [[nodiscard]] bool HasUrl(const std::u16string& Url) const;
    [[nodiscard]] bool HasCompanyName(const std::u16string& CompanyName) const;
    // The company list's word on a hit the duplicate tests Accepted or not: false when it is
    // dropped, or merged into the row of its registrable domain (which a hit those tests
    // refused for its host is too).
    bool TakesAsCompany(const RSearchRecord& Hit, const std::u16string& Host, bool Accepted);
    void IndexRow(RSearchResultRow& Row);
    void UnindexRow(const RSearchResultRow& Row);
    void RestoreFilteredOut();
    void BeginReset();
    void EndReset();

    // Rows live apart from the list so that growing, filtering and undoing move pointers only.
    using TRow = std::unique_ptr<RSearchResultRow>;
    std::vector<TRow> FRows;
    // The last filter run's removals with their places before it, in ascending order.
    std::vector<std::pair<size_t, TRow>> FFilteredOut;
    // How many of the rows shown hold each address and each company name.
    TTextCountIndex FUrls;
    TTextCountIndex FCompanyNames;
    // The first row shown of each registrable domain of a website row.
    std::map<std::string, RSearchResultRow*, std::less<>> FDomains;
    RCompanyRules FCompanyRules;
    uint64_t FDataVersion = 0;
    TSearchResultRowsObserver* FObserver = nullptr;
};

// The engines that found the row's site, ", "-separated: the row's SearchEngine, which a
// merge fills, else the name of the engine searched (SearchEngineCode).
std::u16string RowEngines(const RSearchResultRow& Row);

// The hit as it becomes a row: the company name taken from the title when blank, quotes
// turned into U+201C, the name cut after "公司" and two more characters, the length limits.
RSearchResultRow MakeSearchResultRow(const RSearchRecord& Hit);

// Whether the row's company name is only its hit's title, the engine having named no company:
// told by the name being what the title alone gives (MakeSearchResultRow), which holds for
// rows read back from a project too. A directory's name, or any other the engine gave, is a
// company name.
bool CompanyNameIsHitTitle(const RSearchResultRow& Row);

// The columns of the website screen's "导出到文件": CompanyName, Url, CompanyRemark under
// the captions "公司名称", "网址", "描述".
const TStringList& SearchExportFieldNames();
const TStringList& SearchExportCaptions();
// The columns of "只导出网址": Url under "网址".
const TStringList& SearchUrlExportFieldNames();
const TStringList& SearchUrlExportCaptions();

}  // namespace mercaro
