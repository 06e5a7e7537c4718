// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// tests/support: the view tests' one QApplication serves the view benchmarks too.
#include "support/UITestApplication.h"

#include <QByteArray>

// For the programs under UI/ only: they link Qt, the rest of bench/support does not.
namespace vt::bench {

// The program's one QApplication, made on first use; offscreen unless a platform is set
// (the tests have ctest set it, a benchmark is run by hand).
inline QApplication& application() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return test::uiTestApplication();
}

}  // namespace vt::bench
