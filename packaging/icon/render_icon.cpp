// Writes the application icon in every size the desktop asks for, from one drawing:
//   oblakin-render-icon OUT_DIR ICON_NAME SIZE...
// gives OUT_DIR/scalable/apps/ICON_NAME.svg and OUT_DIR/NxN/apps/ICON_NAME.png for each size.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "packaging/icon/IconDrawing.h"

int main(int argc, char** argv) {
    // At least one size must follow the directory and the name. Wrong usage exits with 2, while a
    // failure during the work exits with 1.
    if (argc < 4) {
        std::fputs("usage: oblakin-render-icon OUT_DIR ICON_NAME SIZE...\n", stderr);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::string name = argv[2];
    const auto drawing = IconDrawing();
    try {
        const auto svgDir = out / "scalable" / "apps";
        std::filesystem::create_directories(svgDir);
        std::ofstream svg(svgDir / (name + ".svg"), std::ios::binary);
        svg << IconSvg(drawing);
        // The stream buffers its text, so a failed write may show only once it is flushed. A file
        // that could not be opened also ends up here, because its stream is already in a failed
        // state.
        if (!svg.flush()) throw std::runtime_error("cannot write " + (svgDir / (name + ".svg")).string());
        for (int i = 3; i < argc; ++i) {
            const int size = std::stoi(argv[i]);
            // Sizes are checked one by one as they are reached, so the SVG and the PNGs of earlier
            // sizes stay on disk when a later one is rejected.
            if (size < 1 || size > 1024) throw std::runtime_error(std::string("bad size ") + argv[i]);
            const auto dir = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            std::filesystem::create_directories(dir);
            const auto file = dir / (name + ".png");
            if (!IconImage(drawing, size).save(QString::fromStdString(file.string()), "PNG"))
                throw std::runtime_error("cannot write " + file.string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oblakin-render-icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
