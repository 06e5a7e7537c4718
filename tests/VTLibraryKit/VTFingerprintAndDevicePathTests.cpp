// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTDevicePath.h"
#include "VTLibraryKit/SyncState/VTFingerprint.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vt {
namespace {

// The coreutils answer: "<size>-" + the digest of `head -c 131072 FILE | sha256sum`.
std::string shellFingerprint(const std::filesystem::path& file) {
    // The single quotes keep a path with spaces together as one argument to head.
    const std::string command = "head -c 131072 '" + file.string() + "' | sha256sum";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char digest[65] = {};
    // sha256sum prints 64 hex digits and then a name, so reading stops at 64 to keep the digest
    // alone. A shorter read leaves n below 64, and the comparison in the test then fails.
    const std::size_t n = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    // The size is that of the whole file, while the digest covers at most its first 131072 bytes.
    return std::to_string(std::filesystem::file_size(file)) + "-" + std::string(digest, n);
}

TEST(VTFingerprintTests, MatchesSha256sumOfTheHead) {
    test::TempDir dir;
    // The sizes surround the head's limit: empty, short, exactly 131072, one byte more, and
    // several heads long.
    for (std::size_t size : {0ul, 10ul, 131072ul, 131073ul, 400000ul}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // Each byte steps by 7919 % 251 = 138, giving 0, 138, 25 and so on. The pattern repeats
        // every 251 bytes, which does not divide 131072, so a block read from the wrong offset
        // changes the digest.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
        const auto file = dir / ("f" + std::to_string(size));
        test::writeFile(file, bytes);
        auto fingerprint = VTFingerprint::ofFile(file);
        ASSERT_TRUE(fingerprint) << fingerprint.error().message;
        EXPECT_EQ(*fingerprint, shellFingerprint(file));
        EXPECT_EQ(VTFingerprint::ofData(bytes), *fingerprint);
    }
    EXPECT_EQ(VTFingerprint::make(0, ""), "0-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The size is printed as given, without clamping a negative value.
    EXPECT_EQ(VTFingerprint::make(-5, "").substr(0, 3), "-5-");
    // Files that differ only after the head share a fingerprint.
    std::string a(131073, 'x'), b = a;
    // This is index 131072, the first byte past the head. The sizes are equal too, so neither half
    // of the fingerprint can differ.
    b.back() = 'y';
    EXPECT_EQ(VTFingerprint::ofData(a), VTFingerprint::ofData(b));
    EXPECT_FALSE(VTFingerprint::ofFile(dir / "missing"));
    EXPECT_FALSE(VTFingerprint::ofFile(dir.path()));  // a folder cannot be read
}

TEST(VTDevicePathTests, MakeAndParse) {
    const UUID root = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const std::string base = "mistgarden://" + root.string();
    const std::pair<const char*, std::string> made[] = {
        {"/a/b/", base + "/a/b"}, {"/", base}, {"", base}, {"a//b", base + "/a//b"}};
    // One slash at either end is dropped and inner double slashes stay, so "/a/b/" ends as "/a/b"
    // while "a//b" keeps both slashes.
    for (const auto& [subpath, expected] : made) EXPECT_EQ(VTDevicePath::make(root, subpath), expected) << subpath;

    const struct {
        std::string text;
        std::optional<VTDevicePath::Parsed> parsed;
    } cases[] = {
        {base, VTDevicePath::Parsed{root, ""}},
        {base + "/", VTDevicePath::Parsed{root, ""}},
        {base + "//a//b/", VTDevicePath::Parsed{root, "a//b"}},
        {"mistgarden://" + root.lowercaseString() + "/x", VTDevicePath::Parsed{root, "x"}},
        {"mistgarden://", std::nullopt},
        {"mistgarden:///x", std::nullopt},
        {"mistgarden://word/x", std::nullopt},
        {"MISTGARDEN://" + root.string(), std::nullopt},
        {"/Volumes/x", std::nullopt},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(VTDevicePath::parse(t.text), t.parsed) << t.text;
        // rootID must accept and refuse the same texts as parse.
        EXPECT_EQ(VTDevicePath::rootID(t.text), t.parsed ? std::optional(t.parsed->rootID) : std::nullopt);
    }
    EXPECT_TRUE(VTDevicePath::parse(base)->isRoot());
    EXPECT_EQ(VTDevicePath::parse(VTDevicePath::make(root, "/2024/Trip/")), (VTDevicePath::Parsed{root, "2024/Trip"}));
    // Only the exact, case-sensitive scheme prefix counts here; no valid UUID has to follow,
    // unlike in parse.
    EXPECT_TRUE(VTDevicePath::isDevicePath("mistgarden://anything"));
    EXPECT_FALSE(VTDevicePath::isDevicePath("Mistgarden://"));
}

}  // namespace
}  // namespace vt
