// The texts the search, the engine update and the e-mail grid send to the screens as they
// stand, which the screens show translated (shell/ut_ShownText.h), one table per kind.
#pragma once

#include <QString>

#include <string_view>

#include "search/ut_SearchRun.h"
#include "shell/ut_ShownText.h"

namespace mercaro {

// The words of a job's start and search, beside the engine update's
// (catalogue/ut_SearchEngineUpdate.h).
inline constexpr char16_t kStatusStartingSearch[] = u"开始搜索数据";
inline constexpr char16_t kStatusSearching[] = u"搜索数据";

// The search run's and the engine update's status texts (kStatusStartingSearch,
// kStatusSearching, kStatusUpdatingSearchEngine, kStatusUpdateSearchEngineFailed); an
// engine's own status is data.
extern const RShownTextTable kSearchRunStatusTexts;
// The text of kSearchRunStatusTexts a status of the search run shows as.
std::u16string_view SearchRunStatusText(TSearchRunStatus Status);
// How an engine's search went, translated: its node's tip in the tree, the run's summary and
// the engine settings' test say it alike.
QString JobEndCaption(const RSearchJobState& Job);
// The e-mail grid's state texts (kShowText...).
extern const RShownTextTable kEmailGridStateTexts;
// The kinds of the e-mail grid's failures ("连接被拒绝").
extern const RShownTextTable kEmailGridFailureTexts;

}  // namespace mercaro
