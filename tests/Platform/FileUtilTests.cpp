// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/AtomicWriteWithMode.h"
#include "Platform/Files/FileUtil.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Sorted because directory iteration has no fixed order; hidden files are listed as well, so a
// leftover temporary shows up in a comparison.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission bits plus set-user-ID, set-group-ID and sticky, and drops the file type. If
// stat fails, the test is marked failed and the zeroed struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

}  // namespace

TEST(FileUtilTests, AtomicWriteCreatesAndReplacesLeavingNoTemporary) {
    test::TempDir dir;
    const fs::path target = dir / "settings.json";

    ASSERT_TRUE(atomicWrite(target, "first"));
    EXPECT_EQ(test::readFile(target), "first");
    // umask() tells the old value only while setting a new one, so it is zeroed and put back at
    // once. With a umask of 022 the new file must have 0644, with 077 it must have 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(target), 0644 & ~mask);

    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // The length is passed because a plain C string would end at the NUL: 6 + 1 + 6 bytes make 13.
    ASSERT_TRUE(atomicWrite(target, std::string("second\0binary", 13)));
    EXPECT_EQ(test::readFile(target), std::string("second\0binary", 13));
    EXPECT_EQ(modeOf(target), 0600u);  // the replaced file's permissions survive

    ASSERT_TRUE(atomicWrite(target, ""));
    EXPECT_EQ(test::readFile(target), "");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(FileUtilTests, AtomicWriteWithModeSetsExactlyThatModeOnNewAndReplacedFiles) {
    test::TempDir dir;
    const fs::path target = dir / "private.json";
    // Under 0077 a mode given only at creation would come out as 0640 & ~0077 = 0600, so reaching
    // 0640 takes setting it explicitly.
    const mode_t mask = ::umask(0077);
    ASSERT_TRUE(atomicWriteWithMode(target, "one", 0640));  // wider than the umask allows
    ::umask(mask);
    EXPECT_EQ(modeOf(target), 0640u);
    // Unlike atomicWrite, which carries the old permissions over, the requested 0600 must win over
    // the file's 0666.
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_TRUE(atomicWriteWithMode(target, "two", 0600));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(test::readFile(target), "two");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"private.json"});
}

TEST(FileUtilTests, AtomicWriteWithFixedTemporaryNameReplacesAStaleOne) {
    test::TempDir dir;
    const fs::path target = dir / "db.plist";
    // Takes the very name the write is told to use, so making the temporary must cope with an
    // existing file; the listing below shows that the name is gone afterwards.
    test::writeFile(dir / "db.plist.tmp", "left over from a crash");

    ASSERT_TRUE(atomicWrite(target, "fresh", "db.plist.tmp"));
    EXPECT_EQ(test::readFile(target), "fresh");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"db.plist"});
}

TEST(FileUtilTests, AtomicWriteFailuresReportTheErrorAndKeepTheTarget) {
    test::TempDir dir;

    // Missing parent folder: nothing is created.
    Status missing = atomicWrite(dir / "absent" / "file.txt", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().message.find("absent"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "absent"));

    // The temporary cannot be made (its fixed name is a folder): the old content stays.
    const fs::path target = dir / "keep.txt";
    test::writeFile(target, "old");
    // A folder with something in it can be neither opened for writing nor removed by a plain
    // unlink or rmdir, so the name stays taken.
    fs::create_directories(dir / "busy" / "inner");
    Status blocked = atomicWrite(target, "new", "busy");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().code, 0);
    EXPECT_EQ(test::readFile(target), "old");

    // The rename fails (the target is a non-empty folder): the temporary is removed.
    const fs::path folderTarget = dir / "folder";
    fs::create_directories(folderTarget / "child");
    Status renamed = atomicWrite(folderTarget, "new");
    ASSERT_FALSE(renamed);
    // Renaming a file onto a folder gives EISDIR on Linux; ENOTEMPTY is accepted too.
    EXPECT_TRUE(renamed.error().code == EISDIR || renamed.error().code == ENOTEMPTY) << renamed.error().message;
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"busy", "folder", "keep.txt"}));
}

TEST(FileUtilTests, ReadFile) {
    test::TempDir dir;
    test::writeFile(dir / "a.bin", std::string("a\0b", 3));
    auto read = readFile(dir / "a.bin");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, std::string("a\0b", 3));

    auto missing = readFile(dir / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(missing.error().message, "Could not open " + (dir / "none").string() + ": No such file or directory");

    // On Linux a folder can be opened for reading, and it is the read that fails with EISDIR, so
    // this covers a failure after the open.
    auto folder = readFile(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);
}

TEST(FileUtilTests, StandardizedPath) {
    const fs::path cwd = fs::current_path();
    // These paths need not exist. In /a/b/../../.. the first two steps up remove b and a, and the
    // third stays at the root. Relative input is put under the current folder, except that an
    // empty path stays empty.
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b/", "/a/b"},
        {"/a//b///c", "/a/b/c"},
        {"/", "/"},
        {"/..", "/"},
        {"/a/b/../../..", "/"},
        {"x/y/", cwd / "x/y"},
        {".", cwd},
        {"", ""},
        {"/a/b.jpg", "/a/b.jpg"},        // already standard: given back as it is
        {"/a/..b/.c", "/a/..b/.c"},      // dots inside names are names
        {"/a/b/.", "/a/b"},
        {"/a/b/..", "/a"},
    };
    // fs::path compares element by element, and a trailing slash adds an empty last element, so
    // /a/b/ would not pass for /a/b.
    for (const auto& [input, expected] : cases) EXPECT_EQ(standardizedPath(input), expected) << input;
}

TEST(FileUtilTests, StandardizedPathKeepsSymbolicLinks) {
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    // Resolving the link would give real/x instead; x itself does not exist.
    EXPECT_EQ(standardizedPath(dir / "link" / "." / "x"), dir / "link" / "x");
}

TEST(FileUtilTests, ModificationDate) {
    test::TempDir dir;
    const fs::path file = dir / "f";
    test::writeFile(file, "x");
    // The first entry is the access time, the second the modification time. They share the second
    // and differ in nanoseconds, so reading the wrong one or rounding to microseconds fails.
    const timespec times[2] = {{1714554184, 5000}, {1714554184, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(modificationDate(file),
              Date{std::chrono::seconds{1714554184} + std::chrono::nanoseconds{123456789}});
    EXPECT_EQ(modificationDate(dir / "none"), std::nullopt);
}

TEST(FileUtilTests, ExtendedAttributesRoundTrip) {
    test::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    test::writeFile(file, "x");

    Status set = setExtendedAttribute(file, "vantrel.rating", std::string("4\0z", 3));
    if (!set && set.error().code == ENOTSUP) GTEST_SKIP() << "no user attributes on this filesystem";
    ASSERT_TRUE(set) << set.error().message;

    auto read = getExtendedAttribute(file, "vantrel.rating");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, std::string("4\0z", 3));

    ASSERT_TRUE(setExtendedAttribute(file, "empty", ""));
    // An empty value must be distinct from a missing attribute: an error would yield the fallback
    // and not match.
    EXPECT_EQ(getExtendedAttribute(file, "empty").valueOr("not empty"), "");

    ASSERT_TRUE(removeExtendedAttribute(file, "vantrel.rating"));
    auto gone = getExtendedAttribute(file, "vantrel.rating");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, ENODATA);

    Status removeAgain = removeExtendedAttribute(file, "vantrel.rating");
    ASSERT_FALSE(removeAgain);
    EXPECT_EQ(removeAgain.error().code, ENODATA);
    // A missing attribute is ENODATA, a missing file ENOENT, so a caller can tell them apart.
    EXPECT_EQ(getExtendedAttribute(dir / "none", "x").error().code, ENOENT);
}

TEST(FileUtilTests, CopyFileNoReplaceNeverReplacesAndLeavesNoTemporary) {
    test::TempDir dir;
    const fs::path source = dir / "source.jpg";
    const fs::path taken = dir / "taken.jpg";
    std::string bytes(200000, 'x');
    bytes[12345] = 'y';
    ASSERT_TRUE(atomicWrite(source, bytes));
    ASSERT_TRUE(atomicWrite(taken, "keep"));

    ASSERT_TRUE(copyFileNoReplace(source, dir / "copy.jpg"));
    EXPECT_EQ(readFile(dir / "copy.jpg").value(), bytes);

    const Status refused = copyFileNoReplace(source, taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readFile(taken).value(), "keep");
    // A dangling link counts as taken too.
    fs::create_symlink(dir / "nowhere", dir / "link.jpg");
    EXPECT_FALSE(copyFileNoReplace(source, dir / "link.jpg"));
    EXPECT_FALSE(copyFileNoReplace(dir / "missing.jpg", dir / "other.jpg"));
    EXPECT_FALSE(copyFileNoReplace(dir.path(), dir / "folder.jpg"));

    // The failed copies left neither other.jpg nor folder.jpg, and nothing was written through the
    // link, which would have made nowhere.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"copy.jpg", "link.jpg", "source.jpg", "taken.jpg"}));
}
