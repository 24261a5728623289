#pragma once
// A picture holds one graphic and chooses its class by the file name's extension, from a
// process-wide registry of picture formats.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "platform/Graphic.h"

class TPicture {
public:
    using Factory = std::unique_ptr<TGraphic> (*)();

    // Registers a class for an extension (without the dot, any letter case). The newest
    // registration of an extension wins.
    template <class T>
    static void RegisterFileFormat(std::string_view extension, std::string_view description) {
        Register(extension, description, typeid(T), [] { return std::unique_ptr<TGraphic>(new T()); });
    }
    template <class T>
    static void UnregisterGraphicClass() {
        Unregister(typeid(T));
    }
    // The description registered for an extension, empty when none.
    static std::string FileFormatDescription(std::string_view extension);

    // Creates the class registered for the file's extension and loads it from the file. Raises
    // EInvalidGraphic for an unknown extension; when loading raises, the old graphic stays.
    void LoadFromFile(const std::string& path);

    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // Called after the graphic has been replaced.
    std::function<void()> OnChange;

private:
    static void Register(std::string_view extension, std::string_view description, std::type_index cls,
                         Factory factory);
    static void Unregister(std::type_index cls);

    std::unique_ptr<TGraphic> graphic_;
};
