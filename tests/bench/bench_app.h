// The one QApplication of lorvex-bench (offscreen), made by whichever
// scenario needs widgets first and kept until the program ends.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace lorvex {

inline QApplication* bench_application() {
    static std::unique_ptr<QApplication> app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "lorvex-bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    return app.get();
}

}  // namespace lorvex
