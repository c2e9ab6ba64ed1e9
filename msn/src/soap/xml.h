// Lookups on pugixml trees. The SOAP envelope's own elements (Envelope, Header, Body, Fault) are
// matched by namespace URI and local name, whatever prefixes the document chose. The services'
// elements are matched by local name alone: servers put them in different namespaces (the
// revival server's offline-message fault uses the 2006/09 live.com namespace where the 2008
// service used the 2004/09 msn.com one), and the paths from the envelope say where they are.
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

// By namespace and local name: the first child element, or the first element below `root`
// (depth first); an empty node when there is none.
pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view local);
pugi::xml_node descendant(const pugi::xml_node& root, std::string_view ns, std::string_view local);

// By local name in any namespace.
pugi::xml_node childByLocalName(const pugi::xml_node& parent, std::string_view local);
std::vector<pugi::xml_node> childrenByLocalName(const pugi::xml_node& parent, std::string_view local);
pugi::xml_node descendantByLocalName(const pugi::xml_node& root, std::string_view local);
// Follows a path of local names: pathByLocalNames(from, "a/b/c").
pugi::xml_node pathByLocalNames(pugi::xml_node from, std::string_view slashPath);

// The element's text, "" for an empty node.
std::string text(const pugi::xml_node& n);

// Parses a whole document; false when it is not well-formed XML or has a document type
// declaration (SOAP messages carry none, and none is ever processed).
bool parse(pugi::xml_document& doc, const std::string& bytes);

}  // namespace MSN::xml
