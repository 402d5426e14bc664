#include "catalogue/ut_LocalCatalogue.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "catalogue/ut_DataTable.h"
#include "catalogue/ut_TrawlixFac.h"
#include "core/ut_DataType.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

using nlohmann::json;

std::u16string TextField(const json& Object, const char* Name, size_t Index, bool Required) {
    const auto member = Object.find(Name);
    if (member == Object.end() || member->is_null()) {
        if (Required) {
            throw ELocalCatalogueError("node " + std::to_string(Index + 1) + " has no \"" + Name +
                                       "\"");
        }
        return {};
    }
    if (!member->is_string()) {
        throw ELocalCatalogueError("\"" + std::string(Name) + "\" of node " +
                                   std::to_string(Index + 1) + " is not a text");
    }
    std::u16string text =
        CutToFieldSize(Utf8ToText(member->get<std::string>()), kCatalogueNodeTextSize);
    if (Required && text.empty()) {
        throw ELocalCatalogueError("\"" + std::string(Name) + "\" of node " +
                                   std::to_string(Index + 1) + " is empty");
    }
    return text;
}

int32_t IntegerField(const json& Object, const char* Name, size_t Index) {
    const auto member = Object.find(Name);
    if (member == Object.end() || member->is_null()) {
        return 0;
    }
    if (!member->is_number_integer() || *member < INT32_MIN || *member > INT32_MAX) {
        throw ELocalCatalogueError("\"" + std::string(Name) + "\" of node " +
                                   std::to_string(Index + 1) + " is not a whole number");
    }
    return member->get<int32_t>();
}

}  // namespace

std::vector<RCatalogueNode> ParseLocalCatalogue(std::string_view Json) {
    json document;
    try {
        document = json::parse(Json);
    } catch (const json::exception& e) {
        // Besides syntax errors, numbers beyond a double (out_of_range.406).
        throw ELocalCatalogueError(std::string("not JSON: ") + e.what());
    }
    if (!document.is_array()) {
        throw ELocalCatalogueError("not a list of catalogue nodes (a JSON array)");
    }
    std::vector<RCatalogueNode> nodes;
    std::unordered_set<std::u16string> codes;
    for (size_t i = 0; i < document.size(); ++i) {
        const json& object = document[i];
        if (!object.is_object()) {
            throw ELocalCatalogueError("node " + std::to_string(i + 1) + " is not an object");
        }
        RCatalogueNode node{
            .CatalogCode = TextField(object, "CatalogCode", i, true),
            .CatalogName = TextField(object, "CatalogName", i, true),
            .CatalogNameE = TextField(object, "CatalogNameE", i, false),
            .ParentCatalogCode = TextField(object, "ParentCatalogCode", i, false),
            .NodeType = IntegerField(object, "NodeType", i),
            .SearchEngineFile = TextField(object, "SearchEngineFile", i, false),
            .SearchEngineCode = TextField(object, "SearchEngineCode", i, false),
            .SortId = IntegerField(object, "SortId", i),
            .VerNo = TextField(object, "VerNo", i, false),
            .SearchEngineType = IntegerField(object, "SearchEngineType", i),
            .Local = true,
        };
        if (!codes.insert(node.CatalogCode).second) {
            throw ELocalCatalogueError("the code \"" + TextToUtf8(node.CatalogCode) +
                                       "\" is given twice");
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<RCatalogueNode> ReadLocalCatalogue(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        throw ELocalCatalogueError("cannot read the engine catalogue '" + File.string() + "'");
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        return ParseLocalCatalogue(text);
    } catch (const ELocalCatalogueError& e) {
        throw ELocalCatalogueError("the engine catalogue '" + File.string() + "': " + e.what());
    }
}

std::filesystem::path ShippedDataFolder(const std::filesystem::path& ProgramFolder) {
    std::filesystem::path installed = ProgramFolder.parent_path() / "share" / kAppFolderName;
    std::error_code error;
    if (ProgramFolder.filename() == "bin" && std::filesystem::is_directory(installed, error)) {
        return installed;
    }
    return ProgramFolder;
}

std::optional<std::filesystem::path> FindLocalCatalogue(const RAppPaths& Paths) {
    std::error_code error;
    for (const std::filesystem::path& folder : Paths.IniFolders) {
        std::filesystem::path file = folder / kLocalCatalogueFileName;
        if (std::filesystem::is_regular_file(file, error)) {
            return file;
        }
    }
    std::filesystem::path shipped =
        ShippedDataFolder(Paths.ProgramFolder) / kLocalCatalogueFileName;
    if (std::filesystem::is_regular_file(shipped, error)) {
        return shipped;
    }
    return std::nullopt;
}

std::vector<RCatalogueNode> MergeCatalogues(std::vector<RCatalogueNode> Service,
                                            std::span<const RCatalogueNode> Local) {
    std::unordered_set<std::u16string> codes;
    std::unordered_set<std::u16string> engines;
    for (const RCatalogueNode& node : Service) {
        codes.insert(node.CatalogCode);
        if (node.IsEngine()) {
            engines.insert(node.SearchEngineCode);
        }
    }
    for (const RCatalogueNode& node : Local) {
        if (codes.contains(node.CatalogCode) ||
            (node.IsEngine() && engines.contains(node.SearchEngineCode))) {
            continue;
        }
        Service.push_back(node);
    }
    return Service;
}

REngineCatalogue LoadEngineCatalogue(const RAppPaths& Paths, const std::filesystem::path& IniFile,
                                     const RUserInfo* Account, std::u16string_view VerNo) {
    REngineCatalogue catalogue;
    std::vector<RCatalogueNode> local;
    catalogue.LocalFile = FindLocalCatalogue(Paths);
    if (catalogue.LocalFile) {
        try {
            local = ReadLocalCatalogue(*catalogue.LocalFile);
        } catch (const ELocalCatalogueError& e) {
            catalogue.LocalFailure = e.what();
        }
    }
    std::vector<RCatalogueNode> service;
    if (Account != nullptr) {
        try {
            TTrawlixFac fac(IniFile);
            catalogue.ServiceAsked = true;
            service = CatalogueNodesFromModels(fac.GetTreeSearchEngineAllToList(
                Account->LoginAccount, Account->LoginPassword, VerNo));
        } catch (const ETrawlixServiceError& e) {
            if (e.Kind() == ETrawlixServiceError::TKind::NoService) {
                catalogue.ServiceAsked = false;
            } else {
                // Half a service catalogue would offer engines that are not all there.
                service.clear();
                catalogue.ServiceFailure = e.what();
            }
        } catch (const std::exception& e) {
            service.clear();
            catalogue.ServiceFailure = e.what();
        }
    }
    catalogue.Nodes = MergeCatalogues(std::move(service), local);
    return catalogue;
}

}  // namespace mercaro
