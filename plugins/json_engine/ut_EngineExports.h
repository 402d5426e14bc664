// The exports of a JSON-service plug-in, written once: each plug-in's export file forwards
// to these with its engine. Each one catches everything and answers with its empty result,
// because no exception may cross into the host.
#pragma once

#include <cstdint>

#include "mercaro/plugin_abi.h"
#include "plugins/json_engine/ut_JsonEngine.h"

namespace mercaro::json_engine {

// The settings the host handed to this plug-in (one store per loaded library).
THostSettings& HostSettings();

// The plug-in's engine: defined by each plug-in, used by the shared exports.
const TEngine& PluginEngine();

void ExportSearchEngineName(const TEngine& Engine, MrcBStr* Name);
void ExportUtf8(MrcBStr* Encoding);
int32_t ExportMaxThreadCount(const TEngine& Engine);
int32_t ExportSearchHttps(const TEngine& Engine, MrcStringList** List, int32_t Start, int32_t End,
                          MrcBStr Keyword);
MrcPointerList* ExportDecodeSearchPage(const TEngine& Engine, MrcBStr Page);
void ExportEngineCode(const TEngine& Engine, MrcBStr* Code);
int32_t ExportSettingInfo(const TEngine& Engine, int32_t Index, MrcSettingInfo* Info);
void ExportSetEngineSettings(int32_t Count, const MrcBStr* Names, const MrcBStr* Values);
void ExportMissingSetting(const TEngine& Engine, MrcBStr* Name);
void ExportRequestHeaders(const TEngine& Engine, MrcStringList** List);
int32_t ExportClassifySearchPage(const TEngine& Engine, MrcBStr Page, int32_t HttpStatus,
                                 MrcBStr* Detail);
int32_t ExportRetryDelay(const TEngine& Engine, int32_t HttpStatus, MrcBStr Headers,
                         MrcBStr StatusPage, MrcBStr* StatusUrl);

}  // namespace mercaro::json_engine
