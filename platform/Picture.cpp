/*
 * Loads a picture file by choosing a graphic class from its extension. Registrations land in one
 * process-wide list, and loading looks the extension up there, has the matching factory make an
 * empty graphic, fills it from a file stream and only then hands it to the picture, which tells
 * its listener. A format must therefore be registered before the first file of its kind is loaded.
 * The list has no lock, so registering and loading need to be kept on one thread or ordered by the
 * caller.
 */
#include "platform/Picture.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/Errors.h"
#include "platform/Stream.h"

namespace {

struct FileFormat {
    std::string extension;  // lower case
    std::string description;
    std::type_index cls;
    TPicture::Factory factory;
};

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The registry is the process's one list of picture formats, filled at start-up.
std::vector<FileFormat>& Registry() {
    // Built on the first call, so a registration made from another file's static initialiser finds
    // the list ready.
    static std::vector<FileFormat> formats;
    return formats;
}

const FileFormat* Find(std::string_view extension) {
    const std::string ext = Lower(extension);
    const auto& formats = Registry();
    // Searched from the back so that the newest entry wins. The returned pointer leads into the
    // vector and holds only until the next registration or removal.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        if (it->extension == ext) return &*it;
    }
    return nullptr;
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& path) {
    TFileStream stream(path, TFileMode::fmOpenRead);
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) {
    TFileStream stream(path, TFileMode::fmCreate);
    SaveToStream(stream);
}

void TPicture::Register(std::string_view extension, std::string_view description, std::type_index cls,
                        Factory factory) {
    Registry().push_back({Lower(extension), std::string(description), cls, factory});
}

void TPicture::Unregister(std::type_index cls) {
    auto& formats = Registry();
    // Drops every extension of the class; an older entry for the same extension, hidden until now,
    // is found again.
    std::erase_if(formats, [&](const FileFormat& f) { return f.cls == cls; });
}

std::string TPicture::FileFormatDescription(std::string_view extension) {
    const FileFormat* f = Find(extension);
    return f ? f->description : std::string();
}

void TPicture::LoadFromFile(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and slash at 4,
    // so the extension is empty.
    const std::string_view ext = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                     ? std::string_view()
                                     : std::string_view(path).substr(dot + 1);
    const FileFormat* format = Find(ext);
    if (!format) throw EInvalidGraphic("Unknown picture file extension (." + std::string(ext) + ")");
    std::unique_ptr<TGraphic> fresh = format->factory();
    fresh->LoadFromFile(path);  // on an exception the old graphic stays
    SetGraphic(std::move(fresh));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // The previous graphic is destroyed here, before OnChange runs, so pointers obtained earlier
    // from Graphic() must not be used in the handler.
    graphic_ = std::move(graphic);
    if (OnChange) OnChange();
}
