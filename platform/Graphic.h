#pragma once
// A picture kind that loads from and saves to a stream (bitmaps and their descendants).
#include <string>

class TStream;

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual bool Empty() const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file read-only, loads, closes; raises EInOutError when it cannot be opened.
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);
};
