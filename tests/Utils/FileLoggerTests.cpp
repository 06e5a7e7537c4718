// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Logging/FileLogger.h"

#include "Platform/Foundation/ISO8601.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Local time is UTC while the object lives, so that expected timestamps are fixed texts.
class UTCZoneScope {
public:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. tzset
    // then makes the C library take up the new zone.
    UTCZoneScope() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so it is put back for the tests that follow.
    ~UTCZoneScope() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all; the destructor then removes the variable instead of
    // leaving it set to an empty text.
    std::optional<std::string> saved_;
};

// 2024-05-01 09:03:04.005 UTC
Date fixedTime() {
    // The small millisecond part also checks zero padding: 5 ms must be printed as ".005".
    return Date(std::chrono::seconds(1714554184)) + std::chrono::milliseconds(5);
}

// The exact text a new log starts with, five lines in all. The thread test relies on that count
// when it skips the header.
std::string header(const fs::path& logFile, const std::string& started) {
    const std::string rule(80, '=');
    return rule + "\nPlumbrook Application Log\nStarted: " + started + "\nLog File: " +
           logFile.string() + "\n" + rule + "\n";
}

// A final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The clock stands still at fixedTime until a test moves it, so whole files can be compared with
// fixed texts.
class FileLoggerTest : public testing::Test {
protected:
    // Runs before any test body, since a logger writes its start time into the header when it is
    // constructed.
    FileLoggerTest() { clock.clock().setNow(fixedTime()); }

    // Not created here, so a logger given this path has to make the folder itself.
    fs::path folder() const { return dir / "Plumbrook"; }

    test::TempDir dir;
    test::ManualClockScope clock;
    UTCZoneScope zone;
};

TEST_F(FileLoggerTest, FirstRunStartsWithTheHeaderAndHasNoPreviousLog) {
    FileLogger logger(folder(), false);

    EXPECT_TRUE(logger.isOpen());
    EXPECT_EQ(logger.logFileURL(), folder() / "plumbrook.log");
    EXPECT_EQ(logger.previousLogFileURL(), folder() / "plumbrook-previous.log");
    // Equality with the header alone shows that construction writes nothing else.
    EXPECT_EQ(test::readFile(logger.logFileURL()), header(logger.logFileURL(), "2024-05-01 09:03:04.005"));
    EXPECT_FALSE(fs::exists(logger.previousLogFileURL()));
}

// Three loggers on one folder, one after the other: the third finds the second run's log, moves it
// to the previous name and thereby replaces the first run's.
TEST_F(FileLoggerTest, EachRunRotatesThePreviousRunAndDropsTheOneBefore) {
    CaptureStdout();
    { FileLogger(folder(), false).logLine("first run", "Main.cpp", 1); }
    // Read now, because constructing the next logger moves this file away.
    const std::string firstRun = test::readFile(folder() / "plumbrook.log");
    clock.clock().setNow(fixedTime() + std::chrono::seconds(60));
    { FileLogger(folder(), false).logLine("second run", "Main.cpp", 2); }
    const std::string secondRun = test::readFile(folder() / "plumbrook.log");

    FileLogger third(folder(), false);
    GetCapturedStdout();

    EXPECT_NE(firstRun.find("first run"), std::string::npos);
    // rfind from position 0 is a prefix test: the second run begins with its own header, one
    // minute later, so it was not appended to the first.
    EXPECT_EQ(secondRun.rfind(header(folder() / "plumbrook.log", "2024-05-01 09:04:04.005"), 0), 0u);
    EXPECT_EQ(test::readFile(third.previousLogFileURL()), secondRun);
    EXPECT_EQ(test::readFile(third.logFileURL()), header(third.logFileURL(), "2024-05-01 09:04:04.005"));
}

// Only the last part of the caller's path is kept, and an empty message still makes a line, ending
// in the space after the location.
TEST_F(FileLoggerTest, LineCarriesTimestampAndCallerLocationAndEchoesTheMessage) {
    struct Case {
        std::string file;
        int line;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/a/b/Main.ext", 7, "x", "[2024-05-01 09:03:04.005] [Main.ext:7] x\n"},
        {"Bare.cpp", 12345, "✅ SHARE: done", "[2024-05-01 09:03:04.005] [Bare.cpp:12345] ✅ SHARE: done\n"},
        {"/src/Utils/Deep/Name.cpp", 0, "", "[2024-05-01 09:03:04.005] [Name.cpp:0] \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A folder for each case keeps rotation out of it, so the file holds the header and this
        // one line.
        test::TempDir own;
        FileLogger logger(own.path(), false);
        CaptureStdout();
        logger.logLine(c.message, c.file, c.line);
        // The echo is the bare message, without timestamp or location.
        EXPECT_EQ(GetCapturedStdout(), c.message + "\n");
        EXPECT_EQ(test::readFile(logger.logFileURL()), header(logger.logFileURL(), "2024-05-01 09:03:04.005") + c.expected);
    }
}

// The count is in characters, not bytes, and a count of zero or less gives nothing.
TEST_F(FileLoggerTest, PreviousLogTailKeepsTheLastCharacters) {
    struct Case {
        std::optional<std::string> previous;  // nothing: no previous log at all
        int count;
        std::optional<std::string> expected;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    const std::string replacement = "\xEF\xBF\xBD";
    // In the emoji case the text has 14 bytes and 3 characters are wanted, so reading starts 12
    // bytes before the end, at offset 2 inside the first emoji. The cut remains of that emoji must
    // not be counted or returned. Bytes that are broken in the text itself come back as a
    // replacement character.
    const std::vector<Case> cases = {
        {"abcdef", 0, std::nullopt},
        {"abcdef", -3, std::nullopt},
        {"abcdef", 3, "def"},
        {"abcdef", 6, "abcdef"},
        {"abcdef", 1000, "abcdef"},
        {"αβγ" + emoji + "ok", 5, "βγ" + emoji + "ok"},
        // The read starts four bytes per character before the end, here inside an emoji.
        {emoji + emoji + emoji + "ab", 3, emoji + "ab"},
        {"ab\xFF" "cd", 3, replacement + "cd"},
        {"ab\xE2\x82" "cd", 3, replacement + "cd"},  // a truncated sequence is one character
        {"", 5, std::nullopt},
        {std::nullopt, 5, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        test::TempDir own;
        // Written under the current log's name: constructing the logger rotates it into the
        // previous log that is then read.
        if (cases[i].previous) test::writeFile(own / "plumbrook.log", *cases[i].previous);
        FileLogger logger(own.path(), false);
        EXPECT_EQ(logger.previousLogTail(cases[i].count), cases[i].expected);
    }
}

// Eight threads write 3200 lines through one logger. Order is required only within each thread, as
// the threads may interleave freely.
TEST_F(FileLoggerTest, LinesFromManyThreadsStayWholeAndInOrder) {
    constexpr int threads = 8;
    constexpr int perThread = 400;
    // Long lines make it likelier that two writes running into each other show up as a broken
    // line.
    const std::string padding(150, 'x');
    FileLogger logger(folder(), false);

    CaptureStdout();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Thread 3 at step 17 builds "t3-17 " followed by the padding.
                std::string message = std::to_string(t);
                message.insert(message.begin(), 't');
                message += '-';
                message += std::to_string(i);
                message += ' ';
                message += padding;
                logger.logLine(message, "Worker.cpp", 9);
            }
        });
    // All writers must be done before the captured output and the file are read.
    for (auto& worker : workers) worker.join();
    const std::string echoed = GetCapturedStdout();

    const auto checkLines = [&](const std::vector<std::string>& got, const std::string& prefix) {
        ASSERT_EQ(got.size(), static_cast<std::size_t>(threads * perThread));
        const std::regex shape(prefix + "t([0-9])-([0-9]+) " + padding);
        // A missing key starts at 0, so each thread's numbers must run 0, 1, 2 and so on without
        // gap or repeat.
        std::map<int, int> next;
        for (const auto& line : got) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
            const int t = std::stoi(m[1]);
            ASSERT_EQ(std::stoi(m[2]), next[t]++) << line;
        }
    };
    auto fileLines = lines(test::readFile(logger.logFileURL()));
    // Guards the erase below, which would be undefined on fewer than five lines.
    ASSERT_GE(fileLines.size(), 5u);
    fileLines.erase(fileLines.begin(), fileLines.begin() + 5);
    checkLines(fileLines, R"(\[2024-05-01 09:03:04\.005\] \[Worker\.cpp:9\] )");
    checkLines(lines(echoed), "");
}

// A plain file sits where the log folder should be, so the log cannot be opened.
TEST_F(FileLoggerTest, UnopenableLogFileIsReportedAndLoggingStillEchoes) {
    test::writeFile(dir / "occupied", "a file where the folder should be");
    const fs::path blocked = dir / "occupied";

    // Capture starts before construction because the constructor itself prints the failure.
    CaptureStdout();
    FileLogger logger(blocked, false);
    logger.logLine("still echoed", "Main.cpp", 3);
    // With no open log, raw text goes nowhere, not even to standard output, as the comparison
    // below shows.
    logger.writeRaw("dropped");

    EXPECT_EQ(GetCapturedStdout(),
              "❌ Failed to open log file at: " + (blocked / "plumbrook.log").string() + "\nstill echoed\n");
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(test::readFile(blocked), "a file where the folder should be");
}

// Passing true sends the process's standard error into the log file.
TEST_F(FileLoggerTest, StandardErrorLandsInTheLogBetweenLines) {
    // A duplicate of the original descriptor, taken before the logger redirects it, so that it can
    // be restored afterwards.
    const int savedStandardError = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStandardError, 0);
    std::string contents;
    {
        FileLogger logger(folder(), true);
        CaptureStdout();
        logger.logLine("before", "Main.cpp", 1);
        const std::string direct = "written to standard error\n";
        // Writes to the descriptor directly, past any stream buffer, so the text takes its place
        // between the two log lines.
        EXPECT_EQ(::write(STDERR_FILENO, direct.data(), direct.size()), static_cast<ssize_t>(direct.size()));
        logger.logLine("after", "Main.cpp", 2);
        GetCapturedStdout();
        ::dup2(savedStandardError, STDERR_FILENO);
        // Read while the logger is still alive: the lines must already be in the file, not only
        // after it is destroyed.
        contents = test::readFile(logger.logFileURL());
    }
    ::close(savedStandardError);

    EXPECT_EQ(contents, header(folder() / "plumbrook.log", "2024-05-01 09:03:04.005") +
                            "[2024-05-01 09:03:04.005] [Main.cpp:1] before\n"
                            "written to standard error\n"
                            "[2024-05-01 09:03:04.005] [Main.cpp:2] after\n");
}

}  // namespace
}  // namespace vt
