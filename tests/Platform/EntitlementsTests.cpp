// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Security/Entitlements.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::platform;

namespace {

// Checks how entitlements are loaded from a JSON file, with the file's location redirected for the
// length of a test. The constructor sets the override and the destructor clears it, even when a
// failed ASSERT leaves the test early, so no test sees another's file. Declare it after the
// TempDir, so that the override goes before the directory does.
struct FileOverride {
    explicit FileOverride(const std::filesystem::path& file) { Entitlements::setFileForTesting(file); }
    ~FileOverride() { Entitlements::setFileForTesting(std::nullopt); }
};

}  // namespace

TEST(EntitlementsTests, MissingFileMeansNoEntitlements) {
    test::TempDir dir;
    FileOverride hook(dir / Entitlements::fileName);
    const auto entitlements = Entitlements::forCurrentProcess();
    // A missing file gives a present but empty map, unlike a damaged one, which gives nullopt.
    ASSERT_TRUE(entitlements);
    EXPECT_TRUE(entitlements->empty());
}

TEST(EntitlementsTests, UnreadableOrNonObjectFileGivesNothing) {
    test::TempDir dir;
    test::writeFile(dir / "broken.json", "{\"com.apple.security.get-task-allow\": tru");
    test::writeFile(dir / "array.json", "[true]");
    std::filesystem::create_directories(dir / "folder.json");
    // These are cut-off JSON, valid JSON that isn't an object, and a directory in place of a file.
    for (const char* name : {"broken.json", "array.json", "folder.json"}) {
        EXPECT_EQ(Entitlements::load(dir / name), std::nullopt) << name;
        FileOverride hook(dir / name);
        EXPECT_EQ(Entitlements::forCurrentProcess(), std::nullopt) << name;
    }
}

TEST(EntitlementsTests, ReadsTheJSONObject) {
    test::TempDir dir;
    test::writeFile(dir / Entitlements::fileName,
                    R"({"com.apple.security.get-task-allow": true,
                        "com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    FileOverride hook(dir / Entitlements::fileName);
    const auto entitlements = Entitlements::forCurrentProcess();
    ASSERT_TRUE(entitlements);
    EXPECT_EQ(*entitlements, (ValueMap{{"com.apple.security.get-task-allow", true},
                                       {"com.apple.developer.icloud-container-identifiers",
                                        ValueArray{"iCloud.ostrelapp.plumbrook"}}}));
}
