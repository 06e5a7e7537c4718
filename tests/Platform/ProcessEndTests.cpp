// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessEnd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
// objects those workers may use are left alone, and the status is the one given.
TEST(ProcessEnd, RunsTheHandlersButNoStaticDestructors) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        gMarks = pipe[1];
        static StaticWithDestructor object;
        (void)object;
        vt::platform::atProcessEnd([] { mark("h"); });
        vt::platform::endProcess(7);
    }
    ::close(pipe[1]);
    std::string marks;
    char c;
    while (::read(pipe[0], &c, 1) == 1) marks += c;
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(marks, "h");
}
