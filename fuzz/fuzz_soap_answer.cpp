// The catalogue client's reading of a service answer. Whatever the server sends, the parser
// gives models or its own error, never anything else. And the reading agrees with the
// reference server's writing: the models read from any answer, sent back by the server
// (CatalogueAnswer, its own prefixes and layout), read as the same models, every text, number
// and nil node, in the same order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/TrawlixService.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "tools/catalogue-server/ut_CatalogueServer.h"

namespace {

using namespace mercaro;

// A model as the server's catalogue holds it: every field sent, in wire order.
TCatalogueNode Node(const Tree_SearchEngineModel* Model) {
    TCatalogueNode node;
    if (Model == nullptr) {
        node.Nil = true;
        return node;
    }
    const std::array<std::string, kCatalogueNodeFields.size()> values = {
        TextToUtf8(Model->CatalogCode),
        TextToUtf8(Model->CatalogName),
        TextToUtf8(Model->CatalogNameE),
        TextToUtf8(Model->ParentCatalogCode),
        std::to_string(Model->NodeType),
        TextToUtf8(Model->SearchEngineFile),
        TextToUtf8(Model->SearchEngineCode),
        std::to_string(Model->SortId),
        TextToUtf8(Model->VerNo),
        std::to_string(Model->SearchEngineType)};
    for (size_t f = 0; f < values.size(); ++f) {
        node.Fields[f] = {TCatalogueField::TState::Value, values[f]};
    }
    return node;
}

bool SameModels(const ArrayOfTree_SearchEngineModel& A, const ArrayOfTree_SearchEngineModel& B) {
    if (A.size() != B.size()) {
        return false;
    }
    for (size_t i = 0; i < A.size(); ++i) {
        if ((A[i] == nullptr) != (B[i] == nullptr) || (A[i] != nullptr && !(*A[i] == *B[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    ArrayOfTree_SearchEngineModel models;
    try {
        models = ParseGetTreeSearchEngineAllToListResponse(fuzz::Bytes(Data, Size),
                                                           kDefaultServiceNamespace);
    } catch (const ETrawlixServiceError&) {
        return 0;
    }
    std::vector<TCatalogueNode> nodes;
    nodes.reserve(models.size());
    for (const auto& model : models) {
        nodes.push_back(Node(model.get()));
    }
    ArrayOfTree_SearchEngineModel again;
    try {
        again = ParseGetTreeSearchEngineAllToListResponse(
            CatalogueAnswer(kDefaultServiceNamespace, nodes), kDefaultServiceNamespace);
    } catch (const ETrawlixServiceError&) {
        fuzz::Require(false, "the server's answer of the models read is read");
    }
    fuzz::Require(SameModels(models, again), "the server's answer reads as the models it sends");
    return 0;
}
