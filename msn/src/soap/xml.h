// Namespace-aware lookups on pugixml trees: elements are matched by namespace URI and local
// name, whatever prefixes the document chose.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace MSN::xml {

inline constexpr const char* kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";

std::string_view localName(const pugi::xml_node& n);
// The namespace URI of the element's prefix (or of the default namespace), "" when undeclared.
std::string namespaceUri(const pugi::xml_node& n);
bool is(const pugi::xml_node& n, std::string_view ns, std::string_view local);

pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view local);
std::vector<pugi::xml_node> children(const pugi::xml_node& parent, std::string_view ns, std::string_view local);
// The first child element with that local name in any namespace (SOAP 1.1 fault parts are
// unqualified, but some servers qualify them).
pugi::xml_node childByLocalName(const pugi::xml_node& parent, std::string_view local);
// First element below `root` (depth first), or an empty node.
pugi::xml_node descendant(const pugi::xml_node& root, std::string_view ns, std::string_view local);
// Follows a path of local names in one namespace: path("a/b/c").
pugi::xml_node path(pugi::xml_node from, std::string_view ns, std::string_view slashPath);
// The element's text, "" for an empty node.
std::string text(const pugi::xml_node& n);

// Parses a whole document; false when it is not well-formed XML.
bool parse(pugi::xml_document& doc, const std::string& bytes);

}  // namespace MSN::xml
