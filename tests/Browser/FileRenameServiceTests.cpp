// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/FileServices/FileRenameService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "PostedNotifications.h"
#include "Presets/Aliases/AliasCopies.h"
#include "UndoTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vt {
namespace {

namespace fs = std::filesystem;
using URL = fs::path;

// Tests renaming a photo on a real temporary folder, from checking the typed name to moving the
// image, its sidecars and the links that point at it. Files are written with their own names as
// contents, so after a rename the contents tell where a file came from. A successful rename also
// logs a line and posts a notification through the main queue, which the tests drain before they
// look. A refused rename must leave the folder as it was, and rollback is tested directly with a
// hand-made list of moves.
void write(const fs::path& file, const std::string& text) { test::writeFile(file, text); }
std::string contents(const fs::path& file) { return test::readFile(file); }

class FileRenameTest : public testing::Test {
protected:
    // Makes the test's thread the main one, so that drain() can run the queued notifications here.
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }
    // Runs what is still queued while the test's folder exists, so that it does not reach the next
    // test.
    void TearDown() override { platform::MainQueue::drain(); }

    // Every entry of the folder, sorted.
    std::vector<std::string> listing() const {
        // The directory iterator gives no fixed order. Sorting is by byte value, so capitals come
        // before small letters and a space before "(".
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes each file with its own name as its contents.
    void make(std::initializer_list<const char*> names) {
        for (const char* name : names) write(dir / name, name);
    }

    test::TempDir dir;
};

TEST_F(FileRenameTest, ValidationRefusesBadNamesBeforeTouchingAnyFile) {
    const URL raw = dir / "IMG_1.CR2";
    // A case sets either fileName or error, and the loop below chooses its checks by fileName.
    struct Case {
        URL image;
        std::string typed;
        std::optional<std::string> fileName;  // the destination's, when valid
        std::optional<FileRenameError> error;
    };
    std::string accents;
    for (int i = 0; i < 125; ++i) accents += "\u00e9";  // 250 bytes, 125 characters
    // White space around the typed name is trimmed and the image's own extension added; README has
    // none, so "Notes" stays bare. Typing the present stem is refused as unchanged, but a change
    // of case alone is a valid rename. The name with a zero byte needs its length of 3 given, or
    // the string would end after "a". With accents, 250 + 1 + 4 = 255 bytes pass and 250 + 2 + 4 =
    // 256 fail, although both are far below 255 characters.
    const std::vector<Case> cases{
        {raw, "  Beach \n", "Beach.CR2", {}},
        {raw, " \t ", {}, FileRenameError::emptyName()},
        {raw, "a:b", {}, FileRenameError::invalidName("/ :")},
        {raw, "a/b", {}, FileRenameError::invalidName("/ :")},
        {raw, std::string("a\0b", 3), {}, FileRenameError::invalidName("/ :")},
        {raw, ".hidden", {}, FileRenameError::invalidName(".")},
        {raw, "..", {}, FileRenameError::invalidName(".")},
        {raw, "IMG_1", {}, FileRenameError::unchanged()},
        {raw, "img_1", "img_1.CR2", {}},
        {dir / "README", "Notes", "Notes", {}},
        // 251 + ".CR2" = 255 bytes pass, one more byte fails; characters do not count.
        {raw, std::string(251, 'n'), std::string(251, 'n') + ".CR2", {}},
        {raw, std::string(252, 'n'), {}, FileRenameError::tooLong()},
        {raw, accents + "a", accents + "a.CR2", {}},
        {raw, accents + "ab", {}, FileRenameError::tooLong()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto result = FileRenameService::validate(c.image, c.typed);
        if (c.fileName) {
            ASSERT_TRUE(result.ok()) << result.error().description();
            // The destination stays in the image's own folder.
            EXPECT_EQ(result.value(), c.image.parent_path() / *c.fileName);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        }
    }
    EXPECT_EQ(FileRenameError::emptyName().description(), "The name cannot be empty.");
    EXPECT_EQ(FileRenameError::invalidName("/ :").description(), "A file name cannot contain / :.");
    // Validation errors come before the missing file is noticed.
    EXPECT_EQ(FileRenameService::rename(raw, "..").error(), FileRenameError::invalidName("."));
    EXPECT_EQ(FileRenameService::rename(raw, "Beach").error(), FileRenameError::sourceMissing("IMG_1.CR2"));
    // The folder was empty throughout, and the failed renames created nothing in it.
    EXPECT_TRUE(listing().empty());

    // 255- and 256-byte names on the disk itself.
    make({"IMG_1.CR2"});
    auto longest = FileRenameService::rename(raw, std::string(251, 'n'));
    ASSERT_TRUE(longest.ok()) << longest.error().description();
    EXPECT_TRUE(fs::exists(dir / (std::string(251, 'n') + ".CR2")));
    // Renames the file that already has a 255-byte name: 252 + 4 = 256 bytes is refused for a real
    // file too.
    EXPECT_EQ(FileRenameService::rename(longest.value(), std::string(252, 'm')).error(), FileRenameError::tooLong());
}

TEST_F(FileRenameTest, CompanionSidecarsAndAliasesFollowTheImage) {
    // IMG_1.xmp, IMG_1(2).xmp and IMG_1.ACR belong to the raw file. The other three sidecars only
    // look alike: one has a space before its number, one carries the JPEG's full name and one has
    // the stem IMG_10.
    make({"IMG_1.CR2", "IMG_1.xmp", "IMG_1(2).xmp", "IMG_1.ACR", "IMG_1 (2).xmp", "IMG_1.jpg.xmp", "IMG_10.xmp"});
    const URL image = dir / "IMG_1.CR2";
    auto alias = createAliasCopy(image);
    ASSERT_TRUE(alias.ok());
    // A link of another hand, relative to its folder.
    fs::create_symlink("IMG_1.CR2", dir / "relative link.CR2");
    // Names the image's file name but resolves elsewhere: not an alias.
    fs::create_directories(dir / "other");
    write(dir / "other" / "IMG_1.CR2", "other");
    fs::create_symlink(dir / "other" / "IMG_1.CR2", dir / "foreign link.CR2");

    // Where links cannot carry the origin mark the alias is a marked copy; where marks cannot
    // be kept at all it is not an alias.
    const bool aliasIsLink = fs::is_symlink(alias->url);
    const bool aliasCounts = aliasIsLink || aliasOrigin(alias->url) == "IMG_1.CR2";
    // The relative link counts in either case; the copy made by createAliasCopy adds one when it
    // is a link or carries its mark.
    const std::size_t aliasCount = aliasCounts ? 2 : 1;
    // The foreign link is not among them, since it leads to another file with the same name.
    EXPECT_EQ(FileRenameService::findAliases(image).size(), aliasCount);
    // Has to exist before the rename, or the notification would be missed.
    test::PostedNotifications renamed("ImageFileRenamed");
    // Optional, so that the lambda inside the log capture can fill it in.
    std::optional<Result<URL, FileRenameError>> result;
    const auto lines = test::bufferedLogLines([&] { result = FileRenameService::rename(image, "Beach"); });

    ASSERT_TRUE(result && result->ok()) << result->error().description();
    EXPECT_EQ(result->value(), dir / "Beach.CR2");
    // Links and alias copies keep their own names; it is their targets or marks that change.
    EXPECT_EQ(listing(), (std::vector<std::string>{"Beach(2).xmp", "Beach.ACR", "Beach.CR2", "Beach.xmp", "IMG_1 (2).xmp",
                                                   "IMG_1 copy.CR2", "IMG_1.jpg.xmp", "IMG_10.xmp", "foreign link.CR2",
                                                   "other", "relative link.CR2"}));
    EXPECT_EQ(contents(dir / "Beach.CR2"), "IMG_1.CR2");
    EXPECT_EQ(contents(dir / "Beach(2).xmp"), "IMG_1(2).xmp");
    EXPECT_EQ(contents(dir / "Beach.ACR"), "IMG_1.ACR");
    // The aliases reach the renamed image; links keep their form.
    if (aliasIsLink) {
        EXPECT_TRUE(FileRenameService::isSameFile(alias->url, dir / "Beach.CR2"));
    } else if (aliasCounts) {
        EXPECT_EQ(aliasOrigin(alias->url), "Beach.CR2");
    }
    // The target was written relative to the folder and stays so, which keeps the link working if
    // the whole folder is moved.
    EXPECT_EQ(fs::read_symlink(dir / "relative link.CR2"), "Beach.CR2");
    EXPECT_EQ(fs::read_symlink(dir / "foreign link.CR2"), dir / "other" / "IMG_1.CR2");
    // The three sidecars are the .xmp, the (2).xmp and the .ACR.
    EXPECT_EQ(test::linesWith(lines, "🏷️ RENAME"),
              std::vector<std::string>{"🏷️ RENAME: IMG_1.CR2 → Beach.CR2 (sidecar: 3, alias: " +
                                       std::to_string(aliasCount) + ")"});
    platform::MainQueue::drain();
    EXPECT_EQ(renamed.texts(),
              std::vector<std::string>{"newURL=" + (dir / "Beach.CR2").string() + "; oldURL=" + image.string()});
}

TEST_F(FileRenameTest, TheJpegTwinTakesItsOwnSidecarAlong) {
    // Raw and JPEG share the stem IMG_1. IMG_1.xmp belongs to the raw file here, so renaming the
    // JPEG must leave it behind.
    make({"IMG_1.CR2", "IMG_1.xmp", "IMG_1.jpg", "IMG_1.jpg.xmp"});
    auto result = FileRenameService::rename(dir / "IMG_1.jpg", "Beach");
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(listing(), (std::vector<std::string>{"Beach.jpg", "Beach.jpg.xmp", "IMG_1.CR2", "IMG_1.xmp"}));
    EXPECT_EQ(contents(dir / "Beach.jpg.xmp"), "IMG_1.jpg.xmp");
    EXPECT_EQ(contents(dir / "IMG_1.xmp"), "IMG_1.xmp");
}

// A sidecar's name keeps its form: one under the photo's full name (as some tools name them)
// stays so, one under its stem stays so, and a photo with both takes both; the photo reads
// what it read before.
TEST_F(FileRenameTest, ASidecarKeepsTheFormOfItsName) {
    make({"A.jpg", "A.jpg.xmp", "B.jpg", "B.xmp", "B.jpg.xmp"});
    const URL a = dir / "A.jpg";
    const URL b = dir / "B.jpg";
    // Asked before the rename, while B.jpg still has its name. The test does not fix which of the
    // two sidecars is preferred, only that the choice stays the same.
    const std::optional<URL> readBefore = XMPSidecarManager().sidecarURL(b);
    ASSERT_TRUE(FileRenameService::rename(a, "Beach").ok());
    ASSERT_TRUE(FileRenameService::rename(b, "Sea").ok());
    EXPECT_EQ(listing(), (std::vector<std::string>{"Beach.jpg", "Beach.jpg.xmp", "Sea.jpg", "Sea.jpg.xmp", "Sea.xmp"}));
    EXPECT_EQ(contents(dir / "Beach.jpg.xmp"), "A.jpg.xmp");
    EXPECT_EQ(contents(dir / "Sea.xmp"), "B.xmp");
    EXPECT_EQ(contents(dir / "Sea.jpg.xmp"), "B.jpg.xmp");
    EXPECT_EQ(XMPSidecarManager().sidecarURL(dir / "Beach.jpg"), dir / "Beach.jpg.xmp");
    ASSERT_TRUE(readBefore);
    // substr(1) cuts off the one-letter stem "B": "B.xmp" becomes "Sea.xmp" and "B.jpg.xmp"
    // becomes "Sea.jpg.xmp".
    EXPECT_EQ(XMPSidecarManager().sidecarURL(dir / "Sea.jpg"), dir / ("Sea" + readBefore->filename().string().substr(1)));
}

TEST_F(FileRenameTest, ATakenNameRefusesAndPutsEverythingBack) {
    // Beach.CR2 and Beach.xmp are free; only the numbered sidecar's new name is taken. One blocked
    // companion is enough to refuse the whole rename.
    make({"IMG_1.CR2", "IMG_1.xmp", "IMG_1(2).xmp", "Beach(2).xmp"});
    const auto before = listing();
    test::PostedNotifications renamed("ImageFileRenamed");

    auto result = FileRenameService::rename(dir / "IMG_1.CR2", "Beach");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), FileRenameError::destinationExists("Beach(2).xmp"));
    EXPECT_EQ(result.error().description(), "“Beach(2).xmp” already exists in this folder.");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(contents(dir / "Beach(2).xmp"), "Beach(2).xmp");
    EXPECT_EQ(contents(dir / "IMG_1.xmp"), "IMG_1.xmp");

    // The image's own name taken, by a file or by a dangling link.
    make({"Beach.CR2"});
    EXPECT_EQ(FileRenameService::rename(dir / "IMG_1.CR2", "Beach").error(), FileRenameError::destinationExists("Beach.CR2"));
    // A check that follows links would call this name free, because its target does not exist. The
    // link itself still occupies the name.
    fs::create_symlink(dir / "nowhere.CR2", dir / "Sea.CR2");
    EXPECT_EQ(FileRenameService::rename(dir / "IMG_1.CR2", "Sea").error(), FileRenameError::destinationExists("Sea.CR2"));
    EXPECT_EQ(contents(dir / "Beach.CR2"), "Beach.CR2");
    // Drained first, since a notification still waiting in the queue would otherwise go unnoticed.
    platform::MainQueue::drain();
    EXPECT_TRUE(renamed.texts().empty());

    // A dangling link can itself be renamed.
    auto link = FileRenameService::rename(dir / "Sea.CR2", "Lake");
    ASSERT_TRUE(link.ok()) << link.error().description();
    EXPECT_EQ(fs::read_symlink(dir / "Lake.CR2"), dir / "nowhere.CR2");
}

TEST_F(FileRenameTest, RollbackNeverReplacesAFileAndNamesWhatItCouldNotRestore) {
    // Sets up a rename that is half done: b.CR2 and d.xmp are at their new names, and a.CR2 stands
    // where the image would have to return.
    make({"a.CR2", "b.CR2", "d.xmp"});
    // Pairs are (from, to). a.CR2 has been taken by another file since, gone.xmp is gone.
    const FileRenameService::MovedList moved{{dir / "a.CR2", dir / "b.CR2"}, {dir / "e.xmp", dir / "d.xmp"},
                                             {dir / "f.xmp", dir / "gone.xmp"}};
    const auto notRestored = FileRenameService::rollback(moved);
    // The moves are undone last to first, so f.xmp is reported before a.CR2. The names given are
    // the old ones, which the files failed to get back.
    EXPECT_EQ(notRestored, (std::vector<std::string>{"f.xmp", "a.CR2"}));
    EXPECT_EQ(contents(dir / "a.CR2"), "a.CR2");
    // The image that could not return keeps its new name, so no contents are lost.
    EXPECT_EQ(contents(dir / "b.CR2"), "b.CR2");
    EXPECT_EQ(contents(dir / "e.xmp"), "d.xmp");

    FileRenameError error = FileRenameError::destinationExists("x.xmp");
    // Files left behind are added as a second sentence; with none, the description ends after the
    // first.
    error.notRestored = notRestored;
    EXPECT_EQ(error.description(), "“x.xmp” already exists in this folder. These files could not be given back their "
                                   "old names: “f.xmp”, “a.CR2”.");
}

}  // namespace
}  // namespace vt
