// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Migrations/SandboxDataMigration.h"

#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::UserDefaults;

// The migration sets this key once it has run, and a set key turns the next run into a no-op.
// Tests that run it repeatedly must therefore remove the key in between.
constexpr const char* kSandboxFlag = "VTSandboxDataMigrationV1Done";

// Every test works inside its own temporary folder: the old data below `home`, the container below
// `container`, the preferences below `prefs`. The paths in `context()` and the `source` and
// `destination` members are spelled out separately, so a change to one must be made to the other.
class SandboxDataMigrationTests : public ::testing::Test {
protected:
    // Builds a fresh context for a run that is allowed to migrate; a test that wants another
    // outcome changes the returned copy. The migration adds the last folder name itself, which is
    // why `applicationSupport` stops one level above `destination`.
    SandboxDataMigrationContext context() {
        SandboxDataMigrationContext c;
        c.sandboxed = true;
        c.standardDefaults = &standard;
        c.realHome = root / "home";
        c.applicationSupport = root / "container/Data/.local/share";
        // Captures the fixture, so the context must not be used after the test ends.
        c.log = [this](const std::string& line) { logged.push_back(line); };
        return c;
    }

    // Lists folders as well as files, hidden ones included, as paths relative to `folder`. The
    // sort is needed because directory iteration has no defined order. A missing folder makes the
    // iterator throw, which fails the test.
    std::vector<std::string> filesBelow(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Must stay the first member: the paths and the defaults below are initialised from it, in
    // order of declaration.
    test::TempDir root;
    const fs::path source = root / "home/.local/share/Plumbrook";
    const fs::path destination = root / "container/Data/.local/share/Plumbrook";
    UserDefaults standard{"com.int.korvax.mistgarden", root / "prefs"};
    std::vector<std::string> logged;
};

TEST_F(SandboxDataMigrationTests, MergesIntoTheContainerAndSkipsStagingAtAnyDepth) {
    test::writeFile(source / "plumbrook.log", "log");
    test::writeFile(source / ".hidden", "h");
    test::writeFile(source / "staging/upload.part", "s");
    test::writeFile(source / "sync/state.json", "{}");
    test::writeFile(source / "sync/staging/chunk", "s");
    test::writeFile(source / "OfflineDisks/Card/index.json", "old");
    test::writeFile(source / "OfflineDisks/Card/sidecars/a.xmp", "x");
    test::writeFile(source / "OfflineDisks/staging/b", "s");
    // Makes OfflineDisks and Card exist on both sides, so the migration has to descend into them
    // instead of copying them whole. The container's own index.json must win over the old one.
    test::writeFile(destination / "OfflineDisks/Card/index.json", "container");

    migrateSandboxData(context());

    // Copied: plumbrook.log, .hidden, sync (one folder), OfflineDisks/Card/sidecars.
    EXPECT_EQ(logged, (std::vector<std::string>{"📦 Sandbox: migrated 4 items from " + source.string() + " → " +
                                                destination.string()}));
    // Comparing the whole list also proves the absence of staging at the top, in sync and in
    // OfflineDisks. The one in sync matters most: sync is copied as one item, yet the folder
    // inside it is still left out.
    EXPECT_EQ(filesBelow(destination),
              (std::vector<std::string>{".hidden", "OfflineDisks", "OfflineDisks/Card", "OfflineDisks/Card/index.json",
                                        "OfflineDisks/Card/sidecars", "OfflineDisks/Card/sidecars/a.xmp",
                                        "plumbrook.log", "sync", "sync/state.json"}));
    EXPECT_EQ(test::readFile(destination / "OfflineDisks/Card/index.json"), "container");
    EXPECT_EQ(test::readFile(destination / "sync/state.json"), "{}");
    EXPECT_TRUE(fs::exists(source / "staging/upload.part"));  // the source is only read
    EXPECT_EQ(standard.optionalBool(kSandboxFlag), true);

    // Once only.
    test::writeFile(source / "later.txt", "l");
    logged.clear();
    migrateSandboxData(context());
    EXPECT_TRUE(logged.empty());
    EXPECT_FALSE(fs::exists(destination / "later.txt"));
}

TEST_F(SandboxDataMigrationTests, ItemsThatCannotBeCopiedAreListedUpToTen) {
    // Written first because it brings the source folder into being; mkfifo makes only the pipe and
    // fails without a parent.
    test::writeFile(source / "keep.txt", "k");
    std::vector<std::string> pipes;
    for (int i = 0; i < 12; ++i) {
        pipes.push_back("pipe" + std::to_string(i));
        ASSERT_EQ(::mkfifo((source / pipes.back()).c_str(), 0600), 0);
    }

    migrateSandboxData(context());

    ASSERT_EQ(logged.size(), 1u);
    const std::string prefix = "📦 Sandbox: migrated 1 items; NOT copied 12: ";
    // The message gives the full count of 12 although it names only ten of them.
    ASSERT_EQ(logged[0].rfind(prefix, 0), 0u) << logged[0];
    std::vector<std::string> listed;
    std::string rest = logged[0].substr(prefix.size());
    // Cuts the list at each separator: "pipe3, pipe0" yields "pipe3" with the separator at 5,
    // erases 7 characters and leaves "pipe0", which is added after the loop.
    for (std::size_t at; (at = rest.find(", ")) != std::string::npos; rest.erase(0, at + 2))
        listed.push_back(rest.substr(0, at));
    listed.push_back(rest);
    EXPECT_EQ(listed.size(), 10u);
    // Checks membership only, since the directory order decides which ten pipes are named. Text
    // after the last name would end up in the last entry and fail here.
    for (const auto& name : listed) EXPECT_NE(std::find(pipes.begin(), pipes.end(), name), pipes.end()) << name;
    EXPECT_TRUE(fs::exists(destination / "keep.txt"));
    // Failed items do not hold back the flag, so they are not tried again at the next launch.
    EXPECT_EQ(standard.optionalBool(kSandboxFlag), true);
}

TEST_F(SandboxDataMigrationTests, EveryOutcomeButAnUnknownContainerSetsTheFlag) {
    const struct {
        const char* what;
        std::function<void(SandboxDataMigrationContext&)> prepare;
        std::string log;  // empty: nothing logged
        bool flagged;
    } cases[] = {
        {"not sandboxed", [](SandboxDataMigrationContext& c) { c.sandboxed = false; }, "", false},
        {"no Application Support", [](SandboxDataMigrationContext& c) { c.applicationSupport.reset(); }, "", false},
        {"nothing to migrate", [](SandboxDataMigrationContext&) {},
         "📦 Sandbox: nothing to migrate (no " + source.string() + ")", true},
        {"container in use",
         [&](SandboxDataMigrationContext&) {
             test::writeFile(source / "a.txt", "a");
             test::writeFile(destination / "sync/library.sqlite", "db");
         },
         "📦 Sandbox: the container has sync/library.sqlite already — migration skipped", true},
        {"container not creatable",
         [&](SandboxDataMigrationContext& c) {
             test::writeFile(source / "a.txt", "a");
             test::writeFile(root / "blocker", "file");
             // A regular file stands where the container should be, so no folder can be created
             // below it.
             c.applicationSupport = root / "blocker";
         },
         "⚠️ Sandbox: container cannot be made — ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so folders, flag and log from the previous case have to go
        // first. A flag left set would silence the cases that follow.
        fs::remove_all(root / "home");
        fs::remove_all(root / "container");
        standard.remove(kSandboxFlag);
        logged.clear();

        auto ctx = context();
        c.prepare(ctx);
        migrateSandboxData(ctx);
        if (c.log.empty()) {
            EXPECT_TRUE(logged.empty());
        } else {
            ASSERT_EQ(logged.size(), 1u);
            // Compares only the beginning, because the message about a container that cannot be
            // made goes on with the reason.
            EXPECT_EQ(logged[0].rfind(c.log, 0), 0u) << logged[0];
        }
        EXPECT_EQ(standard.boolValue(kSandboxFlag), c.flagged);
        EXPECT_FALSE(fs::exists(destination / "a.txt"));
    }
}

}  // namespace
}  // namespace vt
