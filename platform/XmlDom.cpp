/*
 * Turns an XML document into an XmlElement tree through libxml2, and writes a tree back out as
 * indented text. ParseXml builds a libxml2 document, Convert copies it recursively into the tree,
 * and the libxml2 document is then freed, so the tree owns plain strings only. Write does the
 * reverse through Escape, with two spaces of indentation per level. Attribute and Child search
 * linearly and return the first match.
 */
#include "platform/XmlDom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace atov {

std::string XmlElement::Attribute(std::string_view name) const
{
    // With duplicate names the first attribute wins. A missing attribute gives empty, the same as
    // an empty value.
    for (const auto& [k, v] : Attributes)
        if (k == name)
            return v;
    return {};
}

const XmlElement* XmlElement::Child(std::string_view name) const
{
    for (const XmlElement& c : Children)
        if (c.Name == name)
            return &c;
    return nullptr;
}

namespace {

// The library's deallocator, read through a function: libxml2 is loaded on
// first use, and only its functions are reached that way.
void FreeXml(void* p)
{
    xmlFreeFunc free = nullptr;
    xmlMemGet(&free, nullptr, nullptr, nullptr);
    if (free && p)
        free(p);
}

void Convert(xmlNode* node, XmlElement& out, int depth)
{
    out.Name = reinterpret_cast<const char*>(node->name);
    for (xmlAttr* a = node->properties; a; a = a->next) {
        // Passing inLine 1 makes the value come back as one string with references resolved. The
        // string is freed right after it is copied.
        xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
        out.Attributes.emplace_back(reinterpret_cast<const char*>(a->name), v ? reinterpret_cast<const char*>(v) : "");
        FreeXml(v);
    }
    // Text and CDATA children are appended to Text wherever they sit among the child elements, and
    // other node kinds are skipped. No option drops blank text nodes, so the indentation between
    // child elements also ends up in Text.
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            // The root has depth 0, so elements at depth 0 to 201 are kept and anything nested
            // deeper is dropped.
            if (depth > 200)
                continue; // deeper than any scene: ignored
            out.Children.emplace_back();
            Convert(c, out.Children.back(), depth + 1);
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            out.Text += reinterpret_cast<const char*>(c->content);
        }
    }
}

// '&', '<' and '>' are always escaped, and '"' only inside attributes.
void Escape(std::string& out, std::string_view s, bool attribute)
{
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        // A reader turns raw CR (and, in attributes, line breaks and tabs)
        // into other white space: these are written as references.
        case '\r': out += "&#13;"; break;
        case '\n':
            if (attribute)
                out += "&#10;";
            else
                out += c;
            break;
        case '\t':
            if (attribute)
                out += "&#9;";
            else
                out += c;
            break;
        default: out += c;
        }
    }
}

void Write(std::string& out, const XmlElement& e, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += indent + "<" + e.Name;
    for (const auto& [k, v] : e.Attributes) {
        out += " " + k + "=\"";
        Escape(out, v, true);
        out += "\"";
    }
    // Only an element without children writes its Text. Its text is not indented, so the
    // surrounding white space is not added to it.
    if (e.Children.empty()) {
        if (e.Text.empty()) {
            out += "/>\n";
            return;
        }
        out += ">";
        Escape(out, e.Text, false);
        out += "</" + e.Name + ">\n";
        return;
    }
    out += ">\n";
    for (const XmlElement& c : e.Children)
        Write(out, c, depth + 1);
    out += indent + "</" + e.Name + ">\n";
}

} // namespace

bool ParseXml(std::string_view data, XmlElement& root, std::string& error)
{
    // root is reset first, so a failed parse leaves an empty tree.
    root = {};
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        error = "out of memory";
        return false;
    }
    // No network, no entity substitution, no DTD: the document is data only.
    const int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    // The library takes an int length, so input longer than 0x7FFFFFFF bytes is cut off at that
    // length.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 0x7FFFFFFF)),
                                      nullptr, nullptr, options);
    if (!doc) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        std::string msg = e && e->message ? e->message : "not well-formed";
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
            msg.pop_back();
        error = msg + " (line " + std::to_string(e ? e->line : 0) + ")";
        xmlFreeParserCtxt(ctxt);
        return false;
    }
    // A document without a root element still returns true, with an empty tree.
    if (xmlNode* r = xmlDocGetRootElement(doc))
        Convert(r, root, 0);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return true;
}

std::string WriteXml(const XmlElement& root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Write(out, root, 0);
    return out;
}

} // namespace atov
