// The engine catalogue a user has without a catalogue service: a JSON file of nodes with the
// service's fields ("Catalogue.json"), looked for like "Trawlix.ini" (the user's config
// folder, then beside the program) and else taken from the copy the program ships (installed
// under share/mercaro, or beside the program in a build tree). With a service configured as
// well, both catalogues show together; a node whose code both have is the service's.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_CatalogueNode.h"
#include "core/ut_AppPaths.h"
#include "core/ut_DataType.h"

namespace mercaro {

inline constexpr char kLocalCatalogueFileName[] = "Catalogue.json";

// A catalogue file that cannot be read or does not hold a catalogue; what() names the file
// and the first fault.
class ELocalCatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The nodes of a catalogue text: a JSON array of objects with the fields of RCatalogueNode
// ("CatalogCode" and "CatalogName" required, the others optional; unknown members are
// ignored). Texts are cut like the service's. Every node is marked local. Throws
// ELocalCatalogueError for a text that is no such array, a field of the wrong type, a
// missing code or name, or a code given twice.
std::vector<RCatalogueNode> ParseLocalCatalogue(std::string_view Json);

// ParseLocalCatalogue of the file; the error names the file.
std::vector<RCatalogueNode> ReadLocalCatalogue(const std::filesystem::path& File);

// Where the program's shipped files are: share/mercaro beside an installed program's bin
// folder, else the program's own folder (a build tree or a portable copy).
std::filesystem::path ShippedDataFolder(const std::filesystem::path& ProgramFolder);

// The catalogue file in use: the first of the ini folders that holds one, else the shipped
// copy; nothing when neither exists.
std::optional<std::filesystem::path> FindLocalCatalogue(const RAppPaths& Paths);

// The service's nodes in their order, then the local nodes the service does not have: a
// local node is left out when the service has its CatalogCode, or, for an engine, its
// SearchEngineCode (so that one engine code names one engine).
std::vector<RCatalogueNode> MergeCatalogues(std::vector<RCatalogueNode> Service,
                                            std::span<const RCatalogueNode> Local);

// The catalogue the program shows, and what kept a part of it away.
struct REngineCatalogue {
    std::vector<RCatalogueNode> Nodes;
    std::optional<std::filesystem::path> LocalFile;  // the local catalogue read, if any
    std::string LocalFailure;    // the local file could not be used: its nodes are left out
    std::string ServiceFailure;  // the service was configured but its catalogue did not come
    bool ServiceAsked = false;   // a service is configured and an account was given
};

// The local catalogue merged with the service's: the service is asked when IniFile names
// one and Account is given (not when it has no "Service"); a failure of either side leaves
// that side out and says why, so that one broken source never hides the other. Both the
// website screen and `mercaro engines` read the catalogue through this.
REngineCatalogue LoadEngineCatalogue(const RAppPaths& Paths, const std::filesystem::path& IniFile,
                                     const RUserInfo* Account, std::u16string_view VerNo);

}  // namespace mercaro
