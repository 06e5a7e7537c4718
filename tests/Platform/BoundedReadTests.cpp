// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/BoundedRead.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace vt::platform {
namespace {

// Pins both sides of the limit: a file of exactly 1000 bytes comes back whole, while one of 1001
// fails instead of being cut short. An empty file is a success that holds an empty string, not an
// error.
TEST(BoundedRead, ReadsAFileUpToTheLimitAndRefusesOneByteMore) {
    test::TempDir dir;
    test::writeFile(dir.path() / "at", std::string(1000, 'a'));
    test::writeFile(dir.path() / "over", std::string(1001, 'o'));
    test::writeFile(dir.path() / "empty", "");

    auto at = readFileAtMost(dir.path() / "at", 1000);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, std::string(1000, 'a'));
    auto empty = readFileAtMost(dir.path() / "empty", 1000);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");

    auto over = readFileAtMost(dir.path() / "over", 1000);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, EFBIG);
    // The message gives the actual size first and the limit second, so rewording it breaks this
    // test.
    EXPECT_EQ(over.error().message, "1001 bytes, more than the 1000 allowed");
}

TEST(BoundedRead, RefusesWhatIsNoRegularFileWithoutWaiting) {
    test::TempDir dir;
    // Nobody writes to the FIFO: a blocking open would never return.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // "." resolves to the temporary directory itself, so the loop covers a directory as well as
    // the FIFO.
    for (const char* name : {"fifo", "."}) {
        SCOPED_TRACE(name);
        auto read = readFileAtMost(dir.path() / name, 1000);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, EINVAL);
    }
    // A missing path keeps its own error code, distinct from the EINVAL given for a wrong file
    // type.
    auto missing = readFileAtMost(dir.path() / "missing", 1000);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace vt::platform
