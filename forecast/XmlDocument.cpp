#include "forecast/XmlDocument.h"

#include "platform/Cp1251.h"

namespace {

// Comments and processing instructions stay as nodes; blank text between elements does not.
// pugixml never fetches external resources.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

bool Counts(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return true;
        default:
            return false;
    }
}

// Character data of a text node, the content of a comment or instruction, or for an element the
// character data of all its descendants in document order.
void AppendText(const pugi::xml_node& node, std::string& out) {
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) {
        out += node.value();
        return;
    }
    for (const pugi::xml_node child : node.children()) {
        const auto type = child.type();
        if (type == pugi::node_element || type == pugi::node_pcdata || type == pugi::node_cdata) AppendText(child, out);
    }
}

}  // namespace

int TXMLNode::ChildCount() const {
    int n = 0;
    for (const pugi::xml_node child : node_.children()) n += Counts(child);
    return n;
}

TXMLNode TXMLNode::Child(int index) const {
    if (index < 0) return {};
    for (const pugi::xml_node child : node_.children()) {
        if (Counts(child) && index-- == 0) return TXMLNode(child);
    }
    return {};
}

TXMLNode TXMLNode::Element(std::string_view name) const {
    for (const pugi::xml_node child : node_.children()) {
        if (child.type() == pugi::node_element && name == child.name()) return TXMLNode(child);
    }
    return {};
}

std::string TXMLNode::Text() const {
    if (!node_) return {};
    std::string utf8;
    AppendText(node_, utf8);
    return cp1251::FromUtf8(utf8);
}

TXMLDocument::TXMLDocument() = default;
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::SetActive(bool active) {
    if (!active) {
        document_.reset();
        return;
    }
    if (document_) return;
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_file(FileName.c_str(), kParseOptions);
    if (!result) throw EDOMParseError("Cannot read the XML document \"" + FileName + "\": " + result.description());
    // pugixml also takes fragments; a document has exactly one element at the top and no text.
    int elements = 0;
    for (const pugi::xml_node node : document->children()) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata ||
            (node.type() == pugi::node_element && ++elements > 1))
            throw EDOMParseError("The XML document \"" + FileName + "\" is not well-formed");
    }
    if (elements == 0) throw EDOMParseError("The XML document \"" + FileName + "\" has no root element");
    document_ = std::move(document);
}

TXMLNode TXMLDocument::DocumentElement() const {
    return document_ ? TXMLNode(document_->document_element()) : TXMLNode();
}
