// One catalogue load: bind on construction, call the service once. The answer becomes the
// program's typed catalogue through CatalogueNodesFromModels (ut_CatalogueNode.h); the
// table routines below copy it into a string-keyed table as the service's first clients did.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "catalogue/TrawlixService.h"
#include "catalogue/ut_DataTable.h"
#include "catalogue/ut_TrawlixService.h"

namespace mercaro {

// The catalogue table's fields, in table order.
inline constexpr std::u16string_view kCatalogueFieldNames[] = {
    u"CatalogCode", u"CatalogName",      u"CatalogNameE",     u"ParentCatalogCode",
    u"NodeType",    u"SearchEngineFile", u"SearchEngineCode", u"SortId",
    u"VerNo",       u"SearchEngineType",
};
inline constexpr int32_t kCatalogueTextFieldSize = 255;

class TTrawlixFac : public TMyTrawlixService {
public:
    explicit TTrawlixFac(std::filesystem::path IniFileName);

    // The binding taken at construction, or the current one when there was none then.
    const std::shared_ptr<TrawlixServiceSoap>& WCFService();

    // One authenticated call. Throws ETrawlixServiceError: NoService when no service address
    // is configured, otherwise as the call failed.
    ArrayOfTree_SearchEngineModel GetTreeSearchEngineAllToList(
        std::u16string_view CustomerUserEMail, std::u16string_view Password,
        std::u16string_view VerNo);

    // (Re)creates the table's ten fields, empty and open. Does nothing for a null table.
    static void InitTreeSearchEngineClientDataSetModel(TDataTable* mDataSet);
    // Replaces the table's rows by the catalogue's models in array order, skipping null
    // entries, and puts the cursor on the first row. An empty array or a null table changes
    // nothing. With isFree each model is released (its entry set to null) once copied.
    static void FillArrModelToTreeSearchEngineClientDataSet(ArrayOfTree_SearchEngineModel& mArrList,
                                                            TDataTable* mDataSet, bool isFree);

private:
    std::shared_ptr<TrawlixServiceSoap> FWCFService;
};

}  // namespace mercaro
