// One tick of the panel's slide: the 21 panel controls moved one step, the frame painted and
// the window's shape made to match it, against its 10 ms interval; beside it Qt's own
// QWidget::setMask of the same shape on a bare window, and the parts of the tick alone.
// Offscreen (set QT_SCALE_FACTOR for a scaled screen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBitmap>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ColourKey.h"
#include "app/TForm1.h"
#include "gif/GIF.h"
#include "tests/support/WindowComposite.h"

namespace {

struct Window {
    std::filesystem::path dir;
    std::unique_ptr<TForm1> form;

    Window() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oblakin-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        form = std::make_unique<TForm1>(TFormPaths{(dir / "settings").string(), dir.string(), {}, {}},
                                        [](const QString&) {});
        form->show();
        settle();
    }
    ~Window() {
        form.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }
    // One step of the slide, turning round at either end; the real timer stays out of it.
    void tick() {
        if (!form->Timer1->isActive()) {
            form->Image2DblClick();
            form->Timer1->setInterval(1'000'000);
        }
        form->Timer1Timer();
    }
};

Window* window = nullptr;

// What the program does every 10 ms while the panel slides.
void BM_SlideTick(benchmark::State& state) {
    for (auto _ : state) {
        window->tick();
        Window::settle();  // paints the frame between the two shape steps
    }
    state.counters["of_10ms_interval"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The moves alone, and the shape's rendering alone.
void BM_MoveControlsOnly(benchmark::State& state) {
    for (auto _ : state) window->tick();
    Window::settle();
}

void BM_RenderShapeOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(window->form->RenderColourKeyShape());
}

// The pixel test: our run scanner against Qt's region of a 1-bit mask of the same pixels.
void BM_RegionOfNonKeyPixels(benchmark::State& state) {
    const QImage image = WindowComposite(*window->form);
    for (auto _ : state) benchmark::DoNotOptimize(RegionOfNonKeyPixels(image));
}

void BM_QtRegionFromBitmap(benchmark::State& state) {
    const QImage image = WindowComposite(*window->form);
    for (auto _ : state) {
        const QImage mask = image.createMaskFromColor(TForm1::kColourKey, Qt::MaskOutColor);
        benchmark::DoNotOptimize(QRegion(QBitmap::fromImage(mask)));
    }
}

// Peer: Qt's own call with a region of the same shape, on a bare window, alternating between
// two frames' shapes so that every call changes it.
void BM_QtSetMaskSameRegion(benchmark::State& state) {
    const QRegion a = window->form->RenderColourKeyShape();
    window->tick();
    const QRegion b = window->form->RenderColourKeyShape();
    QWidget bare;
    bare.setFixedSize(window->form->size());
    bare.show();
    Window::settle();
    bool flip = false;
    for (auto _ : state) {
        bare.setMask((flip = !flip) ? a : b);
    }
    state.counters["rects"] = a.rectCount();
}

}  // namespace

BENCHMARK(BM_SlideTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveControlsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderShapeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtSetMaskSameRegion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionOfNonKeyPixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtRegionFromBitmap)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform warns on every mask; the measurement does not need to hear it.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    RegisterGifFormat();
    int code = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        Window w;
        window = &w;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        window = nullptr;
    }
    UnregisterGifFormat();
    return code;
}
