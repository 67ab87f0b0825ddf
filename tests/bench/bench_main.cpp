// lorvex-bench's entry. The application object lives on main's stack and
// outlives every scenario; what scenarios keep for the whole run (views,
// open databases, generated folders) is released before it goes, so
// nothing Qt owns is destroyed after Qt's own globals.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <QApplication>
#include <cstdlib>

#include "bench/bench_pictures.h"
#include "bench/bench_support.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (VIPS_INIT(argv[0]) != 0) vips_error_exit("lorvex-bench: libvips cannot start");
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        lorvex::bench::run_end_actions();
        lorvex::bench::remove_photo_folders();
    }
    vips_shutdown();
    return 0;
}
