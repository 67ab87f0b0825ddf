// The one QApplication of lorvex-bench (offscreen). main() makes it before
// any scenario runs and destroys it after every scenario's leftovers are
// released (bench_main.cpp); scenarios that need widgets ask for it here.
#pragma once

#include <QApplication>

namespace lorvex {

inline QApplication* bench_application() {
    return static_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace lorvex
