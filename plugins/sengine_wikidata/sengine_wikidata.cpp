// The Wikidata plug-in: its engine for the exports every JSON-engine plug-in shares
// (plugins/json_engine/json_engine_exports.cpp).
#include "plugins/json_engine/ut_EngineExports.h"
#include "plugins/sengine_wikidata/ut_WikidataEngine.h"

const mercaro::json_engine::TEngine& mercaro::json_engine::PluginEngine() {
    static const mercaro::wikidata::TWikidataEngine engine;
    return engine;
}
