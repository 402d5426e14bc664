// Namespace-aware reading of SOAP messages on top of pugixml, which itself knows element
// names only as written. Elements are matched by namespace URI and local name, so any
// prefix a peer chooses reads the same.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace mercaro {

inline constexpr std::string_view kSoap12EnvelopeNamespace =
    "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kXmlSchemaInstanceNamespace =
    "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXmlSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

// The part of an element's or attribute's name after its prefix.
std::string_view LocalName(std::string_view QualifiedName);

// The namespace URI of an element: the declaration in scope for its prefix (or the default
// namespace). Empty for no namespace; nothing for a prefix that is not declared.
std::optional<std::string> ElementNamespace(const pugi::xml_node& Element);

bool IsElement(const pugi::xml_node& Node, std::string_view Namespace, std::string_view Local);

// The first child element with that namespace and local name, or an empty node.
pugi::xml_node ChildElement(const pugi::xml_node& Parent, std::string_view Namespace,
                            std::string_view Local);

// The first child element of any name, or an empty node.
pugi::xml_node FirstChildElement(const pugi::xml_node& Parent);

// True when the element carries xsi:nil="true" (or "1").
bool IsNil(const pugi::xml_node& Element);

// The element's character data (text and CDATA children joined); empty for a nil element.
std::string ElementText(const pugi::xml_node& Element);

// The whole document as UTF-8 with an XML declaration, without indentation.
std::string SaveXml(const pugi::xml_document& Document);

}  // namespace mercaro
