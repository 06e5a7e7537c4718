// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/NoDestructor.h"

#include <QApplication>

namespace vt::test {

// The one QApplication of a view test program. Never destroyed: Qt's own
// globals may already be gone when exit handlers run.
inline QApplication& uiTestApplication() {
    static int argc = 1;
    static char name[] = "vantrel_ui_tests";
    static char* argv[] = {name, nullptr};
    static platform::detail::NoDestructor<QApplication> app(argc, argv);
    return *app;
}

}  // namespace vt::test
