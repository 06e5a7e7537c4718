// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QByteArray>

// For the programs under UI/ only: they link Qt, the rest of bench/support does not.
namespace vt::bench {

// The program's one QApplication, made on first use; offscreen unless a platform is set.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "vantrel-bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the benchmark library may run exit handlers after Qt's globals go.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace vt::bench
