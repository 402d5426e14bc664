// The Brave plug-in's exports: each forwards to the shared JSON-engine exports with this
// engine, which catch everything, so no exception reaches the host.
#include "mercaro/plugin_abi.h"
#include "plugins/json_engine/ut_EngineExports.h"
#include "plugins/sengine_brave/ut_BraveEngine.h"

namespace {

using namespace mercaro::json_engine;

const TEngine& Engine() {
    static const mercaro::brave::TBraveEngine engine;
    return engine;
}

}  // namespace

MRC_PLUGIN_EXPORT void GetSearchEngineName(MrcBStr* name) {
    ExportSearchEngineName(Engine(), name);
}

MRC_PLUGIN_EXPORT int32_t GetCheckHttp(void) {
    return 0;
}

MRC_PLUGIN_EXPORT void GetURLEncodeType(MrcBStr* encoding) {
    ExportUtf8(encoding);
}

MRC_PLUGIN_EXPORT void GetEncodeType(MrcBStr* encoding) {
    ExportUtf8(encoding);
}

MRC_PLUGIN_EXPORT int32_t GetMaxThreadCount(void) {
    return ExportMaxThreadCount(Engine());
}

MRC_PLUGIN_EXPORT int32_t GetSearchHttps(MrcStringList** list, int32_t iStartRecord,
                                         int32_t iEndRecord, MrcBStr keyword) {
    return ExportSearchHttps(Engine(), list, iStartRecord, iEndRecord, keyword);
}

MRC_PLUGIN_EXPORT MrcPointerList* DecodeSearchPage(MrcBStr page) {
    return ExportDecodeSearchPage(Engine(), page);
}

MRC_PLUGIN_EXPORT void GetEngineCode(MrcBStr* code) {
    ExportEngineCode(Engine(), code);
}

MRC_PLUGIN_EXPORT int32_t GetSettingInfo(int32_t index, MrcSettingInfo* info) {
    return ExportSettingInfo(Engine(), index, info);
}

MRC_PLUGIN_EXPORT void SetEngineSettings(int32_t count, const MrcBStr* names,
                                         const MrcBStr* values) {
    ExportSetEngineSettings(count, names, values);
}

MRC_PLUGIN_EXPORT void GetMissingSetting(MrcBStr* name) {
    ExportMissingSetting(Engine(), name);
}

MRC_PLUGIN_EXPORT void GetRequestHeaders(MrcStringList** list) {
    ExportRequestHeaders(Engine(), list);
}

MRC_PLUGIN_EXPORT int32_t ClassifySearchPage(MrcBStr page, int32_t httpStatus, MrcBStr* detail) {
    return ExportClassifySearchPage(Engine(), page, httpStatus, detail);
}
