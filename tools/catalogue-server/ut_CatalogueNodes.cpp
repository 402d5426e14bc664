#include "tools/catalogue-server/ut_CatalogueNodes.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "catalogue/ut_AtomicFile.h"

namespace mercaro {

namespace {

using nlohmann::json;

// XML 1.0 cannot carry most control characters, not even escaped.
bool IsXmlText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    return true;
}

TCatalogueField ReadField(const json& value, const TCatalogueFieldDef& def, size_t node) {
    const auto fail = [&](const std::string& what) {
        return std::runtime_error("node " + std::to_string(node + 1) + ", field " +
                                  std::string(def.Name) + ": " + what);
    };
    TCatalogueField field;
    if (value.is_null()) {
        field.State = TCatalogueField::TState::Nil;
        return field;
    }
    field.State = TCatalogueField::TState::Value;
    if (def.Integer) {
        if (!value.is_number_integer()) {
            throw fail("not an integer");
        }
        const auto number = value.get<int64_t>();
        if (value.is_number_unsigned()
                ? value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                : (number < std::numeric_limits<int32_t>::min() ||
                   number > std::numeric_limits<int32_t>::max())) {
            throw fail("outside the 32-bit range");
        }
        field.Text = std::to_string(number);
        return field;
    }
    if (!value.is_string()) {
        throw fail("not a string");
    }
    field.Text = value.get<std::string>();
    if (!IsXmlText(field.Text)) {
        throw fail("holds control characters");
    }
    return field;
}

TCatalogueNode ReadNode(const json& entry, size_t index) {
    TCatalogueNode node;
    if (entry.is_null()) {
        node.Nil = true;
        return node;
    }
    if (!entry.is_object()) {
        throw std::runtime_error("node " + std::to_string(index + 1) + " is not an object");
    }
    for (const auto& [key, value] : entry.items()) {
        bool known = false;
        for (size_t f = 0; f < kCatalogueNodeFields.size(); ++f) {
            if (kCatalogueNodeFields[f].Name == key) {
                node.Fields[f] = ReadField(value, kCatalogueNodeFields[f], index);
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("node " + std::to_string(index + 1) + ": unknown field '" +
                                     key + "'");
        }
    }
    return node;
}

}  // namespace

std::vector<TCatalogueNode> ParseCatalogueNodes(std::string_view Json) {
    json document;
    try {
        document = json::parse(Json.begin(), Json.end());
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_array()) {
        throw std::runtime_error("the catalogue must be a JSON array of nodes");
    }
    std::vector<TCatalogueNode> nodes;
    nodes.reserve(document.size());
    for (const json& entry : document) {
        nodes.push_back(ReadNode(entry, nodes.size()));
    }
    return nodes;
}

std::vector<TCatalogueNode> LoadCatalogueNodes(const std::filesystem::path& JsonFile) {
    std::string error;
    const std::optional<std::string> text = ReadFileBytes(JsonFile, kMaxCatalogueFileBytes, &error);
    if (!text) {
        throw std::runtime_error(error);
    }
    try {
        return ParseCatalogueNodes(*text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("catalogue '" + JsonFile.string() + "': " + e.what());
    }
}

void AppendCatalogueNodes(pugi::xml_node Parent, const std::vector<TCatalogueNode>& Nodes) {
    for (const TCatalogueNode& node : Nodes) {
        pugi::xml_node item = Parent.append_child("Tree_SearchEngineModel");
        if (node.Nil) {
            item.append_attribute("xsi:nil").set_value("true");
            continue;
        }
        for (size_t f = 0; f < kCatalogueNodeFields.size(); ++f) {
            const TCatalogueField& field = node.Fields[f];
            if (field.State == TCatalogueField::TState::Absent) {
                continue;
            }
            pugi::xml_node element =
                item.append_child(std::string(kCatalogueNodeFields[f].Name).c_str());
            if (field.State == TCatalogueField::TState::Nil) {
                element.append_attribute("xsi:nil").set_value("true");
            } else {
                element.text().set(field.Text.c_str());
            }
        }
    }
}

}  // namespace mercaro
