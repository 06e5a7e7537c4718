// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawColorSettings.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

// Drives RawColorSettings through its setters and compares the stored values, the baked tables and
// the number of callbacks fired. Wheel, HSL and tone-curve input takes effect within the call, so
// those cases read the result straight back. A chosen LUT file is loaded in the background and
// lands through the main queue, so LUT cases drain that queue before they look at the image, size
// or domain. Several cases deliberately act between the choice and the drain, to fix which of two
// competing changes wins.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// Builds an identity table of the smallest size used here. The ACEScct comment line is the only
// difference between the two variants, so a detected domain can come from nothing else.
std::string cubeText(bool acescct) {
    std::string text = acescct ? "# Input: ACEScct\n" : "# a plain table\n";
    text += "LUT_3D_SIZE 2\n";
    // Red is the innermost loop and so changes fastest: the rows run 0 0 0, 1 0 0, 0 1 0 and so
    // on, eight in all for size 2.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    return text;
}

struct ColorFixture : ::testing::Test {
    test::TempDir dir;
    int renders = 0;
    int scopes = 0;
    int interactive = 0;
    int domainCommits = 0;
    // The hooks are positional: render, scopes, interactive, domain commit. The counters are
    // declared above this member, so they are initialised before any hook could touch them.
    RawColorSettings colors{{[this] { ++renders; }, [this] { ++scopes; }, [this] { ++interactive; },
                             [this] { ++domainCommits; }}};

    // Load results are delivered on the main queue; making the test thread the main one lets
    // drain() run them here.
    void SetUp() override { platform::MainQueue::adoptCurrentThreadAsMain(); }

    std::string lut(const std::string& name, bool acescct) {
        const auto path = dir / name;
        test::writeFile(path, cubeText(acescct));
        return path.string();
    }
    // Chooses a file and waits for it: after the drain the load has either been applied or failed.
    // Cases that need the load still pending call setLUTPath directly instead.
    void choose(const std::string& path) {
        colors.setLUTPath(path, std::string("name"), path);
        platform::MainQueue::drain();
    }
};

TEST_F(ColorFixture, WheelArraysOfAnyLength) {
    struct Case {
        const char* name;
        std::vector<float> input;
        std::vector<float> expected;
    };
    // The nineteen numbers are four x, four y, four luma and four saturation values, then three
    // ranges.
    const std::vector<float> neutral{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f};
    std::vector<float> sixteen(16, 0.0f);
    sixteen[0] = 0.5f;
    sixteen[12] = 2;
    std::vector<float> sixteenExpected = sixteen;  // sat 0 is a value, not a gap
    sixteenExpected.insert(sixteenExpected.end(), {0.12f, 0.22f, 0.22f});
    std::vector<float> clamped = neutral;
    clamped[12] = 7;     // sat
    clamped[16] = 0.01f; // range
    clamped[0] = kFloatNaN;   // x
    clamped[4] = -3;     // y
    clamped[8] = 5;      // luma
    // NaN at index 0 falls back to the neutral 0, so that entry stays untouched; the others stop
    // at their nearest limit, for example saturation 7 at 4 and range 0.01 at 0.05.
    std::vector<float> clampedExpected = neutral;
    clampedExpected[12] = 4;
    clampedExpected[16] = 0.05f;
    clampedExpected[4] = -1;
    clampedExpected[8] = 2;
    std::vector<float> longer = neutral;
    longer.push_back(9);
    const Case cases[] = {
        {"empty", {}, neutral},
        {"sixteen keep the default ranges", sixteen, sixteenExpected},
        {"clamped and NaN", clamped, clampedExpected},
        {"numbers after the nineteenth are ignored", longer, neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colors.setColorWheelsValues(c.input);
        EXPECT_EQ(colors.colorWheelsValues(), c.expected);
    }
    // One notification of each kind per call, four calls in all; the empty list counts as well.
    EXPECT_EQ(renders, 4);
    EXPECT_EQ(interactive, 4);
    EXPECT_EQ(scopes, 4);
}

TEST_F(ColorFixture, HSLListsAreKeptAsGivenAndBakedWhenTheyDepart) {
    struct Case {
        const char* name;
        std::vector<float> list;
        bool on;
    };
    // Each curve is a count followed by that many x, y pairs, and 0.5 is the neutral y. In the
    // last list the first curve has count 0 and the second has two points at y 0.2, which is
    // enough to switch the bake on.
    const Case cases[] = {
        {"empty", {}, false},
        {"count 5 with two pairs reads as one curve", {5, 0.2f, 0.9f, 0.6f, 0.9f}, true},
        {"all neutral", {2, 0, 0.5f, 1, 0.5f, 1, 0.3f, 0.5f}, false},
        {"second curve departs", {0, 2, 0, 0.2f, 1, 0.2f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        colors.setHSLCurvePoints(c.list);
        // The list comes back unrepaired, even where its count of 5 promises more pairs than it
        // holds.
        EXPECT_EQ(colors.hslCurvePoints(), c.list);
        EXPECT_EQ(colors.hslOn(), c.on);
        EXPECT_EQ(colors.hslLUT() != nullptr, c.on);
    }
}

TEST_F(ColorFixture, ToneCurvePoints) {
    struct Case {
        const char* name;
        std::vector<float> xy;
        bool on;
        std::vector<float> xs;
    };
    // Clamping comes before the identity check: (-1, -1) and (2, 2) become (0, 0) and (1, 1), so
    // that curve counts as off. Two points sharing x 0.1 are pushed apart to 0 and 1 but keep
    // their y, so that curve stays on.
    const Case cases[] = {
        {"identity", {0, 0, 1, 1}, false, {0, 1}},
        {"squeezed points are spread", {0.1f, 0.1f, 0.1f, 0.1f}, true, {0, 1}},
        {"lifted shadows", {0, 0.1f, 0.5f, 0.5f, 1, 1}, true, {0, 0.5f, 1}},
        {"values are clamped", {-1, -1, 2, 2}, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is in points, hence half the number of floats.
        colors.setToneCurvePoints(c.xy.data(), static_cast<int>(c.xy.size() / 2));
        EXPECT_EQ(colors.curveOn(), c.on);
        EXPECT_EQ(colors.curveLUT() != nullptr, c.on);
        EXPECT_EQ(colors.curveXs(), c.xs);
    }
    // Fewer than two points, or none, keep the previous curve.
    const float one[] = {0.3f, 0.9f};
    colors.setToneCurvePoints(one, 1);
    colors.setToneCurvePoints(nullptr, 4);
    // These xs are what the last table case left behind, since both refused calls must change
    // nothing.
    EXPECT_EQ(colors.curveXs(), (std::vector<float>{0, 1}));
}

TEST_F(ColorFixture, ReadingTheToneCurveBack) {
    const float five[] = {0, 0, 0.25f, 0.3f, 0.5f, 0.5f, 0.75f, 0.7f, 1, 1};
    colors.setToneCurvePoints(five, 5);
    // A null buffer is a way to ask for the count alone.
    EXPECT_EQ(colors.getToneCurvePoints(nullptr, 16), 5);
    // The -1 filler lies outside the curve's values, so a slot that was not written can be told
    // apart.
    float buffer[6] = {-1, -1, -1, -1, -1, -1};
    // The capacity is in points and the return value is the full count, not the number copied: two
    // points fill four floats, yet 5 comes back.
    EXPECT_EQ(colors.getToneCurvePoints(buffer, 2), 5);
    EXPECT_FLOAT_EQ(buffer[2], 0.25f);
    EXPECT_FLOAT_EQ(buffer[3], 0.3f);
    EXPECT_FLOAT_EQ(buffer[4], -1);  // only two pairs written
}

TEST_F(ColorFixture, LUTDomainKeepsTwoBits) {
    // Only the low two bits survive: 5 is binary 101 and leaves 1, 4 leaves 0, and -1 has all bits
    // set and leaves 3.
    const std::pair<int, int> cases[] = {{5, 1}, {-1, 3}, {4, 0}, {2, 2}};
    for (auto [in, out] : cases) {
        colors.setLUTDomain(in);
        EXPECT_EQ(colors.lutDomain(), out) << in;
    }
}

TEST_F(ColorFixture, ChoosingLUTsDetectsTheirDomain) {
    const std::string aces = lut("aces.cube", true);
    const std::string plain = lut("plain.cube", false);

    choose(aces);
    EXPECT_EQ(colors.lutSize(), 2);
    EXPECT_TRUE(colors.lutImage());
    // The ACEScct line in the header selects domain 3, and this detected change is what the commit
    // hook reports.
    EXPECT_EQ(colors.lutDomain(), 3);
    EXPECT_EQ(domainCommits, 1);

    // The same path again: not new, the domain is not read again.
    colors.setLUTDomain(1);
    choose(aces);
    EXPECT_EQ(colors.lutDomain(), 1);

    // A new table without a declaration keeps the domain the user set.
    colors.setLUTDomain(2);
    choose(plain);
    EXPECT_EQ(colors.lutDomain(), 2);
    colors.setLUTDomain(3);
    choose(lut("plain2.cube", false));
    EXPECT_EQ(colors.lutDomain(), 3);
    // Still the one commit from the first file: domains set by hand and tables without a
    // declaration report nothing.
    EXPECT_EQ(domainCommits, 1);
}

TEST_F(ColorFixture, APreviewShowsTheHeadersDomainWithoutReportingItAndIsPutBackExactly) {
    const std::string plain = lut("plain.cube", false);
    const std::string aces = lut("aces.cube", true);
    choose(plain);
    colors.setLUTDomain(1);  // chosen by hand
    colors.setLUTEnabled(false);
    // The snapshot has to be taken before the preview, which overwrites path, domain and toggle
    // alike.
    const RawColorSettings::LUTSelection before = colors.lutSelection();

    colors.previewLUTPath(aces, std::string("aces"), aces);
    platform::MainQueue::drain();
    EXPECT_EQ(colors.lutPath(), aces);
    EXPECT_EQ(colors.lutDomain(), 3);  // shown as choosing it would show it
    EXPECT_TRUE(colors.lutEnabled());
    EXPECT_TRUE(colors.lutImage());
    EXPECT_EQ(domainCommits, 0);

    // Restoring is not the same as choosing the old file again: a new choice would switch the
    // toggle on, while this must bring back off and the hand-set domain 1.
    colors.restoreLUTSelection(before);
    platform::MainQueue::drain();
    EXPECT_EQ(colors.lutPath(), plain);
    EXPECT_EQ(colors.lutResolvedPath(), plain);
    EXPECT_EQ(colors.lutDomain(), 1);
    EXPECT_FALSE(colors.lutEnabled());
    EXPECT_TRUE(colors.lutImage());
    EXPECT_EQ(domainCommits, 0);
}

TEST_F(ColorFixture, ADevelopCapturedBeforeTheLUTArrivesReadsItWithItsDomain) {
    const std::string aces = lut("aces.cube", true);
    colors.setLUTDomain(1);
    // No drain follows, so the load is still outstanding when the handle is taken.
    colors.setLUTPath(aces, std::string("aces"), aces);
    auto pending = colors.pendingLUT();
    ASSERT_TRUE(pending);
    PBAdjustValues values;
    // The handle fills in the image, size and domain by itself, without the main queue having
    // delivered the load.
    ASSERT_TRUE(pending->completeInto(values));
    EXPECT_TRUE(values.lutImage);
    EXPECT_EQ(values.lutSize, 2);
    EXPECT_EQ(values.lutDomain, 3);  // the header's, as the view will show it

    // A domain set after the choice wins over the header; a switched-off LUT is not waited for.
    colors.setLUTDomain(2);
    // The handle is taken again after the domain change, and this one carries 2 instead of the
    // header's 3.
    pending = colors.pendingLUT();
    ASSERT_TRUE(pending);
    ASSERT_TRUE(pending->completeInto(values));
    EXPECT_EQ(values.lutDomain, 2);
    colors.setLUTEnabled(false);
    EXPECT_FALSE(colors.pendingLUT());
    colors.setLUTEnabled(true);
    platform::MainQueue::drain();
    EXPECT_FALSE(colors.pendingLUT());  // arrived: the develop record has it
    EXPECT_EQ(colors.lutDomain(), 2);
}

TEST_F(ColorFixture, ADomainSetAfterTheChoiceWinsOverTheHeader) {
    const std::string aces = lut("aces.cube", true);
    // The window applies stored settings: the LUT, then its stored domain.
    colors.setLUTPath(aces, std::string("aces"), aces);
    // Set while the load is pending. The header would give 3 on arrival, but the later explicit 0
    // stands and no commit is reported.
    colors.setLUTDomain(0);
    platform::MainQueue::drain();
    EXPECT_EQ(colors.lutSize(), 2);
    EXPECT_EQ(colors.lutDomain(), 0);
    EXPECT_EQ(domainCommits, 0);
}

TEST_F(ColorFixture, ANewLUTTurnsTheToggleOn) {
    const std::string a = lut("a.cube", false);
    const std::string b = lut("b.cube", false);
    choose(a);
    colors.setLUTEnabled(false);
    // Choosing the current path again is not a new LUT, so the toggle stays as the user left it;
    // only the different path below turns it on.
    choose(a);
    EXPECT_FALSE(colors.lutEnabled());
    choose(b);
    EXPECT_TRUE(colors.lutEnabled());
}

TEST_F(ColorFixture, UnreadableLUTsKeepTheirNameButNoImage) {
    // Size 9 calls for 729 rows and the file has one.
    test::writeFile(dir / "broken.cube", "LUT_3D_SIZE 9\n0 0 0\n");
    // Opening a pipe for reading normally blocks until a writer appears, so a loader that treated
    // it as a plain file would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe.cube").c_str(), 0600), 0);
    for (const char* name : {"broken.cube", "pipe.cube", "missing.cube"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        choose(path);
        EXPECT_EQ(colors.lutPath(), path);
        EXPECT_EQ(colors.lutName(), "name");
        // The chosen path and name remain for display, while the resolved path is present only for
        // a table that could be read.
        EXPECT_FALSE(colors.lutResolvedPath());
        EXPECT_FALSE(colors.lutImage());
        EXPECT_EQ(colors.lutSize(), 0);
    }
}

TEST_F(ColorFixture, RemovingTheLUTKeepsDomainAndToggle) {
    choose(lut("aces.cube", true));
    colors.setLUTEnabled(false);
    // An empty path counts as no LUT, just like nullopt.
    colors.setLUTPath(std::string(""), std::nullopt, std::nullopt);
    platform::MainQueue::drain();
    EXPECT_FALSE(colors.lutPath());
    EXPECT_FALSE(colors.lutImage());
    // The 3 came from the header of the file just removed, and it outlives that file.
    EXPECT_EQ(colors.lutDomain(), 3);
    EXPECT_FALSE(colors.lutEnabled());
}

TEST_F(ColorFixture, ALaterChoiceWinsOverAnEarlierLoad) {
    const std::string a = lut("a.cube", true);
    colors.setLUTPath(a, std::string("a"), a);
    // Clearing before the drain makes the pending load outdated. If it still landed, there would
    // be an image and its header would move the domain from 0 to 3.
    colors.setLUTPath(std::nullopt, std::nullopt, std::nullopt);
    platform::MainQueue::drain();
    EXPECT_FALSE(colors.lutImage());
    EXPECT_EQ(colors.lutDomain(), 0);
}

TEST_F(ColorFixture, EnableTogglesRenderOnlyOnChange) {
    // These four calls repeat the initial state, in which wheels, HSL and LUT are on and the CMYK
    // simulation is off.
    colors.setWheelsEnabled(true);
    colors.setHslEnabled(true);
    colors.setLUTEnabled(true);
    colors.setCMYKSimulation(false);
    EXPECT_EQ(renders, 0);
    colors.setWheelsEnabled(false);
    colors.setCMYKSimulation(true);
    EXPECT_EQ(renders, 2);
    // Toggles are single commits, so they never report an interactive change.
    EXPECT_EQ(interactive, 0);
}

}  // namespace
}  // namespace vt
