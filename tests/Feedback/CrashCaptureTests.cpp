// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Crash/CrashHandlers.h"
#include "Feedback/Crash/CrashReport.h"
#include "Feedback/FakeFeedbackServer.h"
#include "Feedback/FakePathMonitor.h"
#include "Feedback/FeedbackOutboxStore.h"
#include "Feedback/FeedbackSettings.h"
#include "Feedback/FeedbackTransport.h"
#include "Feedback/ZUVEFeedbackQueue.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/JSON.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Points Application Support at a folder of its own. The death tests run their statement in a
// fresh copy of this program (a forked copy of a process with threads may not start any), which
// runs the test from its start: that copy finds the parent's folder in its environment and
// writes there.
struct SupportFolder {
    static constexpr const char* inheritedName = "VT_CRASH_TEST_SUPPORT";
    // Members are set up before the constructor's body runs, so the shared logger is reached here
    // while XDG_DATA_HOME still has its old value.
    FileLogger& logger = FileLogger::shared();
    std::optional<test::TempDir> own;
    fs::path path;
    // An unset variable is remembered as "", and the destructor then sets it to "" instead of
    // removing it; the XDG base directory rules treat both the same.
    std::string previous = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    SupportFolder() {
        // The copy finds the variable and leaves `own` empty, so the folder stays the parent's to
        // delete; the parent finds none and makes one.
        if (const char* inherited = std::getenv(inheritedName)) {
            path = inherited;
        } else {
            path = own.emplace().path();
            ::setenv(inheritedName, path.c_str(), 1);
        }
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~SupportFolder() {
        ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        // The variable must go together with the folder it names, or the next SupportFolder in
        // this process would take it for an inherited one and use a deleted folder.
        if (own) ::unsetenv(inheritedName);
    }
    fs::path note() const { return path / "Plumbrook" / "pending_crash.txt"; }
};

// Deep enough to overflow any thread's stack; the volatile limit hides that from the compiler.
volatile int recursionLimit = 1 << 30;
// Each call holds at least 512 bytes of stack, so an 8 MiB stack is used up within 16384 calls,
// far below the limit of 1 << 30.
int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= recursionLimit) return frame[0];
    // Adding to the result after the call keeps the frame in use, so the compiler can't turn the
    // recursion into a loop that needs no more stack.
    return recurse(depth + 1) + frame[0];
}

// Marks a queue as current on the calling thread, without dispatching anything, and then faults;
// the label is what the note is expected to carry in its "queue:" line.
void faultInQueueItem(const char* label) {
    auto queue = DispatchQueue::serial(label);
    detail::CurrentQueueScope item(queue.get());
    // A page that may not be touched (page zero is not a sure fault on every machine).
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int* volatile forbidden = static_cast<int*>(page);
    *forbidden = 1;
}

// The handler restores the action that was there before it and raises the signal again. Under
// a sanitizer that action is the sanitizer's own fault handler, which reports the fault and
// ends the process with its exit code (ThreadSanitizer 66, AddressSanitizer 1) instead of the
// signal.
bool endedBySegmentationFault(int status) {
#if defined(__SANITIZE_THREAD__)
    if (WIFEXITED(status) && WEXITSTATUS(status) == 66) return true;
#endif
#if defined(__SANITIZE_ADDRESS__)
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return true;
#endif
    return ::testing::KilledBySignal(SIGSEGV)(status);
}

}  // namespace

TEST(CrashCaptureDeathTest, AFatalSignalLeavesAPrivateNoteAndStillKillsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Must come before EXPECT_EXIT: the copy inherits the environment as it is when it starts, and
    // the parent later reads the note from the same folder.
    SupportFolder support;
    EXPECT_EXIT(
        {
            installCrashHandlersOnly();
            faultInQueueItem("plumbrook.test");
        },
        endedBySegmentationFault, "");
    const std::string note = test::readFile(support.note());
    // rfind with position 0 matches at the start or not at all, so this is a "starts with" test;
    // 11 is SIGSEGV on Linux.
    EXPECT_EQ(note.rfind("NATIVE SIGNAL 11\nimage: ", 0), 0u) << note;
    EXPECT_NE(note.find("\nload address: 0x"), std::string::npos);
    EXPECT_NE(note.find("\nsignal backtrace:\n"), std::string::npos);
    const std::string tail = "queue: plumbrook.test\n";
    ASSERT_GE(note.size(), tail.size());
    EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
    struct stat info {};
    ASSERT_EQ(::stat(support.note().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A handler can't run on the stack that has just overflowed, so a note proves that it had another
// one. Alternate signal stacks belong to a thread, which is why the setup runs on the worker
// itself and before the recursion.
TEST(CrashCaptureDeathTest, AStackOverflowOnAQueueThreadStillLeavesANote) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SupportFolder support;
    EXPECT_EXIT(
        {
            installCrashHandlersOnly();
            std::thread worker([] {
                detail::runQueueThreadSetup();  // as a pool thread does before its first item
                auto queue = DispatchQueue::serial("plumbrook.deep");
                detail::CurrentQueueScope item(queue.get());
                recurse(0);
            });
            worker.join();
        },
        endedBySegmentationFault, "");
    const std::string note = test::readFile(support.note());
    EXPECT_EQ(note.rfind("NATIVE SIGNAL 11\n", 0), 0u) << note.substr(0, 200);
    EXPECT_NE(note.find("queue: plumbrook.deep\n"), std::string::npos);
}

// An exception that leaves a thread's function calls std::terminate, which ends in abort and so in
// SIGABRT. The note gets two parts: the exception first, then the signal, which has to be added to
// the file and not replace it.
TEST(CrashCaptureDeathTest, AnUncaughtExceptionsNoteSurvivesTheAbortThatFollows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SupportFolder support;
    EXPECT_EXIT(
        {
            installCrashHandlersOnly();
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    const std::string note = test::readFile(support.note());
    EXPECT_EQ(note.rfind("NATIVE EXCEPTION\nname: std::runtime_error\nreason: boom\nuserInfo: {}\ncall stack:\n", 0), 0u)
        << note;
    EXPECT_NE(note.find("\nNATIVE SIGNAL 6\n"), std::string::npos);
}

TEST(CrashCapture, NumbersAndExceptionNotesAreFramedExactly) {
    test::TempDir dir;
    const fs::path file = dir.path() / "n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    // Zero must still give one digit, and INT64_MIN has no positive counterpart in 64 bits, so
    // simply negating a negative number would overflow.
    for (std::int64_t v : {std::int64_t(0), std::int64_t(7), std::int64_t(-42), INT64_MIN}) {
        writeDecimal(fd, v);
        ::write(fd, ",", 1);
    }
    ::close(fd);
    EXPECT_EQ(test::readFile(file), "0,7,-42,-9223372036854775808,");

    EXPECT_EQ(exceptionNoteText("E", std::nullopt, "{}", {"a", "b"}),
              "NATIVE EXCEPTION\nname: E\nreason: (nil)\nuserInfo: {}\ncall stack:\na\nb");
    EXPECT_EQ(mainImageInfo().rfind("\nimage: /", 0), 0u);
}

namespace {

// The next launch: an outbox of its own on the fake service.
class CrashReportSending : public ::testing::Test {
protected:
    // The queue gets a plain pointer to the transport, so it must not outlive that member;
    // TearDown lets go of it before the members are destroyed.
    void SetUp() override {
        defaults.set(feedbackEndpointKey, server.baseURL());
        defaults.set(feedbackIngestKeyKey, server.expectedKey());
        queue = std::make_shared<ZUVEFeedbackQueue>(ZUVEFeedbackQueue::Dependencies{
            std::make_unique<test::FakePathMonitor>(), store, &transport});
    }
    // The order matters. The prompt goes first because a test's prompt holds references to locals
    // that are gone by now; then the main queue is emptied while the feedback queue that waiting
    // items may point to still exists.
    void TearDown() override {
        setCrashReportConsentPrompt({});
        MainQueue::drain();
        queue.reset();
    }
    void leaveNote(const std::string& text) { test::writeFile(support.note(), text); }
    void sendPending() {
        sendPendingCrashReport({queue.get(), &defaults});
        MainQueue::drain();
    }
    // A body that isn't a JSON object gives an empty map, so that a later at() throws and fails
    // the test. An index past the last report throws as well.
    ValueMap report(std::size_t i) {
        auto parsed = parseJSON(server.reports().at(i).body);
        return parsed && parsed->asMap() ? *parsed->asMap() : ValueMap{};
    }

    test::ManualClockScope clock;
    SupportFolder support;
    test::TempDir dir;
    test::FakeFeedbackServer server;
    UserDefaults defaults{"crash-tests", dir.path() / "config"};
    FeedbackTransport transport{defaults, 2.0};
    std::shared_ptr<FeedbackOutboxStore> store = std::make_shared<FeedbackOutboxStore>(
        [this] { return std::optional<fs::path>(dir.path() / "support"); });
    std::shared_ptr<ZUVEFeedbackQueue> queue;
};

}  // namespace

TEST_F(CrashReportSending, WithConsentTheNoteIsSentRedactedCutAndDeleted) {
    defaults.set(crashReportConsentKey, Value("always"));
    const std::string home = Paths::home().string();
    // The launch that reports isn't the run that crashed, so the log tail is taken from the
    // previous run's file. The address in it must lose its path and token but keep its host.
    test::writeFile(FileLogger::shared().previousLogFileURL(),
                    "old run line " + home + "/Pictures/x.raw https://share.example.com/g/token123\n");
    std::string longLine;
    for (int i = 0; i < 200; ++i) longLine += "e\u0301";  // 200 characters, 600 bytes
    leaveNote("\n\nNATIVE SIGNAL 11 " + longLine + "\nimage: " + home + "/bin/vantrel\n" + std::string(70000, 'x'));

    sendPending();
    ASSERT_EQ(server.reports().size(), 1u);
    EXPECT_TRUE(server.reports()[0].isReportPayload);
    const ValueMap r = report(0);
    const std::string message = r.at("message").stringOr("");
    // The first line with text is cut to 180 characters, the prefix "CRASH: " not counted. "NATIVE
    // SIGNAL 11 " takes 17, which leaves 163 accented letters of 3 bytes, or 489 bytes.
    EXPECT_EQ(message, "CRASH: NATIVE SIGNAL 11 " + longLine.substr(0, 3 * (180 - 17)));
    EXPECT_EQ(r.at("type").stringOr(""), "error");
    const std::string stack = r.at("stack").stringOr("");
    // The cut falls at 60000 characters, not bytes: the 200 accented letters add two extra bytes
    // each, so 60400 bytes are expected.
    EXPECT_EQ(stack.size(), 60000u + 400u);  // each "e\u0301" is one character of 3 bytes
    EXPECT_NE(stack.find("image: ~/bin/vantrel"), std::string::npos);
    const ValueMap context = *r.at("context").asMap();
    EXPECT_EQ(context.at("source").stringOr(""), "crash");
    const std::string tail = context.at("log_tail").stringOr("");
    EXPECT_NE(tail.find("old run line ~/Pictures/x.raw https://share.example.com"), std::string::npos) << tail;
    EXPECT_EQ(server.reports()[0].body.find(home), std::string::npos);
    EXPECT_EQ(server.reports()[0].body.find("token123"), std::string::npos);
    EXPECT_FALSE(fs::exists(support.note()));

    sendPending();  // a second launch without a crash sends nothing
    EXPECT_EQ(server.reports().size(), 1u);
}

TEST_F(CrashReportSending, WithoutConsentNothingLeavesBeforeTheQuestionIsAnswered) {
    // Keeping the callbacks lets the test look at the state between the question and its answer.
    std::vector<std::function<void(CrashReportAnswer)>> answers;
    std::string details;
    setCrashReportConsentPrompt([&](const std::string& d, std::function<void(CrashReportAnswer)> answer) {
        details = d;
        answers.push_back(std::move(answer));
    });
    leaveNote("NATIVE SIGNAL 6\nat " + Paths::home().string() + "/x\n");
    sendPendingCrashReport({queue.get(), &defaults});
    EXPECT_TRUE(answers.empty());  // asked after launch, not during it
    MainQueue::drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(details, "NATIVE SIGNAL 6\nat ~/x\n");
    EXPECT_TRUE(server.reports().empty());
    // The note stays while the question is open; deleting it earlier would lose the report if the
    // program ended before an answer.
    EXPECT_TRUE(fs::exists(support.note()));

    answers[0]({.send = true, .always = true});
    MainQueue::drain();
    ASSERT_EQ(server.reports().size(), 1u);
    EXPECT_EQ(report(0).at("message").stringOr(""), "CRASH: NATIVE SIGNAL 6");
    EXPECT_EQ(defaults.string(crashReportConsentKey), "always");
    EXPECT_FALSE(fs::exists(support.note()));

    // Don't Send deletes the note; remembered, later notes go unasked and unsent.
    defaults.remove(crashReportConsentKey);
    leaveNote("NATIVE SIGNAL 11\n");
    sendPending();
    ASSERT_EQ(answers.size(), 2u);
    answers[1]({.send = false, .always = true});
    MainQueue::drain();
    EXPECT_FALSE(fs::exists(support.note()));
    EXPECT_EQ(defaults.string(crashReportConsentKey), "never");
    leaveNote("NATIVE SIGNAL 4\n");
    sendPending();
    // The remembered "never" keeps the count at two questions, yet the note is still deleted, so
    // the next launch doesn't meet it again.
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_FALSE(fs::exists(support.note()));
    EXPECT_EQ(server.reports().size(), 1u);
}

TEST_F(CrashReportSending, UnreadableNotesStayAndOnlyEmptyLinesBecomeCrash) {
    defaults.set(crashReportConsentKey, Value("always"));
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so the second note can't be read as
    // text.
    for (const std::string& bad : {std::string(), std::string("NATIVE \xff\xfe")}) {
        leaveNote(bad);
        sendPending();
        EXPECT_TRUE(fs::exists(support.note()));
    }
    EXPECT_TRUE(server.reports().empty());

    // This note is readable but has no line with text, so the message falls back to the word
    // "crash".
    leaveNote("\n\n\n");
    sendPending();
    ASSERT_EQ(server.reports().size(), 1u);
    EXPECT_EQ(report(0).at("message").stringOr(""), "CRASH: crash");
}
