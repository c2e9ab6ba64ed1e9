/*
 * Implements the lookups on pugixml trees. Namespace matching resolves a prefix by walking up to
 * the nearest xmlns declaration, while the local-name helpers ignore prefixes entirely; both kinds
 * match elements only. parse turns bytes into a tree and refuses any document that has a type
 * declaration.
 */
#include "soap/xml.h"

namespace MSN::xml {

std::string_view localName(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    // The prefix is everything before the first colon; an unprefixed name is returned whole.
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string namespaceUri(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    std::size_t colon = name.find(':');
    // An unprefixed element takes the default namespace from xmlns, and a prefixed one looks for
    // xmlns:prefix.
    std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    // The nearest element that declares the attribute wins, so inner redeclarations override outer
    // ones; the walk stops at the document node.
    for (pugi::xml_node p = n; p; p = p.parent()) {
        if (p.type() != pugi::node_element) break;
        pugi::xml_attribute a = p.attribute(attr.c_str());
        if (a) return a.value();
    }
    return {};
}

bool is(const pugi::xml_node& n, std::string_view ns, std::string_view local)
{
    return n.type() == pugi::node_element && localName(n) == local && namespaceUri(n) == ns;
}

pugi::xml_node child(const pugi::xml_node& parent, std::string_view ns, std::string_view local)
{
    for (pugi::xml_node c : parent.children())
        if (is(c, ns, local)) return c;
    return {};
}

pugi::xml_node descendant(const pugi::xml_node& root, std::string_view ns, std::string_view local)
{
    // find_node walks the tree without recursion, so deep documents cannot exhaust the stack.
    return root.find_node([&](const pugi::xml_node& n) { return is(n, ns, local); });
}

namespace {

bool named(const pugi::xml_node& n, std::string_view local)
{
    return n.type() == pugi::node_element && localName(n) == local;
}

}  // namespace

pugi::xml_node childByLocalName(const pugi::xml_node& parent, std::string_view local)
{
    for (pugi::xml_node c : parent.children())
        if (named(c, local)) return c;
    return {};
}

std::vector<pugi::xml_node> childrenByLocalName(const pugi::xml_node& parent, std::string_view local)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c : parent.children())
        if (named(c, local)) out.push_back(c);
    return out;
}

pugi::xml_node descendantByLocalName(const pugi::xml_node& root, std::string_view local)
{
    return root.find_node([&](const pugi::xml_node& n) { return named(n, local); });
}

pugi::xml_node pathByLocalNames(pugi::xml_node from, std::string_view slashPath)
{
    // Each segment picks the first matching child, and once a step finds none, the empty node is
    // returned. Example: a/b first takes child a with b left, then child b with nothing left.
    while (from && !slashPath.empty()) {
        std::size_t slash = slashPath.find('/');
        from = childByLocalName(from, slashPath.substr(0, slash));
        slashPath = slash == std::string_view::npos ? std::string_view() : slashPath.substr(slash + 1);
    }
    return from;
}

// For an element this is its first text or CDATA child, so text interrupted by child elements is
// not joined.
std::string text(const pugi::xml_node& n) { return n ? n.text().get() : ""; }

bool parse(pugi::xml_document& doc, const std::string& bytes)
{
    // pugixml expands no entities of its own and loads no external DTD; a document type
    // declaration is kept in the tree only so that it can be refused here.
    pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype,
                                               pugi::encoding_utf8);
    if (!r) return false;
    // A document type declaration can only stand at the top level, so only the document's children
    // are checked.
    for (pugi::xml_node n : doc.children())
        if (n.type() == pugi::node_doctype) return false;
    return true;
}

}  // namespace MSN::xml
