#pragma once
// The window's XML document component over pugixml: load a file, walk child nodes by index
// and by element name, read node text as Windows-1251.
//
// Child nodes are counted as the reader delivers them: elements, comments, processing
// instructions and non-blank text count; whitespace-only text between elements is dropped.
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/Errors.h"

// The file could not be read or is not well-formed XML.
struct EDOMParseError : EPlatformError {
    using EPlatformError::EPlatformError;
};

// A light handle on one node of an active document; a null node answers every question with
// "nothing there".
class TXMLNode {
public:
    TXMLNode() = default;
    explicit TXMLNode(pugi::xml_node node) : node_(node) {}

    explicit operator bool() const { return static_cast<bool>(node_); }
    int ChildCount() const;
    // The child node at index (from 0); a null node when there are not that many.
    TXMLNode Child(int index) const;
    // The first child element with that name; a null node when there is none.
    TXMLNode Element(std::string_view name) const;
    // The node's character data (for an element, that of its descendants), escapes resolved,
    // in Windows-1251.
    std::string Text() const;

private:
    pugi::xml_node node_;
};

class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();

    std::string FileName;

    bool Active() const { return document_ != nullptr; }
    // Reads and parses FileName; raises EDOMParseError when it cannot. Deactivating drops the
    // parsed document.
    void SetActive(bool active);
    // A null node while inactive.
    TXMLNode DocumentElement() const;

private:
    std::unique_ptr<pugi::xml_document> document_;
};
