#include "search/ut_SearchResultRows.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "search/ut_HttpFilter.h"

namespace mercaro {

namespace {

using enum TSearchFieldType;

constexpr std::array<RSearchResultField, TSearchResultRows::kFieldCount> kFields{{
    {u"Select", Boolean, 0},
    {u"Title", Text, 255},
    {u"Url", Text, 255},
    {u"CompanyName", Text, 255},
    {u"CompanyRemark", Text, 500},
    {u"SearchEngine", Text, 100},
    {u"State", Integer, 0},
    {u"LXRName", Text, 100},
    {u"LXRZW", Text, 100},
    {u"Tel", Text, 254},
    {u"CustomerCode", Text, 50},
    {u"Fax", Text, 100},
    {u"isRecordSearch", Integer, 0},
    {u"SearchEngineType", Integer, 0},
    {u"EMail", Text, 254},
    {u"Address", Text, 255},
    {u"MobileTel", Text, 100},
    {u"IsSave", Boolean, 0},
    {u"IsFilter", Boolean, 0},
    {u"KeywordCode", Text, 50},
    {u"SearchEngineCode", Text, 50},
    {u"SearchEngineName", Text, 255},
    {u"KeywordName", Text, 255},
}};

// The size of a text field, looked up while compiling so that the table stays the one source.
consteval int FieldSize(std::u16string_view name) {
    for (const RSearchResultField& field : kFields) {
        if (field.Name == name) {
            return field.Size;
        }
    }
    throw "no such field";
}

constexpr char16_t kLeftDoubleQuote = u'\u201C';
constexpr std::u16string_view kCompany = u"公司";

// A field with more characters than its limit is cut to that many width units.
constexpr int kCompanyNameLimit = 150;
constexpr int kCompanyRemarkLimit = 400;
constexpr int kLXRNameLimit = 50;
constexpr int kLXRZWLimit = 25;
constexpr int kTelLimit = 45;
constexpr int kFaxLimit = 25;
constexpr int kAddressLimit = 150;

// What a text field of Size characters keeps of a longer value: its first Size code units,
// without half a surrogate pair at the end.
void FitField(std::u16string& text, int size) {
    const auto limit = static_cast<size_t>(size);
    if (text.size() <= limit) {
        return;
    }
    size_t keep = limit;
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) {
        --keep;
    }
    text.resize(keep);
}

void FitField(std::optional<std::u16string>& text, int size) {
    if (text) {
        FitField(*text, size);
    }
}

// The length test counts characters; the cut counts width units.
void Limit(std::u16string& text, int limit) {
    if (text.size() > static_cast<size_t>(limit)) {
        text = CutToWidth(text, limit);
    }
}

std::u16string QuotesToLeftDoubleQuote(std::u16string text) {
    std::replace_if(
        text.begin(), text.end(), [](char16_t c) { return c == u'\'' || c == u'"'; },
        kLeftDoubleQuote);
    return text;
}

std::u16string CleanCompanyName(const RSearchRecord& hit) {
    std::u16string name = TrimText(hit.CompanyName).empty()
                              ? CutToWidth(hit.Title, kCompanyNameLimit)
                              : hit.CompanyName;
    name = QuotesToLeftDoubleQuote(std::move(name));
    // Keeps the two characters after the first "公司" and drops the rest (branch, address).
    const size_t at = name.find(kCompany);
    if (at != std::u16string::npos) {
        name.resize(std::min(name.size(), at + kCompany.size() + 2));
    }
    Limit(name, kCompanyNameLimit);
    return name;
}

RSearchResultRow MakeRow(const RSearchRecord& hit, std::u16string host) {
    RSearchResultRow row;
    row.Title = hit.Title;
    row.Url = std::move(host);
    row.CompanyName = CleanCompanyName(hit);
    row.CompanyRemark = QuotesToLeftDoubleQuote(hit.CompanyRemark);
    Limit(row.CompanyRemark, kCompanyRemarkLimit);
    row.SearchEngine = hit.SearchEngine;
    row.LXRName = hit.LXRName;
    Limit(row.LXRName, kLXRNameLimit);
    row.LXRZW = hit.LXRZW;
    Limit(row.LXRZW, kLXRZWLimit);
    row.Tel = hit.Tel;
    Limit(row.Tel, kTelLimit);
    row.Fax = hit.Fax;
    Limit(row.Fax, kFaxLimit);
    row.SearchEngineType = hit.SearchEngineType;
    row.EMail = hit.EMail;
    row.Address = hit.Address;
    Limit(row.Address, kAddressLimit);
    row.MobileTel = hit.MobileTel;
    row.KeywordCode = hit.KeywordCode;
    row.SearchEngineCode = hit.SearchEngineCode;

    // The fields hold at most their size, as the result table stores them.
    FitField(row.Title, FieldSize(u"Title"));
    FitField(row.Url, FieldSize(u"Url"));
    FitField(row.CompanyName, FieldSize(u"CompanyName"));
    FitField(row.CompanyRemark, FieldSize(u"CompanyRemark"));
    FitField(row.SearchEngine, FieldSize(u"SearchEngine"));
    FitField(row.LXRName, FieldSize(u"LXRName"));
    FitField(row.LXRZW, FieldSize(u"LXRZW"));
    FitField(row.Tel, FieldSize(u"Tel"));
    FitField(row.CustomerCode, FieldSize(u"CustomerCode"));
    FitField(row.Fax, FieldSize(u"Fax"));
    FitField(row.EMail, FieldSize(u"EMail"));
    FitField(row.Address, FieldSize(u"Address"));
    FitField(row.MobileTel, FieldSize(u"MobileTel"));
    FitField(row.KeywordCode, FieldSize(u"KeywordCode"));
    FitField(row.SearchEngineCode, FieldSize(u"SearchEngineCode"));
    FitField(row.SearchEngineName, FieldSize(u"SearchEngineName"));
    FitField(row.KeywordName, FieldSize(u"KeywordName"));
    return row;
}

std::u16string BooleanText(bool value) {
    return value ? u"True" : u"False";
}

template <class T>
std::u16string NullableText(const std::optional<T>& value) {
    if (!value) {
        return {};
    }
    if constexpr (std::is_same_v<T, bool>) {
        return BooleanText(*value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return IntToText(*value);
    } else {
        return *value;
    }
}

// The key rows of one owner share: the registrable domain of a row's host.
std::string RowDomain(std::u16string_view Url) {
    return RegistrableDomain(TextToUtf8(GetUrlHost(Url)));
}

// The row's engines, ", "-separated, with Engine added when it is not named yet.
std::u16string WithEngine(const RSearchResultRow& Row, const std::u16string& Engine) {
    std::u16string names = RowEngines(Row);
    TStringList named;
    SplitText(named, names, u",");
    const bool known = std::any_of(named.begin(), named.end(), [&](const std::u16string& Name) {
        return TrimText(Name) == TrimText(Engine);
    });
    if (known || TrimText(Engine).empty()) {
        return names;
    }
    return names.empty() ? Engine : names + u", " + Engine;
}

}  // namespace

std::u16string RowEngines(const RSearchResultRow& Row) {
    return TrimText(Row.SearchEngine).empty() ? Row.SearchEngineCode : Row.SearchEngine;
}

std::span<const RSearchResultField> TSearchResultRows::Fields() {
    return kFields;
}

std::optional<size_t> TSearchResultRows::FieldIndex(std::u16string_view Name) {
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i].Name == Name) {
            return i;
        }
    }
    return std::nullopt;
}

bool CompanyNameIsHitTitle(const RSearchResultRow& Row) {
    if (TrimText(Row.Title).empty()) {
        return false;
    }
    RSearchRecord titleOnly;
    titleOnly.Title = Row.Title;
    return Row.CompanyName == CleanCompanyName(titleOnly);
}

RSearchResultRow MakeSearchResultRow(const RSearchRecord& Hit) {
    std::u16string host = GetUrlHost(Hit.Url);
    return MakeRow(Hit, std::move(host));
}

bool TSearchResultRows::HasUrl(const std::u16string& Url) const {
    return FUrls.Contains(Url);
}

bool TSearchResultRows::HasCompanyName(const std::u16string& CompanyName) const {
    // A hit without a company name says nothing about which company it is; compared as it
    // stands, one row without a name would hide every later hit without one.
    return !TrimText(CompanyName).empty() && FCompanyNames.Contains(CompanyName);
}

void TSearchResultRows::IndexRow(RSearchResultRow& Row) {
    FUrls.Add(Row.Url);
    FCompanyNames.Add(Row.CompanyName);
    if (!Row.Url.empty()) {
        FDomains.try_emplace(RowDomain(Row.Url), &Row);
    }
}

void TSearchResultRows::UnindexRow(const RSearchResultRow& Row) {
    FUrls.Remove(Row.Url);
    FCompanyNames.Remove(Row.CompanyName);
    if (const auto it = FDomains.find(RowDomain(Row.Url));
        it != FDomains.end() && it->second == &Row) {
        FDomains.erase(it);
    }
}

bool TSearchResultRows::TakesAsCompany(const RSearchRecord& Hit, const std::u16string& Host,
                                       bool Accepted) {
    if (Hit.ResultType != 0 || Host.empty()) {
        return Accepted;
    }
    if (Accepted && Hit.SearchEngineType != kDirectoryEngineType &&
        FCompanyRules.NonCompanySites.Contains(TextToUtf8(Host))) {
        return false;
    }
    const auto shown = FCompanyRules.MergeDomains ? FDomains.find(RowDomain(Host)) : FDomains.end();
    if (shown == FDomains.end()) {
        return Accepted;
    }
    RSearchResultRow& row = *shown->second;
    const RSearchResultRow other = MakeRow(Hit, Host);
    for (auto [field, from] : {std::pair{&row.Tel, &other.Tel}, std::pair{&row.EMail, &other.EMail},
                               std::pair{&row.Address, &other.Address}}) {
        if (TrimText(*field).empty()) {
            *field = *from;
        }
    }
    row.SearchEngine = WithEngine(row, RowEngines(other));
    FitField(row.SearchEngine, FieldSize(u"SearchEngine"));
    ++FDataVersion;
    if (FObserver != nullptr) {
        FObserver->RowChanged(
            static_cast<size_t>(std::find_if(FRows.begin(), FRows.end(),
                                             [&](const TRow& r) { return r.get() == &row; }) -
                                FRows.begin()));
    }
    return false;
}

bool TSearchResultRows::AddSearchRecord(const RSearchRecord& Hit) {
    try {
        std::u16string host = GetUrlHost(Hit.Url);
        // Rows hold the host as the field stores it; a longer one is compared the same way.
        std::optional<std::u16string> fitted;
        if (host.size() > static_cast<size_t>(FieldSize(u"Url"))) {
            fitted = host;
            FitField(*fitted, FieldSize(u"Url"));
        }
        const std::u16string& stored = fitted ? *fitted : host;
        bool accepted = false;
        if (Hit.CheckHttp != 0) {
            accepted = IsWwwHost(host) && !HasUrl(stored);
        } else {
            accepted = (Hit.Url.empty() || !HasUrl(stored)) &&
                       (Hit.ResultType != 0 || !HasCompanyName(Hit.CompanyName));
        }
        if (!TakesAsCompany(Hit, stored, accepted)) {
            return false;
        }

        auto row = std::make_unique<RSearchResultRow>(MakeRow(Hit, std::move(host)));
        MergeChangeLog();
        const size_t at = FRows.size();
        // Room and index first, so that observers told of the insertion see it through.
        if (at == FRows.capacity()) {
            FRows.reserve(std::max<size_t>(64, at * 2));
        }
        IndexRow(*row);
        if (FObserver != nullptr) {
            FObserver->RowsAboutToBeInserted(at, at);
        }
        FRows.push_back(std::move(row));
        ++FDataVersion;
        if (FObserver != nullptr) {
            FObserver->RowsInserted(at, at);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // A hit that cannot be stored is dropped; the search goes on.
        return false;
    }
}

std::u16string TSearchResultRows::FieldText(size_t Row, size_t Field) const {
    const RSearchResultRow& r = *FRows.at(Row);
    switch (Field) {
        case 0:
            return BooleanText(r.Select);
        case 1:
            return r.Title;
        case 2:
            return r.Url;
        case 3:
            return r.CompanyName;
        case 4:
            return r.CompanyRemark;
        case 5:
            return r.SearchEngine;
        case 6:
            return IntToText(r.State);
        case 7:
            return r.LXRName;
        case 8:
            return r.LXRZW;
        case 9:
            return r.Tel;
        case 10:
            return NullableText(r.CustomerCode);
        case 11:
            return r.Fax;
        case 12:
            return NullableText(r.isRecordSearch);
        case 13:
            return IntToText(r.SearchEngineType);
        case 14:
            return r.EMail;
        case 15:
            return r.Address;
        case 16:
            return r.MobileTel;
        case 17:
            return NullableText(r.IsSave);
        case 18:
            return NullableText(r.IsFilter);
        case 19:
            return r.KeywordCode;
        case 20:
            return r.SearchEngineCode;
        case 21:
            return NullableText(r.SearchEngineName);
        case 22:
            return NullableText(r.KeywordName);
        default:
            return {};
    }
}

void TSearchResultRows::BeginReset() {
    if (FObserver != nullptr) {
        FObserver->RowsAboutToBeReset();
    }
}

void TSearchResultRows::EndReset() {
    ++FDataVersion;
    if (FObserver != nullptr) {
        FObserver->RowsReset();
    }
}

void TSearchResultRows::Clear() {
    BeginReset();
    FRows.clear();
    FFilteredOut.clear();
    FUrls.Clear();
    FCompanyNames.Clear();
    FDomains.clear();
    EndReset();
}

void TSearchResultRows::DeleteRows(std::vector<size_t> Indexes) {
    std::erase_if(Indexes, [&](size_t i) { return i >= FRows.size(); });
    std::sort(Indexes.begin(), Indexes.end());
    Indexes.erase(std::unique(Indexes.begin(), Indexes.end()), Indexes.end());
    BeginReset();
    std::vector<TRow> kept;
    kept.reserve(FRows.size() - Indexes.size());
    auto next = Indexes.begin();
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (next != Indexes.end() && *next == i) {
            UnindexRow(*FRows[i]);
            ++next;
        } else {
            kept.push_back(std::move(FRows[i]));
        }
    }
    FRows = std::move(kept);
    FFilteredOut.clear();
    EndReset();
}

void TSearchResultRows::RestoreFilteredOut() {
    if (FFilteredOut.empty()) {
        return;
    }
    std::vector<TRow> merged;
    merged.reserve(FRows.size() + FFilteredOut.size());
    size_t next = 0;
    for (auto& [place, row] : FFilteredOut) {
        while (merged.size() < place && next < FRows.size()) {
            merged.push_back(std::move(FRows[next++]));
        }
        IndexRow(*row);
        merged.push_back(std::move(row));
    }
    while (next < FRows.size()) {
        merged.push_back(std::move(FRows[next++]));
    }
    FRows = std::move(merged);
    FFilteredOut.clear();
}

void TSearchResultRows::CancelUpdates() {
    if (FFilteredOut.empty()) {
        return;
    }
    BeginReset();
    RestoreFilteredOut();
    EndReset();
}

void TSearchResultRows::MergeChangeLog() {
    FFilteredOut.clear();
}

void TSearchResultRows::ApplyHttpFilter(const RHttpFilterInfo& Filter) {
    BeginReset();
    RestoreFilteredOut();
    const THttpFilterLists lists(Filter);
    std::vector<TRow> kept;
    kept.reserve(FRows.size());
    for (size_t i = 0; i < FRows.size(); ++i) {
        TRow& row = FRows[i];
        if (lists.Removes(row->Title, row->Url, row->CompanyRemark)) {
            UnindexRow(*row);
            FFilteredOut.emplace_back(i, std::move(row));
        } else {
            kept.push_back(std::move(row));
        }
    }
    FRows = std::move(kept);
    EndReset();
}

std::u16string TSearchResultRows::ExportAttribution() const {
    bool openStreetMap = false;
    bool wikidata = false;
    for (const TRow& row : FRows) {
        const std::u16string engines = AsciiLowerCase(RowEngines(*row));
        openStreetMap = openStreetMap || engines.find(u"openstreetmap") != std::u16string::npos;
        wikidata = wikidata || engines.find(u"wikidata") != std::u16string::npos;
    }
    std::u16string out = openStreetMap ? std::u16string(kOpenStreetMapAttribution) : u"";
    if (wikidata) {
        out += (out.empty() ? u"" : u"; ") + std::u16string(kWikidataAttribution);
    }
    return out;
}

const TStringList& SearchExportFieldNames() {
    static const TStringList names{u"CompanyName", u"Url", u"CompanyRemark"};
    return names;
}

const TStringList& SearchExportCaptions() {
    static const TStringList captions{u"公司名称", u"网址", u"描述"};
    return captions;
}

const TStringList& SearchUrlExportFieldNames() {
    static const TStringList names{u"Url"};
    return names;
}

const TStringList& SearchUrlExportCaptions() {
    static const TStringList captions{u"网址"};
    return captions;
}

}  // namespace mercaro
