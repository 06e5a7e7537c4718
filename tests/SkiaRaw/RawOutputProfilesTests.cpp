// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawOutputProfiles.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace vt {
namespace {

// Tests of the list of output colour profiles: how names pair with paths, how a selection loads
// its ICC file, which files are refused, and where the dropdown and its rows lie. The fixture owns
// the list, and a selection that needs a file is read in the background, so a test selects, drains
// the main queue and then looks at the result. The helper here turns an lcms profile into bytes
// with two saves, the first to learn the size and the second to fill the buffer. It also closes
// the profile, so the caller must not use the handle again.
std::string iccBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The callbacks capture the fixture and write to its counters, so the counters are declared before
// the profiles object: they are set up first and outlive it.
struct ProfilesFixture : ::testing::Test {
    test::TempDir dir;
    int renders = 0;
    int surfaceDrops = 0;
    RawOutputProfiles profiles{{[this] { ++renders; }, [this] { ++surfaceDrops; }}};

    // The test thread takes the part of the main thread, so what a load posts there runs when the
    // test drains the queue.
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }

    std::string srgbProfile() {
        const auto path = dir / "sRGB test.icc";
        test::writeFile(path, iccBytes(cmsCreate_sRGBProfile()));
        return path.string();
    }
};

TEST_F(ProfilesFixture, ListTakesTheShorterOfNamesAndPaths) {
    // The name "B" has no path, so it is left out and two entries remain.
    profiles.setColorProfileNames({"sRGB (default)", "A", "B"}, {"", "/nowhere/a.icc"});
    EXPECT_EQ(profiles.count(), 2);
    EXPECT_EQ(profiles.profileIndex(), 0);

    // A list that would come out empty is ignored, whether both sides are empty or just the paths:
    // the two earlier entries stay.
    profiles.setColorProfileNames({}, {});
    EXPECT_EQ(profiles.count(), 2);
    profiles.setColorProfileNames({"only"}, {});
    EXPECT_EQ(profiles.count(), 2);
}

TEST_F(ProfilesFixture, SelectingByIndexAndName) {
    profiles.setColorProfileNames({"sRGB (default)", "a", "b", "c", "d"}, {"", "", "", "", ""});
    profiles.selectProfileIndex(3);
    EXPECT_EQ(profiles.selectedProfileName(), "c");
    profiles.selectProfileIndex(7);  // outside: nothing changes
    EXPECT_EQ(profiles.profileIndex(), 3);
    profiles.selectProfileIndex(-1);
    EXPECT_EQ(profiles.profileIndex(), 3);

    EXPECT_TRUE(profiles.selectProfileNamed(std::string("b")));
    EXPECT_EQ(profiles.profileIndex(), 2);
    // Names match with their exact case. A failed match returns false and also moves the selection
    // to entry 0.
    EXPECT_FALSE(profiles.selectProfileNamed(std::string("SRGB (DEFAULT)")));
    EXPECT_EQ(profiles.profileIndex(), 0);
    // Moves off entry 0 first, so that the fallback for a missing name can be seen.
    profiles.selectProfileIndex(4);
    EXPECT_FALSE(profiles.selectProfileNamed(std::nullopt));
    EXPECT_EQ(profiles.profileIndex(), 0);

    // Outside 0 to 4 the fallback text is plain "sRGB", not the first entry's own name "sRGB
    // (default)".
    EXPECT_EQ(profiles.profileDisplayNameAt(-1), "sRGB");
    EXPECT_EQ(profiles.profileDisplayNameAt(5), "sRGB");
}

TEST_F(ProfilesFixture, AValidProfileGivesAColourSpaceAndItsBytes) {
    const std::string path = srgbProfile();
    profiles.setColorProfileNames({"sRGB (default)", "Test"}, {"", path});
    profiles.selectProfileIndex(1);
    EXPECT_TRUE(profiles.isLoading());
    EXPECT_FALSE(profiles.colorSpace());  // read off the main thread
    platform::MainQueue::drain();
    EXPECT_FALSE(profiles.isLoading());
    ASSERT_TRUE(profiles.colorSpace());
    // The file's bytes are kept whole, so the size must equal the size on disk.
    EXPECT_EQ(profiles.iccBytes().size(), std::filesystem::file_size(path));
    EXPECT_EQ(profiles.profileDisplayNameAt(1), "Test");
    EXPECT_EQ(profiles.selectedProfilePath(), path);

    // sRGB through an sRGB profile stays put.
    const std::uint8_t in[4] = {200, 100, 50, 255};
    // One pixel goes through. Each channel may be off by 1 for rounding, and the fourth value,
    // 255, has to come through as well.
    std::uint8_t out[4] = {};
    profiles.colorSpace()->toSRGB(in, out, 1);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], in[c], 1) << c;

    // Going back to entry 0 drops the colour space and the bytes at once, with no drain.
    profiles.selectProfileIndex(0);
    EXPECT_FALSE(profiles.colorSpace());
    EXPECT_TRUE(profiles.iccBytes().empty());
}

TEST_F(ProfilesFixture, UnusableFilesAreMarkedInvalidAndTheSelectionStays) {
    // An ICC header takes 128 bytes, so 100 bytes cannot hold one. The 4000 bytes are long enough
    // but hold no valid header.
    test::writeFile(dir / "short.icc", std::string(100, 'x'));
    test::writeFile(dir / "garbage.icc", std::string(4000, 'g'));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the load.
    ASSERT_EQ(::mkfifo((dir / "pipe.icc").c_str(), 0600), 0);
    std::string cmyk;
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // not RGB
        cmyk = iccBytes(lab);
        test::writeFile(dir / "lab.icc", cmyk);
    }
    const std::vector<std::string> names{"short", "garbage", "pipe", "lab", "missing", "folder"};
    std::vector<std::string> paths;
    // The file missing.icc is never written, and the empty last name gives the directory itself.
    for (const char* f : {"short.icc", "garbage.icc", "pipe.icc", "lab.icc", "missing.icc", ""}) paths.push_back((dir / f).string());
    std::vector<std::string> allNames{"sRGB (default)"};
    std::vector<std::string> allPaths{""};
    allNames.insert(allNames.end(), names.begin(), names.end());
    allPaths.insert(allPaths.end(), paths.begin(), paths.end());
    profiles.setColorProfileNames(allNames, allPaths);

    for (int i = 1; i < static_cast<int>(allNames.size()); ++i) {
        SCOPED_TRACE(allNames[static_cast<std::size_t>(i)]);
        profiles.selectProfileIndex(i);
        platform::MainQueue::drain();
        EXPECT_EQ(profiles.profileIndex(), i);
        EXPECT_FALSE(profiles.colorSpace());
        EXPECT_TRUE(profiles.iccBytes().empty());
        EXPECT_EQ(profiles.selectedProfileName(), allNames[static_cast<std::size_t>(i)]);
        // The mark is added to the display name alone; the selected name stays as it was given.
        EXPECT_EQ(profiles.profileDisplayNameAt(i), allNames[static_cast<std::size_t>(i)] + "  (invalid)");
    }
}

TEST_F(ProfilesFixture, ALaterSelectionWinsOverAnEarlierLoad) {
    const std::string path = srgbProfile();
    profiles.setColorProfileNames({"sRGB (default)", "Test"}, {"", path});
    profiles.selectProfileIndex(1);
    // The load of entry 1 is overtaken before its result is delivered. If the late result were
    // taken, entry 0 would end up with a colour space.
    profiles.selectProfileIndex(0);
    platform::MainQueue::drain();
    EXPECT_EQ(profiles.profileIndex(), 0);
    EXPECT_FALSE(profiles.colorSpace());
}

TEST_F(ProfilesFixture, DropdownGeometry) {
    std::vector<std::string> names(20, "p");
    profiles.setColorProfileNames(names, std::vector<std::string>(20, ""));
    // Field near the bottom of a 1400 × 900 panel scrolled to its end: opens upwards.
    const PBRawLayout l = pbMakeRawLayout(1400, 900, 512, true, false, false);
    const PBRawRect drop = profiles.profileDropdownRectForLayout(l);
    EXPECT_FLOAT_EQ(drop.height(), 300);
    // 20 rows of 24 plus 4 of padding above and below make 488; less the visible 300, that leaves
    // 188 to scroll.
    EXPECT_FLOAT_EQ(profiles.profileDropdownMaxScrollFor(drop), 188);
    EXPECT_FLOAT_EQ(drop.left, l.profileField.left);

    // Below the field when it fits.
    const PBRawLayout tall = pbMakeRawLayout(1400, 2000, 0, false, false, false);
    const PBRawRect below = profiles.profileDropdownRectForLayout(tall);
    EXPECT_FLOAT_EQ(below.top, tall.profileField.bottom + 4);

    // Rows start 4 below the top edge, so an offset of 3 hits none. An offset of 77 gives (77 - 4)
    // / 24, which is row 3. The right edge is already outside.
    EXPECT_EQ(profiles.profileIndexAtPoint(below.left + 5, below.top + 4, below), 0);
    EXPECT_EQ(profiles.profileIndexAtPoint(below.left + 5, below.top + 3, below), -1);
    EXPECT_EQ(profiles.profileIndexAtPoint(below.left + 5, below.top + 4 + 24 * 3 + 1, below), 3);
    EXPECT_EQ(profiles.profileIndexAtPoint(below.right, below.top + 10, below), -1);
    // A scroll of 48 hides two rows, so the first visible row is row 2.
    profiles.setDropdownScroll(48);
    EXPECT_EQ(profiles.profileIndexAtPoint(below.left + 5, below.top + 5, below), 2);

    profiles.openDropdown();
    profiles.setHoverRow(2);
    // Counted after opening and hovering, so the difference is due to closing alone. A second
    // close finds nothing open and renders nothing.
    const int renders0 = renders;
    profiles.closeProfileDropdown();
    EXPECT_FALSE(profiles.isDropdownOpen());
    EXPECT_EQ(profiles.hoverRow(), -1);
    EXPECT_EQ(renders, renders0 + 1);
    profiles.closeProfileDropdown();
    EXPECT_EQ(renders, renders0 + 1);
}

}  // namespace
}  // namespace vt
