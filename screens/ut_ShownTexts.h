// The texts the search, the engine update and the e-mail grid send to the screens as they
// stand, which the screens show translated (shell/ut_ShownText.h), one table per kind.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/ut_ExportFormats.h"
#include "core/ut_Text.h"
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
// The texts of the verification's states and reasons (可送达, 全收邮箱).
extern const RShownTextTable kVerdictStateTexts;
extern const RShownTextTable kVerdictReasonTexts;
// A state or reason word as `mercaro verify` prints it ("deliverable", "catch-all") as the
// screens show it: its text of the tables above, translated; a word of no table as it stands.
QString ShownVerdictState(std::u16string_view Word);
QString ShownVerdictReason(std::u16string_view Word);
// The header captions of the screens' exports ("公司名称", "网址", "描述", "标题", and the
// directories' and the harvest's "电话", "传真", "地址").
extern const RShownTextTable kExportCaptionTexts;

// The captions and columns of an export as the desktop writes them: headers in the language
// of the windows, so that a file reads as the grid it came from. The command line keeps its
// own stable names (the columns' keys).
TStringList ShownExportCaptions(const TStringList& Captions);
std::vector<RExportColumn> ShownExportColumns(std::span<const RExportColumn> Columns);

}  // namespace mercaro
