// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/NoDestructor.h"

#include <QApplication>

namespace vt::test {

// Never destroyed: Qt's own globals may already be gone when exit handlers run.
inline QApplication& cacheUIApplication() {
    static int argc = 1;
    static char name[] = "cache_ui_tests";
    static char* argv[] = {name, nullptr};
    static platform::detail::NoDestructor<QApplication> app(argc, argv);
    return *app;
}

}  // namespace vt::test
