// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/RawProxy/ProxyCrashFenceRecovery.h"
#include "Cache/RawProxy/ProxyQuarantine.h"
#include "Cache/RawProxy/RawProxyRenderer.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

constexpr const char* pathsKey = "VTProxyQuarantinedPaths";
constexpr const char* buildKey = "VTProxyQuarantineBuild";

std::optional<std::string> fenceContents() {
    if (!fs::exists(proxyCrashFencePath())) return std::nullopt;
    return test::readFile(proxyCrashFencePath());
}

// Every line the action sends to the buffered log, read back from the log file (standard
// output also carries whatever else the process prints).
std::vector<std::string> linesLoggedBy(const std::function<void()>& action) {
    BufferedLogger::shared().flushNow();
    const fs::path file = FileLogger::shared().logFileURL();
    std::error_code ec;
    const auto before = fs::file_size(file, ec);
    action();
    BufferedLogger::shared().flushNow();
    const std::string text = test::readFile(file).substr(ec ? 0 : before);
    std::vector<std::string> lines;
    std::istringstream in(text);
    static constexpr std::string_view origin = "] [BufferedLogger.cpp:";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(origin);
        if (at == std::string::npos) continue;
        const auto start = line.find("] ", at + origin.size());
        if (start != std::string::npos) lines.push_back(line.substr(start + 2));
    }
    return lines;
}

// An exporter that succeeds with `written` after `seconds` of the manual clock, or fails.
RawProxyExporter fakeExporter(platform::ManualClock* clock, double seconds, bool succeed, std::int64_t written) {
    return [=](const fs::path&, const std::string&, std::int64_t, bool, std::int64_t* writtenLongEdge,
               PBProxyExportError* error) {
        *writtenLongEdge = 0;
        if (clock) clock->advance(platform::Duration(seconds));
        if (!succeed) {
            *error = {2, "RAW decoding failed"};
            return false;
        }
        *writtenLongEdge = written;
        return true;
    };
}

class RawProxyTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        BufferedLogger::shared().flushNow();
        reset();
    }
    static void reset() {
        removeProxyCrashFence();
        platform::UserDefaults::standard().remove(pathsKey);
        platform::UserDefaults::standard().remove(buildKey);
    }

    fs::path raw(const std::string& name) const { return platform::standardizedPath(dir / name); }

    test::TempDir dir;
};

TEST_F(RawProxyTest, NonRawSourcesAreRefusedSilentlyWithoutTouchingTheFence) {
    test::writeFile(proxyCrashFencePath(), "/earlier/crash.nef");
    int calls = 0;
    RawProxyServices services;
    services.exporter = [&](const fs::path&, const std::string&, std::int64_t, bool, std::int64_t*,
                            PBProxyExportError*) {
        ++calls;
        return true;
    };
    for (const char* name : {"photo.jpg", "photo.HEIC", "scan.tif", "old.x3f", "dng", "noextension"}) {
        SCOPED_TRACE(name);
        std::optional<std::int64_t> result = 1;
        EXPECT_TRUE(linesLoggedBy([&] { result = renderRawProxy(dir / name, dir / "out.heic", 4096, true, services); }).empty());
        EXPECT_FALSE(result);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(fenceContents(), "/earlier/crash.nef");
}

TEST_F(RawProxyTest, CompletedRenderLogsHoldsTheSchedulerAndLeavesNoFence) {
    struct Case {
        const char* label;
        bool hdr;
        bool succeed;
        std::int64_t written;
        double seconds;
        std::optional<std::int64_t> result;
        std::string lastLine;
        double hold;  // 0: the scheduler is not held back
    };
    const std::vector<Case> cases = {
        {"hdr", true, true, 4096, 1.5, 4096, "🎞 RAW PROXY: IMG_7.DNG → 4096px (neutral, HEIC 10-bit Rec.2100 PQ) in 1.50s", 1.5},
        {"sdr long", false, true, 3000, 10, 3000, "🎞 RAW PROXY: IMG_7.DNG → 3000px (neutral, HEIC 8-bit sRGB) in 10.00s", 3.0},
        {"sdr quick", false, true, 1024, 0.1, 1024, "🎞 RAW PROXY: IMG_7.DNG → 1024px (neutral, HEIC 8-bit sRGB) in 0.10s", 0.25},
        // Reported success without a size: logged and held, but nothing is returned.
        {"no size", false, true, 0, 0.5, std::nullopt, "🎞 RAW PROXY: IMG_7.DNG → 0px (neutral, HEIC 8-bit sRGB) in 0.50s", 0.5},
        {"hdr fails", true, false, 0, 2, std::nullopt, "🎞 RAW PROXY: IMG_7.DNG HDR PQ failed — RAW decoding failed", 0},
        {"sdr fails", false, false, 0, 2, std::nullopt, "🎞 RAW PROXY: IMG_7.DNG SDR failed — RAW decoding failed", 0},
    };
    test::ManualClockScope clock;
    const fs::path source = dir / "sub/../IMG_7.DNG";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ThumbnailScheduler scheduler;
        std::optional<std::string> fenceDuringRender;
        RawProxyServices services;
        services.scheduler = &scheduler;
        services.exporter = [&, inner = fakeExporter(&clock.clock(), c.seconds, c.succeed, c.written)](
                                const fs::path& url, const std::string& toPath, std::int64_t longEdge, bool hdrPQ,
                                std::int64_t* written, PBProxyExportError* error) {
            EXPECT_EQ(url, source);
            EXPECT_EQ(toPath, (dir / "proxy.heic").string());
            EXPECT_EQ(longEdge, 4096);
            EXPECT_EQ(hdrPQ, c.hdr);
            fenceDuringRender = fenceContents();
            return inner(url, toPath, longEdge, hdrPQ, written, error);
        };
        std::optional<std::int64_t> result;
        const auto lines = linesLoggedBy([&] { result = renderRawProxy(source, dir / "proxy.heic", 4096, c.hdr, services); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lines, (std::vector<std::string>{"🎞 RAW PROXY: rendering IMG_7.DNG…", c.lastLine}));
        EXPECT_EQ(fenceDuringRender, (dir / "IMG_7.DNG").string());  // the standardised path
        EXPECT_FALSE(fenceContents());
        if (c.hold > 0)
            EXPECT_NEAR(scheduler.holdWindows().interactionUntil - ThumbnailScheduler::holdClockNow(), c.hold, 1e-6);
        else
            EXPECT_EQ(scheduler.holdWindows().interactionUntil, 0);
    }
}

TEST_F(RawProxyTest, ExporterExceptionStillRemovesTheFenceAndReleasesTheLock) {
    ThumbnailScheduler scheduler;
    RawProxyServices services;
    services.scheduler = &scheduler;
    services.exporter = [](const fs::path&, const std::string&, std::int64_t, bool, std::int64_t*,
                           PBProxyExportError*) -> bool { throw std::runtime_error("exporter gone"); };
    EXPECT_THROW((void)renderRawProxy(raw("a.nef"), dir / "a.heic", 4096, false, services), std::runtime_error);
    EXPECT_FALSE(fenceContents());
    services.exporter = fakeExporter(nullptr, 0, true, 10);
    EXPECT_EQ(renderRawProxy(raw("a.nef"), dir / "a.heic", 4096, false, services), 10);
}

// Starts this test program again running only RawProxyCrashChild, in this process's folders.
pid_t spawnCrashChild(const fs::path& source, const fs::path& destination, int killer) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string("VANTREL_TEST_SHARED_SCRATCH=") + std::getenv("VANTREL_TEST_SCRATCH"));
    environment.push_back("VT_CRASH_CHILD_SOURCE=" + source.string());
    environment.push_back("VT_CRASH_CHILD_DESTINATION=" + destination.string());
    environment.push_back("VT_CRASH_CHILD_SIGNAL=" + std::to_string(killer));
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=RawProxyCrashChild.DISABLED_RendersAndDies";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    return ::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

// The child of the test below: renders with an exporter that kills the process.
TEST(RawProxyCrashChild, DISABLED_RendersAndDies) {
    const char* source = std::getenv("VT_CRASH_CHILD_SOURCE");
    const char* destination = std::getenv("VT_CRASH_CHILD_DESTINATION");
    const char* killerText = std::getenv("VT_CRASH_CHILD_SIGNAL");
    if (!source || !destination || !killerText) GTEST_SKIP() << "only run as the crash test's child";
    ::alarm(30);  // a hung child fails the test instead of hanging it
    // The child shares the parent's Application Support folder for the fence; a log of the
    // same name would be rotated away from under the parent, whose later lines then go to a
    // file its tests no longer read.
    FileLogger::setSharedFileNames({"crash-child.log", "crash-child-previous.log"});
    const int killer = std::atoi(killerText);
    std::signal(SIGSEGV, SIG_DFL);
    RawProxyServices services;
    services.exporter = [killer](const fs::path&, const std::string&, std::int64_t, bool, std::int64_t*,
                                 PBProxyExportError*) -> bool {
        // Whether the child's buffered lines reach its log before it dies depends on the
        // machine's load; writing them now makes every run see the log it opens.
        BufferedLogger::shared().flushNow();
        if (killer == SIGSEGV) std::raise(SIGSEGV);
        std::abort();
    };
    (void)renderRawProxy(source, destination, 4096, true, services);
    ::_exit(0);
}

// A render that kills the process leaves the fence; the next start quarantines the file for
// this build, and a new build tries it again.
TEST_F(RawProxyTest, RenderThatKillsTheProcessIsQuarantinedUntilTheBuildChanges) {
    for (const int killer : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(killer);
        reset();
        const fs::path source = raw(killer == SIGSEGV ? "crash.cr2" : "abort.arw");
        const fs::path destination = dir / "proxy.heic";

        // The child only reads what is already settled here: no defaults write is pending, no
        // log line queued, the build stored.
        EXPECT_TRUE(quarantinedProxyPaths().empty());
        platform::UserDefaults::standard().synchronize();
        BufferedLogger::shared().flushNow();

        // A fresh process of this program, not a fork: a fork of this multi-threaded process
        // could inherit a lock some other thread held at that moment and hang.
        const pid_t child = spawnCrashChild(source, destination, killer);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child status " << status;
        EXPECT_EQ(WTERMSIG(status), killer);
        EXPECT_EQ(fenceContents(), source.string());

        std::optional<std::string> recovered;
        EXPECT_EQ(linesLoggedBy([&] { recovered = recoverProxyCrashFence(); }),
                  std::vector<std::string>{"🎞 RAW PROXY: " + source.filename().string() +
                                           " killed the previous session — in QUARANTINE, its proxy bit settled"});
        EXPECT_EQ(recovered, source.string());
        EXPECT_FALSE(fenceContents());
        EXPECT_EQ(quarantinedProxyPaths(), std::vector<std::string>{source.string()});

        int calls = 0;
        RawProxyServices services;
        ThumbnailScheduler scheduler;
        services.scheduler = &scheduler;
        services.exporter = [&, inner = fakeExporter(nullptr, 0, true, 4096)](
                                const fs::path& url, const std::string& to, std::int64_t edge, bool hdr,
                                std::int64_t* written, PBProxyExportError* error) {
            ++calls;
            return inner(url, to, edge, hdr, written, error);
        };
        std::optional<std::int64_t> result = 1;
        EXPECT_EQ(linesLoggedBy([&] { result = renderRawProxy(source, destination, 4096, true, services); }),
                  std::vector<std::string>{"🎞 RAW PROXY: " + source.filename().string() +
                                           " in QUARANTINE (it killed a session) — skipped"});
        EXPECT_FALSE(result);
        EXPECT_EQ(calls, 0);
        // Another file renders meanwhile.
        EXPECT_EQ(renderRawProxy(raw("fine.nef"), destination, 4096, true, services), 4096);

        // The list belongs to another build now: it is dropped and the file is tried again.
        platform::UserDefaults::standard().set(buildKey, "older-build");
        EXPECT_EQ(renderRawProxy(source, destination, 4096, true, services), 4096);
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(platform::UserDefaults::standard().object(pathsKey));
        EXPECT_EQ(platform::UserDefaults::standard().string(buildKey), bundleBuildVersion());
    }
}

TEST_F(RawProxyTest, RecoveryLeavesAnEmptyOrUnreadableFenceAlone) {
    EXPECT_FALSE(recoverProxyCrashFence());  // no fence

    for (const std::string& contents : {std::string(), std::string("/photos/\xff\xfe.nef")}) {
        test::writeFile(proxyCrashFencePath(), contents);
        EXPECT_TRUE(linesLoggedBy([] { EXPECT_FALSE(recoverProxyCrashFence()); }).empty());
        EXPECT_EQ(fenceContents(), contents);
    }
    EXPECT_TRUE(quarantinedProxyPaths().empty());
}

TEST_F(RawProxyTest, QuarantineBelongsToOneBuild) {
    EXPECT_NE(bundleBuildVersion(), "?");  // this build carries its version
    EXPECT_FALSE(bundleBuildVersion().empty());

    quarantineProxyPath("/photos/a.nef");
    quarantineProxyPath("/photos/b.cr2");
    quarantineProxyPath("/photos/a.nef");  // already there: nothing changes
    EXPECT_EQ(quarantinedProxyPaths(), (std::vector<std::string>{"/photos/a.nef", "/photos/b.cr2"}));
    EXPECT_EQ(platform::UserDefaults::standard().string(buildKey), bundleBuildVersion());

    // A list stored without a build is dropped on the first read.
    platform::UserDefaults::standard().remove(buildKey);
    EXPECT_TRUE(quarantinedProxyPaths().empty());
    EXPECT_FALSE(platform::UserDefaults::standard().object(pathsKey));
    EXPECT_EQ(platform::UserDefaults::standard().string(buildKey), bundleBuildVersion());

    // Adding under a new build starts a fresh list.
    platform::UserDefaults::standard().set(pathsKey, ValueArray{"/photos/old.nef"});
    platform::UserDefaults::standard().set(buildKey, "older-build");
    quarantineProxyPath("/photos/c.raf");
    EXPECT_EQ(quarantinedProxyPaths(), std::vector<std::string>{"/photos/c.raf"});
}

TEST_F(RawProxyTest, RendersFromTwoThreadsRunOneAfterTheOther) {
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> foreignFences{0};
    ThumbnailScheduler scheduler;
    RawProxyServices services;
    services.scheduler = &scheduler;
    services.exporter = [&](const fs::path& url, const std::string&, std::int64_t, bool, std::int64_t* written,
                            PBProxyExportError*) {
        if (running.fetch_add(1) != 0) ++overlaps;
        if (fenceContents() != url.string()) ++foreignFences;
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();  // give the other thread every chance
        running.fetch_sub(1);
        *written = 100;
        return true;
    };
    auto renderMany = [&](const std::string& prefix) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(renderRawProxy(raw(prefix + std::to_string(i) + ".nef"), dir / (prefix + ".heic"), 512, false,
                                     services),
                      100);
    };
    std::thread first(renderMany, "first");
    std::thread second(renderMany, "second");
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(foreignFences.load(), 0);
    EXPECT_FALSE(fenceContents());
}

// The develop engine's own exporter on a real camera file.
TEST_F(RawProxyTest, RendersARealDng) {
    ThumbnailScheduler scheduler;
    RawProxyServices services;
    services.scheduler = &scheduler;
    const fs::path destination = dir / "proxy.heic";
    const auto written =
        renderRawProxy(test::fixturesDir() / "exiftool-12.57/DNG.dng", destination, 512, false, services);
    ASSERT_TRUE(written);
    EXPECT_GE(*written, 1);
    EXPECT_LE(*written, 512);
    auto image = platform::ImageSource::open(destination);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(std::max(image->properties().pixelWidth, image->properties().pixelHeight), *written);
    EXPECT_FALSE(fenceContents());
    EXPECT_GT(scheduler.holdWindows().interactionUntil, 0);
}

}  // namespace
}  // namespace vt
