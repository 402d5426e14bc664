// The exports of every JSON-engine plug-in, written once: each forwards to the shared
// JSON-engine exports with the plug-in's engine (PluginEngine, which each plug-in defines),
// and those catch everything, so no exception reaches the host. Compiled into each plug-in
// library, not into the static library, so that the linker keeps every export.
#include "mercaro/plugin_abi.h"
#include "plugins/json_engine/ut_EngineExports.h"

using namespace mercaro::json_engine;

MRC_PLUGIN_EXPORT void GetSearchEngineName(MrcBStr* name) {
    ExportSearchEngineName(PluginEngine(), name);
}

MRC_PLUGIN_EXPORT int32_t GetCheckHttp(void) {
    return 0;
}

MRC_PLUGIN_EXPORT void GetURLEncodeType(MrcBStr* encoding) {
    ExportUtf8(encoding);
}

// The keyword goes into the addresses as an encoded query value (QueryValue).
MRC_PLUGIN_EXPORT int32_t GetUrlsEncoded(void) {
    return 1;
}

MRC_PLUGIN_EXPORT void GetEncodeType(MrcBStr* encoding) {
    ExportUtf8(encoding);
}

MRC_PLUGIN_EXPORT int32_t GetMaxThreadCount(void) {
    return ExportMaxThreadCount(PluginEngine());
}

MRC_PLUGIN_EXPORT int32_t GetSearchHttps(MrcStringList** list, int32_t iStartRecord,
                                         int32_t iEndRecord, MrcBStr keyword) {
    return ExportSearchHttps(PluginEngine(), list, iStartRecord, iEndRecord, keyword);
}

MRC_PLUGIN_EXPORT MrcPointerList* DecodeSearchPage(MrcBStr page) {
    return ExportDecodeSearchPage(PluginEngine(), page);
}

MRC_PLUGIN_EXPORT void GetEngineCode(MrcBStr* code) {
    ExportEngineCode(PluginEngine(), code);
}

MRC_PLUGIN_EXPORT int32_t GetSettingInfo(int32_t index, MrcSettingInfo* info) {
    return ExportSettingInfo(PluginEngine(), index, info);
}

MRC_PLUGIN_EXPORT void SetEngineSettings(int32_t count, const MrcBStr* names,
                                         const MrcBStr* values) {
    ExportSetEngineSettings(count, names, values);
}

MRC_PLUGIN_EXPORT void GetMissingSetting(MrcBStr* name) {
    ExportMissingSetting(PluginEngine(), name);
}

MRC_PLUGIN_EXPORT void GetRequestHeaders(MrcStringList** list) {
    ExportRequestHeaders(PluginEngine(), list);
}

MRC_PLUGIN_EXPORT int32_t ClassifySearchPage(MrcBStr page, int32_t httpStatus, MrcBStr* detail) {
    return ExportClassifySearchPage(PluginEngine(), page, httpStatus, detail);
}

// Exported only by the plug-ins whose link map names them (the open-data services).
MRC_PLUGIN_EXPORT int32_t GetSearchEngineType(void) {
    return PluginEngine().EngineType();
}

MRC_PLUGIN_EXPORT int32_t GetRetryDelay(int32_t httpStatus, MrcBStr headers, MrcBStr statusPage,
                                        MrcBStr* statusUrl) {
    return ExportRetryDelay(PluginEngine(), httpStatus, headers, statusPage, statusUrl);
}
