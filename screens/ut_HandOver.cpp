#include "screens/ut_HandOver.h"

#include <string_view>

#include "core/ut_Text.h"
#include "search/ut_SearchResultRows.h"

namespace mercaro {

namespace {

std::u16string Cut(std::u16string_view Text, size_t Size) {
    if (Text.size() <= Size) {
        return std::u16string(Text);
    }
    // Never half a surrogate pair.
    size_t end = Size;
    if (end > 0 && Text[end - 1] >= 0xD800 && Text[end - 1] <= 0xDBFF) {
        --end;
    }
    return std::u16string(Text.substr(0, end));
}

}  // namespace

RHandOverRow MakeHandOverRow(const RSearchResultRow& Row) {
    RHandOverRow row;
    row.CustomerCode = Cut(Row.CustomerCode.value_or(std::u16string()), kHandOverCodeSize);
    row.CompanyName = Row.CompanyName;
    row.Website = Row.Url;
    row.EMail = Row.EMail;
    row.Remark = Row.CompanyRemark;
    row.ContactName = Cut(Row.LXRName, kHandOverShortSize);
    row.ContactPosition = Cut(Row.LXRZW, kHandOverShortSize);
    row.Tel = Row.Tel;
    row.Fax = Row.Fax;
    row.SearchEngineType = Row.SearchEngineType;
    row.Address = Row.Address;
    row.KeywordCode = Cut(Row.KeywordCode, kHandOverShortSize);
    row.SearchEngineCode = Cut(Row.SearchEngineCode, kHandOverShortSize);
    const std::u16string page = u"directory: " + RowEngines(Row);
    for (const auto& [kind, value] :
         {std::pair{TFindKind::Phone, &Row.Tel}, std::pair{TFindKind::Email, &Row.EMail}}) {
        if (!TrimText(*value).empty()) {
            row.Finds.push_back({.Kind = kind,
                                 .Value = std::u16string(TrimText(*value)),
                                 .Page = page,
                                 .Labels = {}});
        }
    }
    row.CompanyIsHitTitle = CompanyNameIsHitTitle(Row);
    return row;
}

}  // namespace mercaro
