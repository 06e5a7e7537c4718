// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/FileContentsCopy.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>

namespace {

using vt::platform::copyFileContents;
using Side = vt::platform::FileContentsCopyError::Side;

std::string randomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(7);
    for (auto& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A regular file goes through the kernel's copy; from the source's offset on, in pieces
// larger than one call moves.
TEST(FileContentsCopy, CopiesAFileFromItsOffsetToTheEnd) {
    vt::test::TempDir dir;
    const std::string bytes = randomBytes((9 << 20) + 123);
    vt::test::writeFile(dir / "source", bytes);
    const int in = ::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir / "copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_TRUE(in >= 0 && out >= 0);
    ASSERT_EQ(::lseek(in, 5, SEEK_SET), 5);
    EXPECT_FALSE(copyFileContents(in, out));
    ::close(in);
    ::close(out);
    EXPECT_TRUE(vt::test::readFile(dir / "copy") == bytes.substr(5));
}

// A pipe is refused by the kernel's copy: the bytes still come, by read and write, and a
// destination that cannot be written names the writing side.
TEST(FileContentsCopy, FallsBackToReadAndWriteAndNamesTheSideThatFailed) {
    vt::test::TempDir dir;
    const std::string bytes = randomBytes(40000);  // within a pipe's buffer
    for (bool writable : {true, false}) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ASSERT_EQ(::write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(pipeEnds[1]);
        const auto copy = dir / (writable ? "copy" : "readonly");
        vt::test::writeFile(copy, "");
        const int out = ::open(copy.c_str(), (writable ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        ASSERT_GE(out, 0);
        const auto failed = copyFileContents(pipeEnds[0], out);
        ::close(pipeEnds[0]);
        ::close(out);
        if (writable) {
            EXPECT_FALSE(failed);
            EXPECT_TRUE(vt::test::readFile(copy) == bytes);
        } else {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->code, EBADF);
            EXPECT_EQ(failed->side, Side::writing);
        }
    }
}

}  // namespace
