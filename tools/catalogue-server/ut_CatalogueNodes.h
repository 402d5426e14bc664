// The catalogue the reference server serves, read from a JSON file: an array whose entries
// are null (sent as a nil Tree_SearchEngineModel) or objects with any of the ten fields
//   CatalogCode, CatalogName, CatalogNameE, ParentCatalogCode, SearchEngineFile,
//   SearchEngineCode, VerNo                        strings
//   NodeType, SortId, SearchEngineType             32-bit integers
// A field that is absent is not sent; a field that is null is sent as a nil element. Any
// other key, type or value is an error, so that a typo never goes out as an empty field.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

inline constexpr size_t kMaxCatalogueFileBytes = 16u << 20;

struct TCatalogueFieldDef {
    std::string_view Name;
    bool Integer;
};

// Wire order of Tree_SearchEngineModel.
inline constexpr std::array<TCatalogueFieldDef, 10> kCatalogueNodeFields = {{
    {"CatalogCode", false},
    {"CatalogName", false},
    {"CatalogNameE", false},
    {"ParentCatalogCode", false},
    {"NodeType", true},
    {"SearchEngineFile", false},
    {"SearchEngineCode", false},
    {"SortId", true},
    {"VerNo", false},
    {"SearchEngineType", true},
}};

struct TCatalogueField {
    enum class TState { Absent, Nil, Value };
    TState State = TState::Absent;
    std::string Text;  // the string, or the integer in decimal
};

struct TCatalogueNode {
    bool Nil = false;
    std::array<TCatalogueField, kCatalogueNodeFields.size()> Fields{};
};

// Throws std::runtime_error naming the file, the node and the field at fault.
std::vector<TCatalogueNode> LoadCatalogueNodes(const std::filesystem::path& JsonFile);
std::vector<TCatalogueNode> ParseCatalogueNodes(std::string_view Json);

// Appends one Tree_SearchEngineModel per node to Parent (in the parent's default namespace);
// the xsi prefix must be declared on an ancestor.
void AppendCatalogueNodes(pugi::xml_node Parent, const std::vector<TCatalogueNode>& Nodes);

}  // namespace mercaro
