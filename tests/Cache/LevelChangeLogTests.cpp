// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/LevelChangeLog.h"

#include "Cache/Keys/ImageFolderName.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

std::string name(const std::string& writer, int n) { return imageFolderName("/photos/" + writer + std::to_string(n) + ".jpg"); }

// Two writers stand for the program and the sync tool: each opens the record's files itself.
TEST(LevelChangeLog, NotesOfTwoWritersAtOnceAllReachAReaderOneRotationBehind) {
    test::TempDir dir;
    // About 70 bytes a note: 90 notes fill one file and part of the next.
    const LevelChangeLog program(dir.path(), 4096), tool(dir.path(), 4096);
    const auto start = program.readSince(std::nullopt);
    ASSERT_TRUE(start.end);
    EXPECT_FALSE(start.changes);

    const auto write = [](const LevelChangeLog& log, const std::string& writer, int from, int count) {
        for (int n = from; n < from + count; ++n) log.noteChanged(name(writer, n), {Resolution::tiny, Resolution::large});
    };
    std::thread first(write, std::cref(program), "p", 0, 45), second(write, std::cref(tool), "t", 0, 45);
    first.join();
    second.join();

    const auto read = tool.readSince(start.end);
    ASSERT_TRUE(read.changes);
    EXPECT_EQ(read.changes->size(), 90u);
    for (const char* writer : {"p", "t"})
        for (int n = 0; n < 45; ++n) {
            const auto noted = read.changes->find(name(writer, n));
            ASSERT_NE(noted, read.changes->end()) << writer << n;
            EXPECT_EQ(noted->second, (std::vector<Resolution>{Resolution::tiny, Resolution::large}));
        }

    // Two rotations later the span is gone: the reader is told to look at everything, and
    // reads on normally from where it is now.
    write(program, "p", 45, 150);
    const auto behind = program.readSince(read.end);
    EXPECT_FALSE(behind.changes);
    ASSERT_TRUE(behind.end);
    const auto caughtUp = program.readSince(behind.end);
    ASSERT_TRUE(caughtUp.changes);
    EXPECT_TRUE(caughtUp.changes->empty());
}

// A writer that died half-way through a note: no reader takes the torn line for a note, and the
// next note is read whole.
TEST(LevelChangeLog, ANoteCutShortIsNeverReadAsOne) {
    test::TempDir dir;
    const LevelChangeLog log(dir.path());
    const auto start = log.readSince(std::nullopt);
    log.noteChanged(name("a", 1), {Resolution::small});
    const std::string torn = name("a", 2).substr(0, 40);
    test::writeFile(dir.path() / LevelChangeLog::fileName,
                    test::readFile(dir.path() / LevelChangeLog::fileName) + torn);

    const auto cut = log.readSince(start.end);
    EXPECT_FALSE(cut.changes);
    log.noteChanged(name("a", 3), {Resolution::medium});
    const auto next = log.readSince(cut.end);
    ASSERT_TRUE(next.changes);
    EXPECT_EQ(*next.changes, (LevelChangeLog::Changes{{name("a", 3), {Resolution::medium}}}));
    // Read from before it, the span still holds a line that is no note.
    EXPECT_FALSE(log.readSince(start.end).changes);
}

}  // namespace
}  // namespace vt
