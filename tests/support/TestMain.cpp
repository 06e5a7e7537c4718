// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry: every test process gets its own HOME and XDG folders below a fresh scratch
// folder, so no test ever reads or writes the real home, and the main queue is the test
// thread's. A child started by a test with VANTREL_TEST_SHARED_SCRATCH uses its parent's.
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/ProcessEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path makeScratch() {
    std::string templ = (fs::temp_directory_path() / "vantrel-test-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (!made) std::abort();
    return fs::path(made);
}

void pointEnvironmentAt(const fs::path& root) {
    auto set = [&](const char* name, const fs::path& p) {
        fs::create_directories(p);
        ::setenv(name, p.c_str(), 1);
    };
    set("VANTREL_TEST_SCRATCH", root);
    set("HOME", root / "home");
    set("XDG_DATA_HOME", root / "home/.local/share");
    set("XDG_CACHE_HOME", root / "home/.cache");
    set("XDG_CONFIG_HOME", root / "home/.config");
    set("XDG_STATE_HOME", root / "home/.local/state");
    set("XDG_RUNTIME_DIR", root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);  // what Qt expects of a runtime folder
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
}

fs::path gScratch;

void removeScratch() {
    std::error_code ec;
    fs::remove_all(gScratch, ec);
}

}  // namespace

int main(int argc, char** argv) {
    // A test may start this program again as a child that must see its folders; the parent
    // owns them and removes them.
    if (const char* shared = std::getenv("VANTREL_TEST_SHARED_SCRATCH"); shared && *shared) {
        gScratch = shared;
        pointEnvironmentAt(gScratch);
        // The child runs the one case it was started for, whatever shard its parent ran.
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
    } else {
        gScratch = makeScratch();
        pointEnvironmentAt(gScratch);
        // Registered first so that it runs last, after the exit hooks of the services the tests
        // used (the buffered log writes its remaining lines at exit).
        vt::platform::atProcessEnd(removeScratch);
    }
    vt::platform::MainQueue::adoptCurrentThreadAsMain();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // exit's handlers would run the leak check; the process ends without them.
    __lsan_do_leak_check();
#endif
    // As the program does on quit: a worker still finishing a test's last job must not find
    // the static objects it uses destroyed under it.
    vt::platform::endProcess(status);
}

// Leaks inside the libraries we link that nothing of ours can free: the HEVC encoder behind
// libheif keeps about a kilobyte per encoded image, fontconfig keeps its caches, and
// LibRaw's CR3 decoder loses a small block on a truncated file. Defined here, beside main,
// so that every test program carries it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n"
           "leak:libfontconfig.so\n"
           "leak:crxSetupSubbandData\n";
}

// The HEVC encoder behind libheif hands its frames between its own worker threads with
// synchronisation ThreadSanitizer cannot see (the library is not instrumented): its races are
// reported between its own threads on memory only it touches.
extern "C" const char* __tsan_default_suppressions() { return "race:libx265.so\n"; }
