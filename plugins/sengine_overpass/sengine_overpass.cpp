// The OpenStreetMap plug-in: its engine for the exports every JSON-engine plug-in shares
// (plugins/json_engine/json_engine_exports.cpp).
#include "plugins/json_engine/ut_EngineExports.h"
#include "plugins/sengine_overpass/ut_OverpassEngine.h"

const mercaro::json_engine::TEngine& mercaro::json_engine::PluginEngine() {
    static const mercaro::overpass::TOverpassEngine engine;
    return engine;
}
