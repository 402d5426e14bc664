// The texts the search, the engine update and the e-mail grid send to the screens as they
// stand, which the screens show translated (shell/ut_ShownText.h), one table per kind.
#pragma once

#include "shell/ut_ShownText.h"

namespace mercaro {

// The search run's and the engine update's status texts (kStatusStartingSearch,
// kStatusSearching, kStatusUpdatingSearchEngine, kStatusUpdateSearchEngineFailed); an
// engine's own status is data.
extern const RShownTextTable kSearchRunStatusTexts;
// The e-mail grid's state texts (kShowText...).
extern const RShownTextTable kEmailGridStateTexts;
// The kinds of the e-mail grid's failures ("连接被拒绝").
extern const RShownTextTable kEmailGridFailureTexts;

}  // namespace mercaro
