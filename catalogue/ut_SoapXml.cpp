#include "catalogue/ut_SoapXml.h"

#include <sstream>
#include <vector>

namespace mercaro {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view Prefix(std::string_view QualifiedName) {
    const size_t colon = QualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : QualifiedName.substr(0, colon);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsTrue(std::string_view value) {
    while (!value.empty() && IsBlank(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && IsBlank(value.back())) {
        value.remove_suffix(1);
    }
    return value == "true" || value == "1";
}

// The namespace declarations in scope during a walk: per prefix ("" for the default namespace)
// a stack of URIs, and per open element the prefixes it declared.
class TScopeStack {
public:
    void Enter(const pugi::xml_node& element) {
        marks_.push_back(declared_.size());
        // Backwards, so that of two declarations of one prefix on one element the first is on
        // top, as an attribute lookup by name would find it.
        for (pugi::xml_attribute attribute = element.last_attribute(); attribute;
             attribute = attribute.previous_attribute()) {
            const std::string_view name = attribute.name();
            std::string_view prefix;
            if (name.starts_with("xmlns:")) {
                prefix = name.substr(6);
            } else if (name != "xmlns") {
                continue;
            }
            bindings_[prefix].push_back(attribute.value());
            declared_.push_back(prefix);
        }
    }

    void Leave() {
        const size_t mark = marks_.back();
        marks_.pop_back();
        for (; declared_.size() > mark; declared_.pop_back()) {
            bindings_[declared_.back()].pop_back();
        }
    }

    [[nodiscard]] const char* Lookup(std::string_view prefix) const {
        if (prefix == "xml") {
            return kXmlNamespace.data();
        }
        const auto found = bindings_.find(prefix);
        if (found != bindings_.end() && !found->second.empty()) {
            return found->second.back();
        }
        return prefix.empty() ? "" : nullptr;
    }

private:
    std::unordered_map<std::string_view, std::vector<const char*>> bindings_;
    std::vector<std::string_view> declared_;
    std::vector<size_t> marks_;
};

}  // namespace

std::string_view LocalName(std::string_view QualifiedName) {
    const size_t colon = QualifiedName.find(':');
    return colon == std::string_view::npos ? QualifiedName : QualifiedName.substr(colon + 1);
}

pugi::xml_node FirstChildElement(const pugi::xml_node& Parent) {
    for (pugi::xml_node child = Parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            return child;
        }
    }
    return {};
}

TSoapNamespaces::TSoapNamespaces(const pugi::xml_document& Document) {
    TScopeStack scopes;
    auto enter = [&](const pugi::xml_node& element) {
        scopes.Enter(element);
        TResolved resolved{scopes.Lookup(Prefix(element.name()))};
        for (const pugi::xml_attribute attribute : element.attributes()) {
            const std::string_view name = attribute.name();
            if (LocalName(name) != "nil" || Prefix(name).empty()) {
                continue;
            }
            const char* uri = scopes.Lookup(Prefix(name));
            if (uri == nullptr || std::string_view(uri) != kXmlSchemaInstanceNamespace) {
                continue;
            }
            resolved.Nil = IsTrue(attribute.value());
            break;
        }
        elements_.emplace(element.internal_object(), resolved);
    };
    // Iterative, so that a deeply nested document cannot exhaust the stack.
    pugi::xml_node node = Document.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            enter(node);
            if (const pugi::xml_node child = node.first_child()) {
                node = child;
                continue;
            }
            scopes.Leave();
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node.type() != pugi::node_element) {
                return;
            }
            scopes.Leave();
        }
        node = node.next_sibling();
    }
}

std::optional<std::string_view> TSoapNamespaces::ElementNamespace(
    const pugi::xml_node& Element) const {
    const auto found = elements_.find(Element.internal_object());
    if (found == elements_.end() || found->second.Namespace == nullptr) {
        return std::nullopt;
    }
    return found->second.Namespace;
}

bool TSoapNamespaces::IsElement(const pugi::xml_node& Node, std::string_view Namespace,
                                std::string_view Local) const {
    if (Node.type() != pugi::node_element || LocalName(Node.name()) != Local) {
        return false;
    }
    const std::optional<std::string_view> uri = ElementNamespace(Node);
    return uri && *uri == Namespace;
}

pugi::xml_node TSoapNamespaces::ChildElement(const pugi::xml_node& Parent,
                                             std::string_view Namespace,
                                             std::string_view Local) const {
    for (pugi::xml_node child = Parent.first_child(); child; child = child.next_sibling()) {
        if (IsElement(child, Namespace, Local)) {
            return child;
        }
    }
    return {};
}

bool TSoapNamespaces::IsNil(const pugi::xml_node& Element) const {
    const auto found = elements_.find(Element.internal_object());
    return found != elements_.end() && found->second.Nil;
}

std::string TSoapNamespaces::ElementText(const pugi::xml_node& Element) const {
    std::string text;
    if (IsNil(Element)) {
        return text;
    }
    for (pugi::xml_node child = Element.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return text;
}

std::string SaveXml(const pugi::xml_document& Document) {
    std::ostringstream out;
    Document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string raw = std::move(out).str();
    // pugixml writes a carriage return in a text or an attribute value as it stands, and the
    // reader's end-of-line handling turns that into a line feed; a character reference
    // arrives as sent. Without indentation a raw one can only come from a value.
    std::string xml;
    xml.reserve(raw.size());
    for (const char c : raw) {
        if (c == '\r') {
            xml += "&#13;";
        } else {
            xml += c;
        }
    }
    return xml;
}

}  // namespace mercaro
