#include "forecast/XmlDocument.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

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
// character data of all its descendants in document order. Walked without recursion, so a
// document nested a hundred thousand levels deep cannot exhaust the stack.
void AppendText(const pugi::xml_node& node, std::string& out) {
    if (node.type() != pugi::node_element && node.type() != pugi::node_document) {
        out += node.value();
        return;
    }
    pugi::xml_node at = node.first_child();
    while (at) {
        const auto type = at.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            out += at.value();
        } else if (type == pugi::node_element && at.first_child()) {
            at = at.first_child();
            continue;
        }
        while (at != node && !at.next_sibling()) at = at.parent();
        if (at == node) return;
        at = at.next_sibling();
    }
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EDOMParseError("Cannot read the XML document \"" + path + "\": " + std::strerror(errno));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw EDOMParseError("Cannot read the XML document \"" + path + "\"");
    return bytes;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The encoding named in an XML declaration at the very start of an 8-bit document; empty when
// there is none (no declaration, no encoding in it, or a byte order mark in front).
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return {};
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    at = declaration.find_first_not_of(" \t\r\n", at + 8);
    if (at == std::string_view::npos || declaration[at] != '=') return {};
    at = declaration.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const std::size_t end = declaration.find(declaration[at], at + 1);
    if (end == std::string_view::npos) return {};
    return std::string(declaration.substr(at + 1, end - at - 1));
}

// Encodings the XML reader takes by itself (ASCII is a part of UTF-8).
bool ReaderKnows(const std::string& lowerName) {
    for (const char* name : {"utf-8", "utf8", "us-ascii", "ascii", "iso-8859-1", "latin1", "utf-16", "utf-32"}) {
        if (lowerName == name) return true;
    }
    return false;
}

bool IsEncodingName(std::string_view name) {
    if (name.empty() || name.size() > 40 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

struct IconvClose {
    void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

// The document's bytes in UTF-8, from the encoding its declaration names.
std::string ToUtf8(const std::string& bytes, const std::string& encoding, const std::string& path) {
    const std::string cannot = "Cannot read the XML document \"" + path + "\": its encoding \"" + encoding + "\"";
    if (!IsEncodingName(encoding)) throw EDOMParseError(cannot + " is not a valid encoding name");
    const iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) throw EDOMParseError(cannot + " is not supported");
    const std::unique_ptr<void, IconvClose> closer(cd);
    std::string out(bytes.size() * 3 + 16, '\0');  // no 8-bit encoding needs more than 3 UTF-8 bytes a byte
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG) throw EDOMParseError(cannot + " does not match its bytes");
            const std::size_t used = out.size() - outLeft;
            out.resize(out.size() * 2);
            to = out.data() + used;
            outLeft = out.size() - used;
        }
    }
    out.resize(out.size() - outLeft);
    return out;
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
    std::string bytes = ReadWhole(FileName);
    // A feed in another 8-bit encoding (windows-1251, KOI8-R ...) is converted first; the reader
    // itself knows only the Unicode forms and Latin-1.
    const std::string encoding = DeclaredEncoding(bytes);
    pugi::xml_encoding read = pugi::encoding_auto;
    if (!encoding.empty() && !ReaderKnows(Lower(encoding))) {
        bytes = ToUtf8(bytes, encoding, FileName);
        read = pugi::encoding_utf8;
    }
    const pugi::xml_parse_result result = document->load_buffer(bytes.data(), bytes.size(), kParseOptions, read);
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
