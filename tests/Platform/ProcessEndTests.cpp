// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessEnd.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

int gMarks = -1;

void mark(const char* text) {
    [[maybe_unused]] const auto written = ::write(gMarks, text, 1);
}

struct StaticWithDestructor {
    ~StaticWithDestructor() { mark("d"); }
};

}  // namespace

// A quitting program whose worker threads still run: the pending writes happen, the static
// objects those workers may use are left alone, and the status is the one given. Run in a
// freshly started copy of this program (a forked one may not start threads).
TEST(ProcessEnd, RunsTheHandlersButNoStaticDestructors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gMarks = STDERR_FILENO;
            static StaticWithDestructor object;
            (void)object;
            vt::platform::atProcessEnd([] { mark("h"); });
            vt::platform::endProcess(7);
        },
        ::testing::ExitedWithCode(7), "^h$");
}
