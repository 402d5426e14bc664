#include "catalogue/ut_TrawlixFac.h"

namespace mercaro {

TTrawlixFac::TTrawlixFac(std::filesystem::path IniFileName)
    : TMyTrawlixService(std::move(IniFileName)), FWCFService(MyTrawlixService()) {}

const std::shared_ptr<TrawlixServiceSoap>& TTrawlixFac::WCFService() {
    if (!FWCFService) {
        FWCFService = MyTrawlixService();
    }
    return FWCFService;
}

ArrayOfTree_SearchEngineModel TTrawlixFac::GetTreeSearchEngineAllToList(
    std::u16string_view CustomerUserEMail, std::u16string_view Password,
    std::u16string_view VerNo) {
    if (!FWCFService) {
        throw ETrawlixServiceError(ETrawlixServiceError::TKind::NoService,
                                   "no catalogue service is configured (key \"Service\" of "
                                   "section \"Server\" in '" +
                                       IniFileName().string() + "')");
    }
    // The header lives for this call only; the binding consumes its copy with the call.
    const std::unique_ptr<AuthSoapHeader> header =
        CreateAuthSoapHeader(FWCFService.get(), Settings());
    return FWCFService->GetTreeSearchEngineAllToList(CustomerUserEMail, Password, VerNo);
}

void TTrawlixFac::InitTreeSearchEngineClientDataSetModel(TDataTable* mDataSet) {
    if (mDataSet == nullptr) {
        return;
    }
    if (mDataSet->Active()) {
        mDataSet->Close();
    }
    mDataSet->ClearFieldDefs();
    for (const std::u16string_view name : kCatalogueFieldNames) {
        const bool integer =
            name == u"NodeType" || name == u"SortId" || name == u"SearchEngineType";
        mDataSet->AddFieldDef({.Name = std::u16string(name),
                               .DataType = integer ? TFieldType::Integer : TFieldType::WideString,
                               .Size = integer ? 0 : kCatalogueTextFieldSize});
    }
    mDataSet->CreateDataSet();
}

void TTrawlixFac::FillArrModelToTreeSearchEngineClientDataSet(
    ArrayOfTree_SearchEngineModel& mArrList, TDataTable* mDataSet, bool isFree) {
    if (mArrList.empty() || mDataSet == nullptr) {
        return;
    }
    InitTreeSearchEngineClientDataSetModel(mDataSet);
    for (std::unique_ptr<Tree_SearchEngineModel>& model : mArrList) {
        if (!model) {
            continue;
        }
        const size_t row = mDataSet->Append();
        mDataSet->SetFieldValue(row, u"CatalogCode", model->CatalogCode);
        mDataSet->SetFieldValue(row, u"CatalogName", model->CatalogName);
        mDataSet->SetFieldValue(row, u"CatalogNameE", model->CatalogNameE);
        mDataSet->SetFieldValue(row, u"ParentCatalogCode", model->ParentCatalogCode);
        mDataSet->SetFieldValue(row, u"NodeType", model->NodeType);
        mDataSet->SetFieldValue(row, u"SearchEngineFile", model->SearchEngineFile);
        mDataSet->SetFieldValue(row, u"SearchEngineCode", model->SearchEngineCode);
        mDataSet->SetFieldValue(row, u"SortId", model->SortId);
        mDataSet->SetFieldValue(row, u"VerNo", model->VerNo);
        mDataSet->SetFieldValue(row, u"SearchEngineType", model->SearchEngineType);
        if (isFree) {
            model.reset();
        }
    }
    mDataSet->First();
}

}  // namespace mercaro
