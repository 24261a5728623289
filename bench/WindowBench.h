#pragma once
// Around the benchmarks of the real window, offscreen: a fresh work folder with a run folder in
// it, the GIF picture format and the application; the folder goes again at the end.
//
//   int main(int argc, char** argv) { ...servers...; return RunWindowBenchmarks(argc, argv, workDir); }
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "gif/GIF.h"

inline int RunWindowBenchmarks(int argc, char** argv, std::filesystem::path& workDir) {
    std::string pattern = (std::filesystem::temp_directory_path() / "oblakin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    workDir = pattern;
    std::filesystem::create_directory(workDir / "run");
    RegisterGifFormat();
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    UnregisterGifFormat();
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
    return 0;
}
