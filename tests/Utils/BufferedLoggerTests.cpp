// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Logging/BufferedLogger.h"

#include "Platform/Foundation/Value.h"
#include "Utils/Logging/FileLogger.h"
#include "Utils/Logging/Log.h"
#include "support/TestEnvironment.h"
#include "support/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The lines after the five-line header.
std::vector<std::string> logLines(const fs::path& file) {
    // A log with five lines or fewer yields an empty list, which is how the tests recognise that
    // no message has been written yet.
    std::vector<std::string> result;
    std::istringstream in(test::readFile(file));
    int index = 0;
    for (std::string line; std::getline(in, line); ++index)
        if (index >= 5) result.push_back(line);
    return result;
}

// The clock is manual, so the flush timer moves only when a test advances it. dir is declared
// before fileLogger, which writes below it, and is therefore destroyed after it.
class BufferedLoggerTest : public testing::Test {
protected:
    BufferedLoggerTest() { clock.clock().setNow(start); }

    // 09:03:04 UTC on 2024-05-01.
    const Date start = Date(std::chrono::seconds(1714554184));
    test::TempDir dir;
    test::ManualClockScope clock;
    FileLogger fileLogger{dir / "logs", false};
};

TEST_F(BufferedLoggerTest, QueuedMessagesReachTheLogAtTheNextFlushWithTheFlushsLocationAndTime) {
    test::TimeZoneScope zone(test::kParisTZ);
    BufferedLogger logger(fileLogger);
    CaptureStdout();
    logger.log("first");
    logger.log("🧵 SCHEDULER: second");
    logger.log("third");
    // Half of the one-second flush interval: nothing may have been written yet. The second half
    // below completes it.
    clock.advance(0.5);
    // Both captures are closed before the first expectation, since a failure reported during a
    // capture would end up in the captured text.
    const std::string beforeFlush = GetCapturedStdout();
    const auto linesBeforeFlush = logLines(fileLogger.logFileURL());

    CaptureStdout();
    clock.advance(0.5);
    const std::string atFlush = GetCapturedStdout();
    const auto lines = logLines(fileLogger.logFileURL());

    EXPECT_EQ(beforeFlush, "");
    EXPECT_TRUE(linesBeforeFlush.empty());
    EXPECT_EQ(atFlush, "first\n🧵 SCHEDULER: second\nthird\n");
    ASSERT_EQ(lines.size(), 3u);
    // Three groups: the time, the line number in BufferedLogger.cpp and the message. The fixed
    // file name shows that the flush is logged as the source, not the caller.
    const std::regex shape(R"(\[([0-9: .-]+)\] \[BufferedLogger\.cpp:([0-9]+)\] (.*))");
    std::smatch first;
    ASSERT_TRUE(std::regex_match(lines[0], first, shape)) << lines[0];
    // Stamped in local time when flushed (09:03:05 UTC), not when logged a second earlier.
    EXPECT_EQ(first[1].str(), "2024-05-01 11:03:05.000");
    const std::vector<std::string> messages = {"first", "🧵 SCHEDULER: second", "third"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << lines[i];
        // One flush writes the whole queue, so the lines share a single time and a single source
        // line.
        EXPECT_EQ(m[1].str(), first[1].str());
        EXPECT_EQ(m[2].str(), first[2].str());
        EXPECT_EQ(m[3].str(), messages[i]);
    }
}

TEST_F(BufferedLoggerTest, FlushWithNothingQueuedWritesNothing) {
    BufferedLogger logger(fileLogger);
    CaptureStdout();
    logger.log("only");
    clock.advance(1.0);
    // The text is discarded, but the call is needed to end this capture before the next one
    // starts.
    GetCapturedStdout();
    const std::string afterFirstFlush = test::readFile(fileLogger.logFileURL());

    CaptureStdout();
    // Three more intervals pass with an empty queue. The whole file is compared, header included,
    // so even an empty line would be noticed.
    clock.advance(3.0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(test::readFile(fileLogger.logFileURL()), afterFirstFlush);
}

TEST_F(BufferedLoggerTest, FlushNowWritesWhatIsQueuedWithoutWaitingForTheTimer) {
    BufferedLogger logger(fileLogger);
    CaptureStdout();
    logger.log("a");
    logger.log("b");
    // The clock isn't advanced in this test, so the lines can't come from the timer.
    logger.flushNow();
    EXPECT_EQ(GetCapturedStdout(), "a\nb\n");  // each line once
    const auto lines = logLines(fileLogger.logFileURL());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] a"), std::string::npos);
    EXPECT_NE(lines[1].find("] b"), std::string::npos);
}

// The shared loggers redirect standard error, so this runs in a child process that logs
// through them and exits at once, long before the first timer tick.
TEST(BufferedLoggerExitTest, LinesQueuedJustBeforeANormalExitAreWritten) {
    // In this style the child starts the program anew and runs the test body from the top until it
    // reaches EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static constexpr const char* handOver = "VANTREL_TEST_EXIT_DATA_HOME";
    test::TempDir dir;
    // The child re-runs this test body: it must use the parent's folder.
    const char* inherited = std::getenv(handOver);
    // The parent finds the variable unset and uses its own folder; the child finds it set and uses
    // the parent's. The value is copied into a string before setenv, which may invalidate the
    // pointer from getenv.
    const std::string dataHome = inherited ? inherited : dir.path().string();
    ::setenv(handOver, dataHome.c_str(), 1);

    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            if (!std::freopen("/dev/null", "w", stdout)) std::exit(2);
            VT_BLOG("queued before exit 1");
            VT_BLOG("queued before exit 2");
            std::error_code ec;
            fs::remove_all(test::scratchRoot(), ec);  // the child's own scratch folder
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    ::unsetenv(handOver);

    // Read by the parent once the child has ended, so both lines must have been written during the
    // child's exit.
    const auto lines = logLines(fs::path(dataHome) / "Plumbrook" / "plumbrook.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("] queued before exit 1"), std::string::npos);
    EXPECT_NE(lines[1].find("] queued before exit 2"), std::string::npos);
}

}  // namespace
}  // namespace vt
