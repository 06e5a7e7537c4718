// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/LevelChangeLog.h"

#include "Cache/Keys/ImageFolderName.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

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

// A writer that died half-way through a note: no reader takes what it left for a note, and the
// next note is read whole. The newline ends a note: a line without it is never read, however
// much of it is there.
TEST(LevelChangeLog, ANoteCutShortIsNeverReadAsOne) {
    using Cut = std::function<std::string(const std::string& whole, std::size_t lastNoteStart)>;
    const std::vector<std::pair<const char*, Cut>> cases = {
        {"a torn line after the last note",
         [](const std::string& whole, std::size_t) { return whole + name("a", 9).substr(0, 40); }},
        {"the last note cut in its name",
         [](const std::string& whole, std::size_t start) { return whole.substr(0, start + 40); }},
        {"the last note without its newline",
         [](const std::string& whole, std::size_t) { return whole.substr(0, whole.size() - 1); }},
    };
    for (const auto& [what, cut] : cases) {
        SCOPED_TRACE(what);
        test::TempDir dir;
        const fs::path file = dir.path() / LevelChangeLog::fileName;
        const LevelChangeLog log(dir.path());
        const auto start = log.readSince(std::nullopt);
        log.noteChanged(name("a", 1), {Resolution::small});
        const std::size_t lastNoteStart = test::readFile(file).size();
        log.noteChanged(name("a", 2), {Resolution::large});
        test::writeFile(file, cut(test::readFile(file), lastNoteStart));

        const auto cutShort = log.readSince(start.end);
        EXPECT_FALSE(cutShort.changes);
        ASSERT_TRUE(cutShort.end);
        log.noteChanged(name("a", 3), {Resolution::medium});
        const auto next = log.readSince(cutShort.end);
        ASSERT_TRUE(next.changes);
        EXPECT_EQ(*next.changes, (LevelChangeLog::Changes{{name("a", 3), {Resolution::medium}}}));
        // Read from before it, the span still holds a line that is no note.
        EXPECT_FALSE(log.readSince(start.end).changes);
    }
}

// The machine stopped before its page cache reached the disk: the record lost the last note,
// which a reader had read already, and the next boot writes on where the disk ended. A record
// begun in an earlier boot, or by a build that did not say its boot, vouches for nothing.
TEST(LevelChangeLog, ARecordBegunInAnEarlierBootVouchesForNothing) {
    test::TempDir dir;
    const fs::path file = dir.path() / LevelChangeLog::fileName;
    const LevelChangeLog before(dir.path(), LevelChangeLog::kRotateAtBytes, "boot-1");
    const auto start = before.readSince(std::nullopt);
    before.noteChanged(name("a", 1), {Resolution::small});
    const std::string onDisk = test::readFile(file);
    before.noteChanged(name("a", 2), {Resolution::small});
    const auto read = before.readSince(start.end);
    ASSERT_TRUE(read.changes);
    ASSERT_EQ(read.changes->size(), 2u);
    test::writeFile(file, onDisk);

    // A note as long as the lost one: the reader's place lies just past it.
    const LevelChangeLog after(dir.path(), LevelChangeLog::kRotateAtBytes, "boot-2");
    after.noteChanged(name("a", 3), {Resolution::small});
    const auto restarted = after.readSince(read.end);
    EXPECT_FALSE(restarted.changes);
    after.noteChanged(name("a", 4), {Resolution::medium});
    const auto next = after.readSince(restarted.end);
    ASSERT_TRUE(next.changes);
    EXPECT_EQ(*next.changes, (LevelChangeLog::Changes{{name("a", 4), {Resolution::medium}}}));

    // The older build's header names no boot.
    const std::string olderNote = name("b", 1) + " 256\n";
    test::writeFile(file, "vantrel-level-changes 1 older -\n");
    const auto olderStart = LevelChangeLog::Position{"older", std::int64_t(test::readFile(file).size())};
    test::writeFile(file, test::readFile(file) + olderNote);
    EXPECT_FALSE(after.readSince(olderStart).changes);
}

}  // namespace
}  // namespace vt
