// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/RenderInputs/RawColorProfiles.h"

#include "Metadata/ExifTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Entry = RawColorProfiles::Entry;

// Checks how RawColorProfiles gathers ICC profiles from user, system and program folders, orders
// them and turns a name into a path. The fixture points the XDG variables into one temporary
// folder through ScopedEnvironment, which restores the old values in its destructor. Each test
// writes generated profiles before its first lookup, because path lookups keep the list they
// started with until the cache is reset.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // Copied at once, since the setenv below may invalidate the pointer from getenv. A
        // variable that was unset leaves previous_ empty, so the destructor removes it instead of
        // leaving it set to an empty text.
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Not copied, so the name must outlive the object; the fixture passes literals.
    const char* name_;
    std::optional<std::string> previous_;
};

// Installed profiles in a user and a system folder of their own, the program's in a
// resource folder of its own.
class RawColorProfilesTests : public ::testing::Test {
protected:
    RawColorProfilesTests()
        : user_("XDG_DATA_HOME", (dir_.path() / "user").string()),
          system_("XDG_DATA_DIRS", (dir_.path() / "system").string()) {
        RawColorProfiles::setResourceFolderForTesting(dir_.path() / "app");
        RawColorProfiles::resetCacheForTesting();
    }
    ~RawColorProfilesTests() override {
        RawColorProfiles::setResourceFolderForTesting(std::nullopt);
        // The cache outlives the fixture, and its paths lead into a folder that is about to go.
        RawColorProfiles::resetCacheForTesting();
    }

    fs::path userFolder() const { return dir_.path() / "user" / "icc"; }
    fs::path systemFolder() const { return dir_.path() / "system" / "color" / "icc"; }
    fs::path appFolder() const { return dir_.path() / "app"; }

    static void put(const fs::path& path, const std::string& bytes) { test::writeFile(path, bytes); }

    // Must stay the first member: the initializers of user_ and system_ read its path, and being
    // destroyed last it outlasts both variables.
    test::TempDir dir_;
    ScopedEnvironment user_;
    ScopedEnvironment system_;
};

TEST_F(RawColorProfilesTests, ListsRGBProfilesByNameBehindTheBuiltInEntry) {
    const std::string rgb = test::makeICCProfile("Junk");
    std::string noSignature = rgb;
    // The ICC header keeps its "acsp" signature in bytes 36 to 39; without it the file must not be
    // listed.
    noSignature.replace(36, 4, "xxxx");

    put(userFolder() / "b-profile.icc", test::makeICCProfile("Profile 10"));
    put(userFolder() / "nested" / "a.ICM", test::makeICCProfile("profile 2"));
    put(userFolder() / "default.icc", test::makeICCProfile("sRGB (default)"));
    put(userFolder() / "shared.icc", test::makeICCProfile("Shared Name"));
    put(userFolder() / "press.icc", test::makeICCProfile("Press", "CMYK"));
    put(userFolder() / "renamed.icc", noSignature);
    put(userFolder() / "notes.txt", test::makeICCProfile("Not A Profile File Name"));
    put(systemFolder() / "zeta.icc", test::makeICCProfile("Zeta"));
    put(systemFolder() / "cafe.icc", test::makeICCProfile("Caf\xC3\xA9 RGB"));

    put(appFolder() / "profiles" / "shared.icc", test::makeICCProfile("Shared Name"));
    put(appFolder() / "profiles" / "Unnamed Profile.icc", test::makeICCProfile(""));
    // One byte short of the 132 that the 128-byte header and the tag count take up.
    put(appFolder() / "profiles" / "short.icc", rgb.substr(0, 131));
    put(appFolder() / "profiles" / "cmyk.icc", test::makeICCProfile("App Press", "CMYK"));
    put(appFolder() / "profiles" / "fake.icc", noSignature);

    // Order ignores case and compares digits as numbers: "profile 2" precedes "Profile 10", which
    // plain byte order would reverse. The installed "sRGB (default)" adds no second entry beside
    // the built-in one, whose path is empty.
    const std::vector<Entry> expected = {
        {"sRGB (default)", ""},
        {"Caf\xC3\xA9 RGB", (systemFolder() / "cafe.icc").string()},
        {"profile 2", (userFolder() / "nested" / "a.ICM").string()},
        {"Profile 10", (userFolder() / "b-profile.icc").string()},
        {"Shared Name", (userFolder() / "shared.icc").string()},  // installed before the program's
        {"Unnamed Profile", (appFolder() / "profiles" / "Unnamed Profile.icc").string()},
        {"Zeta", (systemFolder() / "zeta.icc").string()},
    };
    EXPECT_EQ(RawColorProfiles::all(), expected);
}

// The folders replace one another and are not merged: "profiles" wins over "Resources/profiles",
// which wins over the resource folder itself.
TEST_F(RawColorProfilesTests, ProgramProfilesComeFromTheFirstFolderThatHasAny) {
    put(appFolder() / "root.icc", test::makeICCProfile("Root"));
    EXPECT_EQ(RawColorProfiles::applicationProfileURLs(), std::vector<fs::path>{appFolder() / "root.icc"});
    put(appFolder() / "Resources" / "profiles" / "bundled.icc", test::makeICCProfile("Bundled"));
    EXPECT_EQ(RawColorProfiles::applicationProfileURLs(),
              std::vector<fs::path>{appFolder() / "Resources" / "profiles" / "bundled.icc"});
    put(appFolder() / "profiles" / "own.icc", test::makeICCProfile("Own"));
    put(appFolder() / "profiles" / "readme.txt", "text");
    EXPECT_EQ(RawColorProfiles::applicationProfileURLs(), std::vector<fs::path>{appFolder() / "profiles" / "own.icc"});
}

TEST_F(RawColorProfilesTests, PathLookupsUseTheListOfTheFirstLookup) {
    put(systemFolder() / "wide.icc", test::makeICCProfile("Wide Gamut"));
    EXPECT_EQ(RawColorProfiles::iccPath(std::string("Wide Gamut")), (systemFolder() / "wide.icc").string());
    // Built-in names have no file behind them, and "wide gamut" shows that the match is
    // case-sensitive.
    for (const char* name : {"", "sRGB (default)", "sRGB (predefinito)", "Embedded", "wide gamut"}) {
        EXPECT_EQ(RawColorProfiles::iccPath(std::string(name)), std::nullopt) << name;
    }
    EXPECT_EQ(RawColorProfiles::iccPath(std::nullopt), std::nullopt);

    put(systemFolder() / "later.icc", test::makeICCProfile("Later"));
    // The built-in entry, "Wide Gamut" and "Later": all() sees the new file although path lookups
    // do not yet.
    EXPECT_EQ(RawColorProfiles::all().size(), 3u);
    EXPECT_EQ(RawColorProfiles::iccPath(std::string("Later")), std::nullopt);  // until the next launch
    RawColorProfiles::resetCacheForTesting();
    EXPECT_EQ(RawColorProfiles::iccPath(std::string("Later")), (systemFolder() / "later.icc").string());
}

}  // namespace
}  // namespace vt
