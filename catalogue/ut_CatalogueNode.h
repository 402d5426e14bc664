// The engine catalogue as the program uses it: one plain record per node, made once from the
// catalogue service's answer and handed as a vector to the engine tree, the website search
// screen and the command line. Nodes name their parent by code, so a catalogue from another
// source (the local file, ut_LocalCatalogue.h) is merged in by appending nodes; a node only
// records whether it is local. Plain data, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/TrawlixService.h"
#include "core/ut_DataType.h"

namespace mercaro {

// One catalogue node: a group (no SearchEngineCode) or an engine. The fields are the
// service's, letter for letter.
struct RCatalogueNode {
    std::u16string CatalogCode;        // the node's key
    std::u16string CatalogName;        // its name in Chinese: the tree's text
    std::u16string CatalogNameE;       // its name in English, empty when the source has none
    std::u16string ParentCatalogCode;  // empty at the top
    int32_t NodeType = 0;
    std::u16string SearchEngineFile;  // the plug-in's file name on the catalogue server
    std::u16string SearchEngineCode;  // empty for a group
    int32_t SortId = 0;
    std::u16string VerNo;  // the plug-in's version
    int32_t SearchEngineType = 0;
    // From the local catalogue file rather than the service: its plug-in is one the program
    // ships, not one the service hands out.
    bool Local = false;

    [[nodiscard]] bool IsEngine() const { return !SearchEngineCode.empty(); }
    bool operator==(const RCatalogueNode&) const = default;
};

// Longest text a node keeps, in UTF-16 code units, as the catalogue table always kept it.
inline constexpr int32_t kCatalogueNodeTextSize = 255;

// The service's models in answer order, null entries skipped, texts cut to
// kCatalogueNodeTextSize (never inside a surrogate pair).
std::vector<RCatalogueNode> CatalogueNodesFromModels(const ArrayOfTree_SearchEngineModel& Models);

// The field of that name (ASCII case ignored) as text, integers in decimal; nothing for a
// name that is not a field. What lets the engine tree be configured by field names.
std::optional<std::u16string> CatalogueNodeText(const RCatalogueNode& Node,
                                                std::u16string_view FieldName);

// The first node, in catalogue order, whose SearchEngineCode is EngineCode; null when none
// is (and always for an empty code, which would pick a group).
const RCatalogueNode* FindCatalogueEngine(std::span<const RCatalogueNode> Nodes,
                                          std::u16string_view EngineCode);

// The job's engine record of an engine node: code, name, plug-in file and version; the
// search settings stay 0 for the caller to fill.
RSearchEngineInfo CatalogueEngineInfo(const RCatalogueNode& Node);

}  // namespace mercaro
