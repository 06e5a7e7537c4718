// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Security/VTSecurityScope.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Platform/Volumes/MountTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::SecurityScopedBookmark;
using platform::UserDefaults;

constexpr const char* kKey = "com.plumbrook.lastDirectory";

class VTSecurityScopeTests : public ::testing::Test {
protected:
    // Both the record and the presenter live in process-wide state and would leak into the next
    // test. The presenter also captures locals of the test that set it, so it must not be called
    // after that test returns.
    void TearDown() override {
        UserDefaults::standard().remove(kKey);
        VTSecurityScope::setOpenPanelPresenter(nullptr);
    }
    test::TempDir dir;
};

TEST_F(VTSecurityScopeTests, ReadsRecordsAndPlainPaths) {
    const Bytes data{1, 2, 3};
    const struct {
        const char* what;
        Value stored;
        std::optional<std::string> path;
        std::optional<Bytes> bookmark;
    } cases[] = {
        {"record", Value(ValueMap{{"path", Value("/p/a")}, {"bookmark", Value(data)}}), "/p/a", data},
        {"record without bookmark", Value(ValueMap{{"path", Value("/p/a")}, {"bookmark", Value("text")}}), "/p/a",
         std::nullopt},
        {"record without path text", Value(ValueMap{{"path", Value(3)}}), std::nullopt, std::nullopt},
        {"plain path", Value("/p/b"), "/p/b", std::nullopt},
        {"empty text", Value(""), std::nullopt, std::nullopt},
        {"number", Value(7), std::nullopt, std::nullopt},
    };
    // The stored type decides what is read. A map gives its path if that is text and its bookmark
    // if that is bytes, so a bookmark stored as text is dropped while the path next to it
    // survives. Text outside a map is taken as a path alone, and a number gives neither.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().set(kKey, c.stored);
        const auto record = VTSecurityScope::loadBookmarkRecord(kKey);
        EXPECT_EQ(record.path, c.path);
        EXPECT_EQ(record.bookmark, c.bookmark);
    }
    UserDefaults::standard().set(kKey, Value(""));
    EXPECT_EQ(VTSecurityScope::resolveBookmark(kKey), std::nullopt);
    UserDefaults::standard().set(kKey, Value("/p/b"));
    EXPECT_EQ(VTSecurityScope::resolveBookmark(kKey), fs::path("/p/b"));
    // A plain path resolves without a bookmark, so there is nothing to start access with and no
    // `endAccess` is owed.
    EXPECT_EQ(SecurityScopedBookmark::accessCount("/p/b"), 0);
}

TEST_F(VTSecurityScopeTests, ResolvingStartsAccessAndRenewsAStaleBookmark) {
    const fs::path folder = dir / "Photos";
    fs::create_directories(folder);
    // The folder has to exist at this point, or the record would hold a path without a bookmark.
    VTSecurityScope::saveBookmark(folder, kKey);
    const auto saved = VTSecurityScope::loadBookmarkRecord(kKey);
    ASSERT_EQ(saved.path, folder.string());
    ASSERT_TRUE(saved.bookmark.has_value());

    // A successful resolve also begins access through the shared scope. The caller owes one
    // `endAccess` for it, which takes the count from 1 back to 0.
    EXPECT_EQ(VTSecurityScope::resolveBookmark(kKey), folder);
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 1);
    VTSecurityScope::shared().endAccess(folder);
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 0);
    // A bookmark that is still current is left as it was stored; only a stale one is written anew.
    EXPECT_EQ(VTSecurityScope::loadBookmarkRecord(kKey).bookmark, saved.bookmark);

    // Replaced by another folder: resolved, and the record is renewed under the same key.
    fs::rename(folder, dir / "Photos-old");
    // The old folder was renamed, not deleted, so it still exists and the new one at the same path
    // is certain to be a different directory. That is what makes the saved bookmark stale.
    fs::create_directories(folder);
    EXPECT_EQ(VTSecurityScope::resolveBookmark(kKey), folder);
    VTSecurityScope::shared().endAccess(folder);
    const auto renewed = VTSecurityScope::loadBookmarkRecord(kKey);
    EXPECT_EQ(renewed.path, folder.string());
    ASSERT_TRUE(renewed.bookmark.has_value());
    EXPECT_NE(renewed.bookmark, saved.bookmark);
    // Resolves the stored bytes directly, without the scope, to show that the renewed bookmark
    // belongs to the new folder and would not be renewed again.
    auto again = SecurityScopedBookmark::resolve(*renewed.bookmark);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->isStale);

    // Gone: the stored path, without access; the record is kept for a later launch.
    fs::remove(folder);
    // Getting a path back does not prove access: here the count stays 0, so there is nothing to
    // end.
    EXPECT_EQ(VTSecurityScope::resolveBookmark(kKey), folder);
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 0);
    EXPECT_EQ(VTSecurityScope::loadBookmarkRecord(kKey).bookmark, renewed.bookmark);

    // A bookmark that cannot be made still leaves the path.
    VTSecurityScope::saveBookmark(folder, kKey);
    // Saving replaces the whole record. The bookmark that a failed resolve had just left in place
    // is gone after this save, and only the path remains.
    EXPECT_EQ(VTSecurityScope::loadBookmarkRecord(kKey).path, folder.string());
    EXPECT_FALSE(VTSecurityScope::loadBookmarkRecord(kKey).bookmark.has_value());
}

TEST_F(VTSecurityScopeTests, NestedAccessIsStartedOnceAndStoppedByTheLastEnd) {
    const fs::path folder = dir / "Card";
    fs::create_directories(folder / "DCIM");
    fs::create_directory_symlink(folder, dir / "link");
    // A scope of its own keeps the nesting count apart from the shared one, while `accessCount`
    // reports what was started for the location in the whole process.
    VTSecurityScope scope;

    // The direct path, the link and the detour through DCIM all lead to one directory and share
    // one entry. Three begins raise the nesting to 3 but start access once; the ends take it to 2,
    // 1 and 0, and only the last stops it.
    EXPECT_TRUE(scope.beginAccess(folder));
    EXPECT_TRUE(scope.beginAccess(dir / "link"));
    EXPECT_TRUE(scope.beginAccess(folder / "DCIM" / ".."));
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 1);
    scope.endAccess(folder);
    scope.endAccess(dir / "link");
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 1);
    scope.endAccess(folder / "DCIM" / "..");
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 0);
    scope.endAccess(folder);  // no entry: ignored
    EXPECT_EQ(SecurityScopedBookmark::accessCount(folder), 0);

    // A location that cannot be started is still counted, and nothing is stopped for it.
    EXPECT_TRUE(scope.beginAccess(dir / "missing"));
    scope.endAccess(dir / "missing");
}

TEST_F(VTSecurityScopeTests, RequestAccessAsksOnTheMainThreadOnly) {
    const fs::path folder = dir / "Shoot 2024";
    fs::create_directories(folder);
    std::optional<VTSecurityScope::OpenPanelRequest> asked;
    std::optional<fs::path> answer;
    // Stands in for the user: `asked` keeps the request for inspection and `answer` is what the
    // panel returns. Both are captured by reference, so the test changes the reply by assigning
    // `answer` between calls. It starts empty, which means cancelled.
    VTSecurityScope::setOpenPanelPresenter([&](const VTSecurityScope::OpenPanelRequest& request) {
        asked = request;
        return answer;
    });

    // Cancelled.
    EXPECT_EQ(VTSecurityScope::requestAccess(folder, kKey), std::nullopt);
    ASSERT_TRUE(asked.has_value());
    // The message names only the last component of the path, not the full location.
    EXPECT_EQ(asked->message,
              "Vantrel needs your permission to open “Shoot 2024” again. "
              "Choose it (or the folder that contains it) to grant access.");
    EXPECT_EQ(asked->prompt, "Grant Access");
    EXPECT_EQ(asked->directory, folder);
    EXPECT_TRUE(asked->canChooseDirectories);
    EXPECT_FALSE(asked->canChooseFiles || asked->allowsMultipleSelection || asked->canCreateDirectories);
    // The path counts as prompted even though the user cancelled, while no record is saved under
    // the key.
    EXPECT_EQ(VTSecurityScope::promptedPaths().count(folder.string()), 1u);
    EXPECT_FALSE(VTSecurityScope::loadBookmarkRecord(kKey).path.has_value());

    // The user chose the containing folder.
    answer = dir.path();
    // An earlier prompt for the same path does not stop an explicit request from asking again. The
    // result, the access and the saved record all belong to the folder the user chose, not to the
    // one requested, so access has to be ended on the chosen one.
    EXPECT_EQ(VTSecurityScope::requestAccess(folder, kKey), dir.path());
    EXPECT_EQ(SecurityScopedBookmark::accessCount(dir.path()), 1);
    VTSecurityScope::shared().endAccess(dir.path());
    EXPECT_EQ(VTSecurityScope::loadBookmarkRecord(kKey).path, dir.path().string());

    // Off the main thread nobody is asked.
    asked.reset();
    const fs::path other = dir / "other";
    // Starts with a value so that the empty result below can only come from the call.
    std::optional<fs::path> result = fs::path("unset");
    // Joined at once, so the thread has finished before `result` and `asked` are read.
    std::thread([&] { result = VTSecurityScope::requestAccess(other, std::nullopt); }).join();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(asked.has_value());
    // The path is noted as prompted even when the thread rules out showing the panel.
    EXPECT_EQ(VTSecurityScope::promptedPaths().count(other.string()), 1u);
}

TEST_F(VTSecurityScopeTests, CanAccessWhatExistsAndCanBeRead) {
    test::writeFile(dir / "a.jpg", "x");
    EXPECT_TRUE(VTSecurityScope::canAccess(dir.path()));
    EXPECT_TRUE(VTSecurityScope::canAccess(dir / "a.jpg"));
    EXPECT_FALSE(VTSecurityScope::canAccess(dir / "missing"));
}

TEST(VTSecuritySandboxTests, SandboxedByContainerVariableOrContainerHome) {
    // Copied into a string because later `setenv` calls may invalidate the pointer that `getenv`
    // returned. The copy restores HOME at the end.
    const std::string home = std::getenv("HOME");
    const struct {
        bool containerVariable;
        const char* home;
        bool sandboxed;
    } cases[] = {
        {false, "/home/ann", false},
        {true, "/home/ann", true},
        {false, "/home/ann/Library/Containers/com.int.korvax.mistgarden/Data", true},
        {false, "/home/ann/Library/Containers", false},
    };
    // Either sign is enough alone: the container variable with an ordinary home, or a home inside
    // a container. The last row shows that the Containers folder itself does not count; the home
    // must lie below it. The answer is computed from the environment at each call, so one process
    // can run all rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        if (c.containerVariable)
            ::setenv("APP_SANDBOX_CONTAINER_ID", "", 1);
        else
            ::unsetenv("APP_SANDBOX_CONTAINER_ID");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(VTSecurityScope::computeIsSandboxed(), c.sandboxed);
    }
    ::unsetenv("APP_SANDBOX_CONTAINER_ID");
    ::setenv("HOME", home.c_str(), 1);
}

// Looks up the effective user and copies the name out of the static storage that `getpwuid`
// returns. Without a passwd entry the result is empty.
std::string currentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

// Points the shared mount table at a mountinfo text for the life of the object.
class InjectedMounts {
public:
    // Writes the text before redirecting the table, so the file exists by the time it is first
    // read.
    InjectedMounts(const fs::path& file, const std::string& text) {
        test::writeFile(file, text);
        platform::MountTable::shared().setMountInfoPathForTesting(file);
    }
    // Puts the real table back; it is shared by the process, and later tests would otherwise
    // depend on a file in a deleted folder.
    ~InjectedMounts() { platform::MountTable::shared().setMountInfoPathForTesting("/proc/self/mountinfo"); }
};

TEST(VTSecurityVolumeTests, VolumeRootFollowsTheMountTableAndThePathRule) {
    test::TempDir dir;
    fs::create_directories(dir / "disk" / "sub");
    const std::string user = currentUserName();
    // Mount tables hold resolved paths, so a temporary folder reached through a link has to be
    // made canonical before it is written as a mount point.
    const std::string disk = fs::canonical(dir / "disk").string();
    // The fifth field of each line is the mount point. A space is written there as the octal
    // escape \040, so the fifth line stands for "/media/Disk Two". Being declared after `dir`,
    // this object is destroyed first, while its file still exists.
    InjectedMounts mounts(dir / "mountinfo",
                          "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "40 22 8:17 / /media/" + user + "/Card rw - vfat /dev/sdb1 rw\n"
                          "41 22 8:33 / /run/media/bob/USB rw - exfat /dev/sdc1 rw\n"
                          "42 22 8:49 / /mnt/backup rw - ext4 /dev/sdd1 rw\n"
                          "43 22 8:65 / /media/Disk\\040Two rw - ext4 /dev/sde1 rw\n"
                          "44 22 0:50 / " + disk + " rw - tmpfs tmpfs rw\n");

    const struct {
        std::string path;
        std::optional<std::string> root;
    } roots[] = {
        {"/media/" + user + "/Card/DCIM/100/a.jpg", "/media/" + user + "/Card"},
        {"/run/media/bob/USB/a.jpg", "/run/media/bob/USB"},
        {"/mnt/backup/2024/a.jpg", "/mnt/backup"},
        {"/mnt/backup/../backup/a.jpg", "/mnt/backup"},
        {"/media/Disk Two/a.jpg", "/media/Disk Two"},
        // Unplugged: the root the path names.
        {"/media/" + user + "/Gone/a.jpg", "/media/" + user + "/Gone"},
        {"/mnt/unplugged-vantrel-test/a.jpg", "/mnt/unplugged-vantrel-test"},
        {"/Volumes/Disk/DCIM/a.jpg", "/Volumes/Disk"},
        // The start-up disk.
        {"/Volumes", std::nullopt},
        {"/volumes/Disk/a.jpg", std::nullopt},
        {"/mnt", std::nullopt},
        {"/home/ann/Pictures/a.jpg", std::nullopt},
        {disk + "/a.jpg", std::nullopt},
    };
    // A mounted volume gives its mount point: below /media that is two levels deep for the user's
    // Card and one for Disk Two. Without a mount the path decides, as for Gone, where the user's
    // folder is followed by the volume name. Dot segments are resolved first, and case matters, so
    // /volumes is no volume folder. A mount elsewhere, such as the temporary disk, gives no root.
    for (const auto& c : roots) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(volumeRootPath(c.path), c.root);
    }

    const struct {
        std::string path;
        bool root;
    } mountPoints[] = {
        {"/", true},
        {disk, true},
        {disk + "/", false},
        {disk + "/sub", false},
        {fs::canonical(dir.path()).string(), false},
        {(dir / "missing").string(), false},
    };
    // Here the mount table alone decides, so the temporary disk counts although `volumeRootPath`
    // gives nothing for it. The path must be spelled like the mount point: a trailing slash is
    // enough to miss. A folder above or below a mount does not count.
    for (const auto& c : mountPoints) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isVolumeRoot(c.path), c.root);
    }
}

}  // namespace
}  // namespace vt
