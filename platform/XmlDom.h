#pragma once
// A small XML element tree: read by libxml2 (no network, no entity
// substitution, no DTD loading) and written by our own serializer
// (UTF-8 declaration, two-space indentation, text kept as given).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace atov {

struct XmlElement {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::string Text; // the element's own text (UTF-8)
    std::vector<XmlElement> Children;

    XmlElement() = default;
    explicit XmlElement(std::string name, std::string text = {}) : Name(std::move(name)), Text(std::move(text)) {}
    XmlElement& Add(XmlElement child)
    {
        Children.push_back(std::move(child));
        return Children.back();
    }
    XmlElement& Attr(const std::string& name, const std::string& value)
    {
        Attributes.emplace_back(name, value);
        return *this;
    }
    // The attribute's value, or empty.
    std::string Attribute(std::string_view name) const;
    const XmlElement* Child(std::string_view name) const;
};

// Parse a document; false with "MESSAGE (line N)" on malformed input.
bool ParseXml(std::string_view data, XmlElement& root, std::string& error);
// '<?xml version="1.0" encoding="UTF-8"?>', then the tree; elements without
// children are written on one line with their text.
std::string WriteXml(const XmlElement& root);

} // namespace atov
