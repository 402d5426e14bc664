#include "catalogue/ut_CatalogueNode.h"

#include <algorithm>

#include "catalogue/ut_DataTable.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::u16string Cut(const std::u16string& text) {
    return CutToFieldSize(text, kCatalogueNodeTextSize);
}

std::u16string Decimal(int32_t value) {
    return Utf8ToText(std::to_string(value));
}

}  // namespace

std::vector<RCatalogueNode> CatalogueNodesFromModels(const ArrayOfTree_SearchEngineModel& Models) {
    std::vector<RCatalogueNode> nodes;
    nodes.reserve(Models.size());
    for (const std::unique_ptr<Tree_SearchEngineModel>& model : Models) {
        if (!model) {
            continue;
        }
        nodes.push_back({
            .CatalogCode = Cut(model->CatalogCode),
            .CatalogName = Cut(model->CatalogName),
            .CatalogNameE = Cut(model->CatalogNameE),
            .ParentCatalogCode = Cut(model->ParentCatalogCode),
            .NodeType = model->NodeType,
            .SearchEngineFile = Cut(model->SearchEngineFile),
            .SearchEngineCode = Cut(model->SearchEngineCode),
            .SortId = model->SortId,
            .VerNo = Cut(model->VerNo),
            .SearchEngineType = model->SearchEngineType,
        });
    }
    return nodes;
}

std::optional<std::u16string> CatalogueNodeText(const RCatalogueNode& Node,
                                                std::u16string_view FieldName) {
    struct TField {
        std::u16string_view Name;
        const std::u16string RCatalogueNode::*Text;
        int32_t RCatalogueNode::*Integer;
    };
    static constexpr TField kFields[] = {
        {u"CatalogCode", &RCatalogueNode::CatalogCode, nullptr},
        {u"CatalogName", &RCatalogueNode::CatalogName, nullptr},
        {u"CatalogNameE", &RCatalogueNode::CatalogNameE, nullptr},
        {u"ParentCatalogCode", &RCatalogueNode::ParentCatalogCode, nullptr},
        {u"NodeType", nullptr, &RCatalogueNode::NodeType},
        {u"SearchEngineFile", &RCatalogueNode::SearchEngineFile, nullptr},
        {u"SearchEngineCode", &RCatalogueNode::SearchEngineCode, nullptr},
        {u"SortId", nullptr, &RCatalogueNode::SortId},
        {u"VerNo", &RCatalogueNode::VerNo, nullptr},
        {u"SearchEngineType", nullptr, &RCatalogueNode::SearchEngineType},
    };
    for (const TField& field : kFields) {
        if (SameTextAscii(field.Name, FieldName)) {
            return field.Text != nullptr ? Node.*field.Text : Decimal(Node.*field.Integer);
        }
    }
    return std::nullopt;
}

const RCatalogueNode* FindCatalogueEngine(std::span<const RCatalogueNode> Nodes,
                                          std::u16string_view EngineCode) {
    if (EngineCode.empty()) {
        return nullptr;
    }
    const auto it = std::find_if(Nodes.begin(), Nodes.end(), [&](const RCatalogueNode& node) {
        return node.SearchEngineCode == EngineCode;
    });
    return it == Nodes.end() ? nullptr : &*it;
}

RSearchEngineInfo CatalogueEngineInfo(const RCatalogueNode& Node) {
    RSearchEngineInfo engine;
    engine.SearchEngineCode = Node.SearchEngineCode;
    engine.SearchEngineName = Node.CatalogName;
    engine.SearchEngineFileName = Node.SearchEngineFile;
    engine.SearchEngineFileVerNo = Node.VerNo;
    engine.LocalPlugin = Node.Local;
    return engine;
}

}  // namespace mercaro
