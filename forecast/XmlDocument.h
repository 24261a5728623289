#pragma once
// The window's XML document component over pugixml. (Filled in with the forecast refresh.)
#include <string>

class TXMLDocument {
public:
    std::string FileName;
};
