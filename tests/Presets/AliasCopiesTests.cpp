// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Aliases/AliasCopies.h"
#include "EditHistoryTestSupport.h"

#include <sys/xattr.h>

namespace vt::test {
namespace {

// Checks how alias copies of an image are named, created, marked with their origin and pointed at
// a renamed origin. The mark is an extended attribute holding the origin's file name, so the
// fixture first probes whether the scratch file system stores such attributes and skips the tests
// if not. Each test then starts with one unmarked image in its own folder.
class AliasCopiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        origin = dir / "IMG.CR2";
        writeFile(origin, "sensor data");
        const std::string name(aliasOriginAttribute);
        if (::setxattr(origin.c_str(), name.c_str(), "x", 1, 0) != 0)
            GTEST_SKIP() << "the scratch file system keeps no user extended attributes";
        ::removexattr(origin.c_str(), name.c_str());
    }
    TempDir dir;
    fs::path origin;
};

TEST_F(AliasCopiesTest, NamesSkipEveryTakenCandidateIncludingDanglingLinks) {
    EXPECT_EQ(aliasCopyURL(origin).filename(), "IMG copy.CR2");
    writeFile(dir / "IMG copy.CR2", "");
    EXPECT_EQ(aliasCopyURL(origin).filename(), "IMG copy 2.CR2");
    // The link's target does not exist, so a check that follows links would call the name free and
    // the new alias would collide with the link.
    fs::create_symlink(dir / "gone.CR2", dir / "IMG copy 2.CR2");
    EXPECT_EQ(aliasCopyURL(origin).filename(), "IMG copy 3.CR2");
    EXPECT_EQ(aliasCopyURL(dir / "README").filename(), "README copy");
}

// Linux keeps no user attributes on symbolic links, so the link is replaced by a copy.
TEST_F(AliasCopiesTest, FallsBackToAMarkedCopyWhenTheLinkCannotCarryTheMark) {
    // The log keeps growing across tests, so only the part added after this point is searched.
    const std::string logBefore = logText();
    const Result<AliasCopy> first = createAliasCopy(origin);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->url, dir / "IMG copy.CR2");
    EXPECT_TRUE(first->isRealCopy);
    EXPECT_FALSE(fs::is_symlink(first->url));
    EXPECT_EQ(readFile(first->url), "sensor data");
    EXPECT_EQ(aliasOrigin(first->url), "IMG.CR2");
    // The mark goes on the copy alone; the origin stays unmarked.
    EXPECT_EQ(aliasOrigin(origin), std::nullopt);

    const Result<AliasCopy> second = createAliasCopy(origin);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->url.filename(), "IMG copy 2.CR2");
    EXPECT_NE(logText().substr(logBefore.size()).find("🔗 alias: link refused for IMG.CR2, a real copy made"),
              std::string::npos);
}

TEST_F(AliasCopiesTest, FailsWithTheLinkErrorWhenNothingCanBeMade) {
    // The folder itself is missing, so the link and the fallback copy both fail, and the link's
    // error is the one reported.
    const Result<AliasCopy> result = createAliasCopy(dir / "missing" / "IMG.CR2");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("link"), std::string::npos);
}

TEST_F(AliasCopiesTest, TheMarkIsReadAndWrittenOnTheEntryItself) {
    setAliasOrigin(origin, "OTHER.CR2");
    fs::create_symlink(origin, dir / "link.CR2");
    // The link points to a marked file. Following it would return "OTHER.CR2" here.
    EXPECT_EQ(aliasOrigin(dir / "link.CR2"), std::nullopt);
    EXPECT_EQ(aliasOrigin(origin), "OTHER.CR2");
    EXPECT_EQ(aliasOrigin(std::nullopt), std::nullopt);
    // These two bytes are not valid UTF-8, so the stored mark reads as absent.
    setAliasOrigin(origin, "\xff\xfe");
    EXPECT_EQ(aliasOrigin(origin), std::nullopt);
}

TEST_F(AliasCopiesTest, RelinkingRepointsALinkAndRemarksACopy) {
    const Result<AliasCopy> copy = createAliasCopy(origin);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(relinkAliasSymlink(copy->url, "RENAMED.CR2"));
    EXPECT_EQ(aliasOrigin(copy->url), "RENAMED.CR2");

    const fs::path link = dir / "IMG copy 9.CR2";
    fs::create_symlink(origin, link);
    EXPECT_TRUE(relinkAliasSymlink(link, "RENAMED.CR2"));
    // Only a name is passed in; the link receives that name joined to the folder.
    EXPECT_EQ(fs::read_symlink(link), dir / "RENAMED.CR2");
}

}  // namespace
}  // namespace vt::test
