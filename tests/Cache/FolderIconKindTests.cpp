// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderIcons/FolderIconKind.h"
#include "Cache/FolderIcons/WellKnownFolders.h"

#include "Platform/Files/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::Paths;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // Stores the name as a bare pointer, so the caller's string must outlive the object, as a
    // literal does. The old value is copied into saved_ before setenv() runs, because the text
    // getenv() points to may change once the variable is set again.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // A variable that did not exist before is unset again instead of being left as an empty
        // string, so the environment ends as it began.
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class WellKnownFoldersTest : public ::testing::Test {
protected:
    // The file sits in the configuration folder and not in a test's TempDir, so it is removed here
    // even when an assertion stops the test early. Removing a file that was never written is no
    // error.
    void TearDown() override { fs::remove(Paths::config() / "user-dirs.dirs"); }
};

TEST_F(WellKnownFoldersTest, NamesUserAndSystemFoldersAndLetTheLastThreeEntriesWin) {
    const test::TempDir system;
    // The relative entry sits between two absolute ones, so the checks below show both that it is
    // skipped and that the entry after it is still read.
    const ScopedEnvironment dataDirs("XDG_DATA_DIRS", (system / "local").string() + ":relative:" +
                                                          (system / "share").string());
    // Music turned off the XDG way (pointing at the home folder), videos outside the home.
    test::writeFile(Paths::config() / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\n"
                    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                    "XDG_MUSIC_DIR=\"$HOME/\"\n"
                    "XDG_VIDEOS_DIR=\"/srv/Film \\\"archive\\\"\"\n");

    // Built only after the variable and user-dirs.dirs are in place, as both feed the table.
    const WellKnownFolderTable table = makeWellKnownFolderTable();
    const fs::path home = Paths::home();
    // Desktop, documents, downloads and public are not named in the file, so their default places
    // are expected. Music has no row, because its entry points at the home folder itself.
    const std::pair<fs::path, std::string> expected[] = {
        {home / "Desktop", "desktop"},
        {home / "Documents", "documents"},
        {home / "Downloads", "downloads"},
        {"/srv/Film \"archive\"", "movies"},
        {home / "Bilder", "pictures"},
        {home / "Public", "public"},
        {Paths::applicationSupport(), "library"},
        {Paths::applicationSupport() / "applications", "applications"},
        {system / "local", "library-local"},
        {system / "share", "library-local"},
        {system / "local/applications", "applications-local"},
        {system / "share/applications", "applications-local"},
        {"/home", "users-local"},
        {home, "home"},
        {"/System", "system"},
        {"/Users/Shared", "shared"},
    };
    for (const auto& [path, name] : expected) {
        const auto found = table.find(path.lexically_normal().string());
        ASSERT_NE(found, table.end()) << path;
        EXPECT_EQ(found->second, name) << path;
    }
    // With each of the 16 distinct paths found above, an equal size proves that the table holds
    // nothing else, such as a music entry.
    EXPECT_EQ(table.size(), std::size(expected));
    // The configured Bilder replaces the default pictures folder instead of joining it.
    EXPECT_FALSE(table.contains(home / "Pictures"));
    EXPECT_FALSE(table.contains("relative"));
}

TEST(FolderIconKindTests, ClassifiesFoldersByPathPackageVolumeAndCustomIcon) {
    const test::TempDir dir;
    const fs::path home = Paths::home();
    // A hand-made table keeps this test independent of the user folder settings.
    WellKnownFolderTable wellKnown = {{home.string(), "home"}, {(home / "Pictures").string(), "pictures"}};

    fs::create_directories(dir / "Plain");
    fs::create_directories(dir / "Other Plain");
    test::writeFile(dir / "Mac Copy/Icon\r", "");
    test::writeFile(dir / "Dolphin/.directory", "[Desktop Entry]\nIcon=folder-red\n");
    test::writeFile(dir / "Not An Entry/.directory", "[Dolphin]\nIcon=folder-red\n");
    // The upper-case extension checks that packages are recognised whatever the case, while
    // archive.zip below is a folder whose extension does not make it a package.
    fs::create_directories(dir / "Viewer.APP");
    fs::create_directories(dir / "Trip.photoslibrary");
    fs::create_directories(dir / "archive.zip");

    using K = FolderIconKind;
    // Payloads are spelled without a trailing slash even where the folder is given with one:
    // "Dolphin/" must yield the path of "Dolphin".
    const std::pair<fs::path, K> cases[] = {
        {home / "Pictures/", K::wellKnown("pictures")},       // spelled differently, even before it exists
        {home / "x/..", K::wellKnown("home")},
        {dir / "Plain", K::generic()},
        {dir / "Other Plain", K::generic()},
        {dir / "archive.zip", K::generic()},
        {dir / "Not An Entry", K::generic()},
        {dir / "Missing", K::generic()},                       // unreadable: only the custom-icon test
        {dir / "Mac Copy", K::ownIcon((dir / "Mac Copy").string())},
        {dir / "Dolphin/", K::ownIcon((dir / "Dolphin").string())},
        {dir / "Viewer.APP", K::ownIcon((dir / "Viewer.APP").string())},
        {dir / "Trip.photoslibrary", K::ownIcon((dir / "Trip.photoslibrary").string())},
        {"/", K::ownIcon("/")},                                // the root is a volume
    };
    for (const auto& [folder, kind] : cases) {
        const K got = kindForFolder(folder, wellKnown);
        EXPECT_TRUE(got == kind) << folder << " gave case " << static_cast<int>(got.kind) << " " << got.payload;
    }
    // Generic kinds carry nothing of the folder's path, so two plain folders compare equal.
    EXPECT_EQ(kindForFolder(dir / "Plain", wellKnown), kindForFolder(dir / "Other Plain", wellKnown));
}

TEST(FolderIconKindTests, ReadsTheIconOfTheDesktopEntryGroupOnly) {
    const test::TempDir dir;
    // Spaces and a carriage return around key and value are trimmed. The key must be exactly Icon,
    // so Icon[de] and IconX do not count, and an empty value is the same as no icon.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"[Desktop Entry]\nIcon=/opt/icons/red.png\n", "/opt/icons/red.png"},
        {"# comment\n[Desktop Entry]\r\n  Icon = folder-blue \r\n", "folder-blue"},
        {"[Desktop Entry]\nIcon[de]=ordner\nIconX=x\n", std::nullopt},
        {"[Desktop Entry]\nIcon=\n", std::nullopt},
        {"[Settings]\nIcon=folder-red\n[Desktop Entry]\nName=x\n", std::nullopt},
        {"[Desktop Entry]\nIcon=first\n[Settings]\nIcon=later\n", "first"},
    };
    for (const auto& [text, icon] : cases) {
        test::writeFile(dir / ".directory", text);
        EXPECT_EQ(customFolderIcon(dir.path()), icon) << text;
    }
    // A folder without the file gives no icon, just like a file without the key.
    fs::remove(dir / ".directory");
    EXPECT_EQ(customFolderIcon(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace vt
