// Watches a private X server's framebuffer (the XWD file that `Xvfb -fbdir DIR` keeps live)
// and counts key-coloured pixels in every frame that changes, as a person would see them.
//
//   frame_watch FILE X Y W H MILLISECONDS [STOP_FILE]   watch until the time is up or STOP_FILE
//                                                       exists; exit 1 if any frame had clGreen
//   frame_watch --snapshot FILE X Y W H OUT.ppm         write the area once as a PPM
//
// Prints: frames, frames with green, most green pixels in one frame, and where the first of
// them was written (FILE-green-N.ppm) for a look.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::uint32_t Be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Framebuffer {
    const unsigned char* base = nullptr;
    std::size_t size = 0;
    std::size_t pixelOffset = 0;
    int width = 0, height = 0, bytesPerLine = 0;
    bool ok = false;

    explicit Framebuffer(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_size < 100) {
            close(fd);
            return;
        }
        size = static_cast<std::size_t>(st.st_size);
        void* m = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED) return;
        base = static_cast<const unsigned char*>(m);
        // XWD header: 25 big-endian words, then the window name, then the colour map.
        const std::uint32_t headerSize = Be32(base), bitsPerPixel = Be32(base + 44), ncolors = Be32(base + 76);
        width = static_cast<int>(Be32(base + 16));
        height = static_cast<int>(Be32(base + 20));
        bytesPerLine = static_cast<int>(Be32(base + 48));
        pixelOffset = headerSize + std::size_t(ncolors) * 12;
        ok = bitsPerPixel == 32 && Be32(base + 28) == 0 /* LSBFirst */ &&
             pixelOffset + std::size_t(bytesPerLine) * std::size_t(height) <= size;
    }
    ~Framebuffer() {
        if (base) munmap(const_cast<unsigned char*>(base), size);
    }
    // Copies an area (clipped to the screen) as 0x00RRGGBB.
    std::vector<std::uint32_t> Read(int x, int y, int w, int h) const {
        std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h), 0);
        for (int row = 0; row < h; ++row) {
            if (y + row < 0 || y + row >= height) continue;
            const auto* line =
                reinterpret_cast<const std::uint32_t*>(base + pixelOffset + std::size_t(y + row) * bytesPerLine);
            for (int col = 0; col < w; ++col) {
                if (x + col >= 0 && x + col < width) out[std::size_t(row) * w + col] = line[x + col] & 0xFFFFFF;
            }
        }
        return out;
    }
};

void WritePpm(const std::string& path, const std::vector<std::uint32_t>& px, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (std::uint32_t p : px) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

constexpr std::uint32_t kGreen = 0x008000;

}  // namespace

int main(int argc, char** argv) {
    const bool snapshot = argc == 8 && std::strcmp(argv[1], "--snapshot") == 0;
    if (!snapshot && argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: frame_watch FILE X Y W H MILLISECONDS [STOP_FILE]\n"
                     "       frame_watch --snapshot FILE X Y W H OUT.ppm\n");
        return 2;
    }
    char** a = argv + (snapshot ? 2 : 1);
    const Framebuffer fb(a[0]);
    if (!fb.ok) {
        std::fprintf(stderr, "frame_watch: %s is not a 32-bit XWD framebuffer\n", a[0]);
        return 2;
    }
    const int x = std::atoi(a[1]), y = std::atoi(a[2]), w = std::atoi(a[3]), h = std::atoi(a[4]);
    if (w <= 0 || h <= 0) return 2;
    if (snapshot) {
        WritePpm(a[5], fb.Read(x, y, w, h), w, h);
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(a[5]));
    const char* stopFile = argc == 8 ? a[6] : nullptr;

    std::vector<std::uint32_t> last;
    long frames = 0, greenFrames = 0, mostGreen = 0;
    std::string firstGreen;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<std::uint32_t> now = fb.Read(x, y, w, h);
        if (now != last) {
            ++frames;
            long green = 0;
            for (std::uint32_t p : now) green += p == kGreen;
            if (green > 0) {
                ++greenFrames;
                if (firstGreen.empty()) {
                    firstGreen = std::string(a[0]) + "-green-" + std::to_string(frames) + ".ppm";
                    WritePpm(firstGreen, now, w, h);
                }
            }
            if (green > mostGreen) mostGreen = green;
            last.swap(now);
        }
        if (stopFile && access(stopFile, F_OK) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("frames %ld, frames with clGreen %ld, most clGreen pixels in one frame %ld%s%s\n", frames, greenFrames,
                mostGreen, firstGreen.empty() ? "" : ", first such frame: ", firstGreen.c_str());
    return greenFrames == 0 ? 0 : 1;
}
