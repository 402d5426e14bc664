// Namespace-aware reading of SOAP messages on top of pugixml, which itself knows element
// names only as written. Elements are matched by namespace URI and local name, so any
// prefix a peer chooses reads the same.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mercaro {

inline constexpr std::string_view kSoap12EnvelopeNamespace =
    "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kXmlSchemaInstanceNamespace =
    "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// The part of an element's or attribute's name after its prefix.
std::string_view LocalName(std::string_view QualifiedName);

// The first child element of any name, or an empty node.
pugi::xml_node FirstChildElement(const pugi::xml_node& Parent);

// Every element's namespace and xsi:nil, resolved in one walk over a parsed document with a
// stack of the declarations in scope. Looking up a prefix by climbing the ancestors instead
// costs a scan of every declaration on the way, for every lookup: an answer that declares
// 128,000 namespaces turns that into minutes. The document must outlive this object and keep
// its shape; elements added later are in no namespace known here.
class TSoapNamespaces {
public:
    explicit TSoapNamespaces(const pugi::xml_document& Document);

    // The namespace URI of an element: the declaration in scope for its prefix (or the default
    // namespace). Empty for no namespace; nothing for a prefix that is not declared.
    [[nodiscard]] std::optional<std::string_view> ElementNamespace(
        const pugi::xml_node& Element) const;

    [[nodiscard]] bool IsElement(const pugi::xml_node& Node, std::string_view Namespace,
                                 std::string_view Local) const;

    // The first child element with that namespace and local name, or an empty node.
    [[nodiscard]] pugi::xml_node ChildElement(const pugi::xml_node& Parent,
                                              std::string_view Namespace,
                                              std::string_view Local) const;

    // True when the element carries xsi:nil="true" (or "1").
    [[nodiscard]] bool IsNil(const pugi::xml_node& Element) const;

    // The element's character data (text and CDATA children joined); empty for a nil element.
    [[nodiscard]] std::string ElementText(const pugi::xml_node& Element) const;

private:
    struct TResolved {
        const char* Namespace = nullptr;  // nullptr: the prefix is not declared
        bool Nil = false;
    };
    std::unordered_map<const pugi::xml_node_struct*, TResolved> elements_;
};

// The whole document as UTF-8 with an XML declaration, without indentation; a carriage return
// in a value goes out as "&#13;", so that it is read back as one. For documents of elements,
// texts and attributes (no comment, CDATA section or processing instruction).
std::string SaveXml(const pugi::xml_document& Document);

}  // namespace mercaro
