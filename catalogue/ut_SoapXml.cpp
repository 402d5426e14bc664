#include "catalogue/ut_SoapXml.h"

#include <sstream>

namespace mercaro {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view Prefix(std::string_view QualifiedName) {
    const size_t colon = QualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : QualifiedName.substr(0, colon);
}

// The namespace bound to a prefix ("" for the default namespace) at an element.
std::optional<std::string> LookupNamespace(pugi::xml_node element, std::string_view prefix) {
    if (prefix == "xml")
        return std::string(kXmlNamespace);
    const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (pugi::xml_node node = element; node; node = node.parent()) {
        if (node.type() != pugi::node_element)
            continue;
        if (const pugi::xml_attribute declared = node.attribute(attribute.c_str()))
            return std::string(declared.value());
    }
    if (prefix.empty())
        return std::string();
    return std::nullopt;
}

}  // namespace

std::string_view LocalName(std::string_view QualifiedName) {
    const size_t colon = QualifiedName.find(':');
    return colon == std::string_view::npos ? QualifiedName : QualifiedName.substr(colon + 1);
}

std::optional<std::string> ElementNamespace(const pugi::xml_node& Element) {
    return LookupNamespace(Element, Prefix(Element.name()));
}

bool IsElement(const pugi::xml_node& Node, std::string_view Namespace, std::string_view Local) {
    if (Node.type() != pugi::node_element || LocalName(Node.name()) != Local)
        return false;
    const std::optional<std::string> uri = ElementNamespace(Node);
    return uri && *uri == Namespace;
}

pugi::xml_node ChildElement(const pugi::xml_node& Parent, std::string_view Namespace,
                            std::string_view Local) {
    for (pugi::xml_node child = Parent.first_child(); child; child = child.next_sibling()) {
        if (IsElement(child, Namespace, Local))
            return child;
    }
    return {};
}

pugi::xml_node FirstChildElement(const pugi::xml_node& Parent) {
    for (pugi::xml_node child = Parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            return child;
    }
    return {};
}

bool IsNil(const pugi::xml_node& Element) {
    for (const pugi::xml_attribute attribute : Element.attributes()) {
        const std::string_view name = attribute.name();
        if (LocalName(name) != "nil" || Prefix(name).empty())
            continue;
        const std::optional<std::string> uri = LookupNamespace(Element, Prefix(name));
        if (!uri || *uri != kXmlSchemaInstanceNamespace)
            continue;
        std::string_view value = attribute.value();
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                  value.front() == '\n' || value.front() == '\r'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' ||
                                  value.back() == '\n' || value.back() == '\r'))
            value.remove_suffix(1);
        return value == "true" || value == "1";
    }
    return false;
}

std::string ElementText(const pugi::xml_node& Element) {
    std::string text;
    if (IsNil(Element))
        return text;
    for (pugi::xml_node child = Element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return text;
}

std::string SaveXml(const pugi::xml_document& Document) {
    std::ostringstream out;
    Document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(out).str();
}

}  // namespace mercaro
