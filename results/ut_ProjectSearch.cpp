#include "results/ut_ProjectSearch.h"

#include <string>

#include "core/ut_DataType.h"
#include "search/ut_SearchKeyword.h"

namespace mercaro {

std::u16string_view SearchJobEndWord(TSearchJobEnd End) {
    switch (End) {
        case TSearchJobEnd::Found:
            return u"found";
        case TSearchJobEnd::NoHits:
            return u"no hits";
        case TSearchJobEnd::NotReachable:
            return u"not reachable";
        case TSearchJobEnd::Refused:
            return u"refused";
        case TSearchJobEnd::Unreadable:
            return u"unreadable";
        case TSearchJobEnd::Failed:
            return u"failed";
        case TSearchJobEnd::PartlyFailed:
            return u"partly failed";
        case TSearchJobEnd::Waiting:
        case TSearchJobEnd::Stopped:
            break;
    }
    return u"stopped";
}

store::RStoredWebsite StoredWebsite(const TSearchResultRows& Rows, size_t Index) {
    const RSearchResultRow& row = Rows.Row(Index);
    return {.Url = row.Url,
            .Title = row.Title,
            .CompanyName = row.CompanyName,
            .CompanyRemark = row.CompanyRemark,
            .SearchEngine = row.SearchEngine,
            .SearchEngineCode = row.SearchEngineCode,
            .KeywordCode = row.KeywordCode,
            .Position = static_cast<int32_t>(Index)};
}

store::RStoredEngineEnd StoredEngineEnd(const RSearchJobState& Job) {
    return {.EngineCode = Job.SearchEngineInfo.SearchEngineCode,
            .EngineName = Job.SearchEngineInfo.SearchEngineName,
            .State = std::u16string(SearchJobEndWord(Job.End)),
            .Reason = Job.Reason,
            .Found = static_cast<int64_t>(Job.Hits)};
}

TSearchRecorder TSearchRecorder::BeginNew(store::TProjectWriter& Writer,
                                          const RKeywordInfo& Keyword,
                                          const std::vector<RSearchEngineInfo>& Engines,
                                          int32_t RangeStart, int32_t RangeEnd) {
    store::RSearchRunStart start;
    start.Keywords = BuildSearchKeyword(Keyword);
    start.RangeStart = RangeStart;
    start.RangeEnd = RangeEnd;
    for (const RSearchEngineInfo& engine : Engines) {
        start.EngineCodes.push_back(engine.SearchEngineCode);
    }
    return TSearchRecorder(Writer.BeginSearchRun(start));
}

void TSearchRecorder::Row(store::TProjectWriter& Writer, const TSearchResultRows& Rows,
                          size_t Index) const {
    Writer.AddWebsite(runId_, StoredWebsite(Rows, Index));
}

void TSearchRecorder::JobEnded(store::TProjectWriter& Writer, const RSearchJobState& Job) const {
    Writer.EndEngine(runId_, StoredEngineEnd(Job));
}

void TSearchRecorder::Finish(store::TProjectWriter& Writer) const {
    Writer.FinishSearchRun(runId_);
}

void FillRows(const store::RStoredSearchRun& Run, TSearchResultRows& Rows) {
    for (const store::RStoredWebsite& website : Run.Websites) {
        // A website result (ResultType 1) without the engine's check: the stored rows were
        // accepted once, and the host they keep is accepted again as it is.
        RSearchRecord hit;
        hit.Title = website.Title;
        hit.Url = website.Url;
        hit.CompanyName = website.CompanyName;
        hit.CompanyRemark = website.CompanyRemark;
        hit.SearchEngine = website.SearchEngine;
        hit.ResultType = 1;
        hit.SearchEngineCode = website.SearchEngineCode;
        hit.KeywordCode = website.KeywordCode;
        Rows.AddSearchRecord(hit);
    }
}

}  // namespace mercaro
