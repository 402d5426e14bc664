// "Catalogue.json", the engine catalogue a user may edit: it is either refused with
// ELocalCatalogueError or read into nodes that have a code and a name, each code once, every
// node local, texts within the node's size; and the nodes written back as a catalogue read
// as the same nodes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "catalogue/ut_LocalCatalogue.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string CatalogueText(const std::vector<mercaro::RCatalogueNode>& Nodes) {
    using mercaro::TextToUtf8;
    nlohmann::json array = nlohmann::json::array();
    for (const mercaro::RCatalogueNode& node : Nodes) {
        array.push_back({{"CatalogCode", TextToUtf8(node.CatalogCode)},
                         {"CatalogName", TextToUtf8(node.CatalogName)},
                         {"CatalogNameE", TextToUtf8(node.CatalogNameE)},
                         {"ParentCatalogCode", TextToUtf8(node.ParentCatalogCode)},
                         {"NodeType", node.NodeType},
                         {"SearchEngineFile", TextToUtf8(node.SearchEngineFile)},
                         {"SearchEngineCode", TextToUtf8(node.SearchEngineCode)},
                         {"SortId", node.SortId},
                         {"VerNo", TextToUtf8(node.VerNo)},
                         {"SearchEngineType", node.SearchEngineType}});
    }
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::vector<RCatalogueNode> nodes;
    try {
        nodes = ParseLocalCatalogue(fuzz::Bytes(Data, Size));
    } catch (const ELocalCatalogueError&) {
        return 0;
    }
    std::set<std::u16string> codes;
    for (const RCatalogueNode& node : nodes) {
        fuzz::Require(!node.CatalogCode.empty() && !node.CatalogName.empty(),
                      "a node has a code and a name");
        fuzz::Require(codes.insert(node.CatalogCode).second, "each code once");
        fuzz::Require(node.Local, "every node is local");
        for (const std::u16string* text :
             {&node.CatalogCode, &node.CatalogName, &node.CatalogNameE, &node.ParentCatalogCode,
              &node.SearchEngineFile, &node.SearchEngineCode, &node.VerNo}) {
            fuzz::Require(text->size() <= kCatalogueNodeTextSize, "a text fits the node");
        }
    }
    try {
        fuzz::Require(ParseLocalCatalogue(CatalogueText(nodes)) == nodes,
                      "the nodes written back read the same");
    } catch (const ELocalCatalogueError&) {
        fuzz::Require(false, "the nodes written back are a catalogue");
    }
    return 0;
}
