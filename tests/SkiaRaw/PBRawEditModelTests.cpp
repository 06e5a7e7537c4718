// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/PBRawEditModel.h"

#include "Develop/Core/HalfFloat.h"
#include "Platform/Undo/UndoManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vt {
namespace {

// Drives the raw edit model with no view, decoder or renderer behind it. Its hooks either bump a
// counter or hand out an undo manager, so a test changes the model through its setters and then
// checks both the values it reads back and how often each hook ran. The setters ask for renders,
// scope updates or decodes, while commits come from a separate notification, a full reset or an
// undo step. Tests with earlier changes often snapshot a counter first, because setup calls are
// counted too.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Counts the hook calls since the fixture was built. GoogleTest builds a new fixture for each
// test, so the counters start at zero every time.
struct Counts {
    int renders = 0;
    int scopes = 0;
    int interactive = 0;
    int settles = 0;
    int filmResets = 0;
    int geometryResets = 0;
    int decodes = 0;
    int commits = 0;
};

// The member order matters. The model's initialiser calls hooks(), whose lambdas capture this, so
// the counters, the undo manager and the flag are declared first. They are then ready before the
// model exists and outlive it on destruction.
struct ModelFixture : ::testing::Test {
    Counts n;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    bool hasUndo = true;
    std::unique_ptr<PBRawEditModel> model = std::make_unique<PBRawEditModel>("PBSkiaRawEditView", hooks());

    RawEditHooks hooks() {
        RawEditHooks h;
        h.setNeedsRender = [this] { ++n.renders; };
        h.scheduleScopeUpdate = [this] { ++n.scopes; };
        h.ofxTouchInteractive = [this] { ++n.interactive; };
        h.ofxSettle = [this] { ++n.settles; };
        h.resetFilmEngine = [this] { ++n.filmResets; };
        h.resetCropAndStraighten = [this] { ++n.geometryResets; };
        h.restartDecoding = [this] { ++n.decodes; };
        h.adjustmentsChanged = [this] { ++n.commits; };
        // The flag is read at each call, not when the hooks are made, so a test can withdraw the
        // undo manager from a model that already exists.
        h.undoManager = [this] { return hasUndo ? undo : nullptr; };
        return h;
    }
};

// A small opaque RGBA half proxy with a spread of tones, as the scope source.
TextureRef makeProxy() {
    auto t = CPUTexture::make(16, 16, PixelFormat::rgba16f);
    auto* px = t->pixels<std::uint16_t>();
    for (int i = 0; i < 16 * 16; ++i) {
        // The index runs from 0 to 255, so v climbs from 0.02 to 0.92. Green and blue are scaled
        // down from it, which makes the last pixel about 0.92, 0.736, 0.552: a spread of tones
        // that is not neutral grey.
        const float v = 0.02f + 0.9f * static_cast<float>(i) / 255.0f;
        px[4 * i + 0] = pbFloatToHalf(v);
        px[4 * i + 1] = pbFloatToHalf(v * 0.8f);
        px[4 * i + 2] = pbFloatToHalf(v * 0.6f);
        px[4 * i + 3] = pbFloatToHalf(1.0f);
    }
    return t;
}

TEST_F(ModelFixture, StartsWithTheDefaults) {
    EXPECT_EQ(model->adjustmentValues(), std::vector<float>(12, 0.0f));
    EXPECT_TRUE(model->preserveHighlights());
    EXPECT_TRUE(model->preserveColors());
    EXPECT_FALSE(model->printSimulation());
    EXPECT_FALSE(model->cmykSimulation());
    EXPECT_FALSE(model->denoise());
    EXPECT_FALSE(model->appliedPresetName());
    EXPECT_EQ(model->status(), "Opening…");
    EXPECT_EQ(model->profiles().count(), 1);
    EXPECT_EQ(model->profiles().selectedProfileName(), "sRGB (default)");
    EXPECT_TRUE(model->colors().wheelsEnabled());
    EXPECT_TRUE(model->colors().hslEnabled());
    EXPECT_TRUE(model->colors().lutEnabled());
    EXPECT_EQ(model->colors().curveXs(), (std::vector<float>{0, 0.5f, 1}));
    EXPECT_FALSE(model->colors().curveOn());
}

TEST_F(ModelFixture, AdjustmentArraysAreReadSlotBySlot) {
    struct Case {
        const char* name;
        std::vector<float> input;
        std::vector<float> expected;
    };
    // No slot here is zero, the default, so a slot that was wrongly reset instead of left alone
    // shows up in the comparison.
    const std::vector<float> base{1, 10, 20, 30, 40, -50, 60, 70, -80, 90, -90, 50};
    // A number that is not finite is skipped on its own and does not end the reading: with NaN in
    // slot 4 that slot keeps 40, yet the -1 after it still lands in slot 5. The last case shows
    // that limits differ by slot: 7 becomes 5 in slot 0, 20 becomes 0 in slot 5, -150 becomes -100
    // in slot 8 and -10 becomes 0 in slot 11.
    const Case cases[] = {
        {"fifteen numbers set the first twelve", {1, 10, 20, 30, 40, -50, 60, 70, -80, 90, -90, 50, 7, 7, 7}, base},
        {"three numbers leave the rest", {2, 3, 4}, {2, 3, 4, 30, 40, -50, 60, 70, -80, 90, -90, 50}},
        {"NaN in slot 4 leaves Shadows", {1, 1, 1, 1, kNaN, -1}, {1, 1, 1, 1, 40, -1, 60, 70, -80, 90, -90, 50}},
        {"infinity is skipped too", {std::numeric_limits<float>::infinity()}, base},
        {"out of range values are clamped",
         {7, 0, 0, 0, 0, 20, 0, 0, -150, 0, 0, -10},
         {5, 0, 0, 0, 0, 0, 0, 0, -100, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from the same values, so no case inherits what the one before it left
        // behind.
        model->setAdjustmentValues(std::span<const float>(base));
        const int renders = n.renders;
        model->setAdjustmentValues(std::span<const float>(c.input));
        EXPECT_EQ(model->adjustmentValues(), c.expected);
        // One call means one render however many slots it writes, and also when nothing changes,
        // as in the infinity case.
        EXPECT_EQ(n.renders, renders + 1);
    }
    EXPECT_EQ(n.commits, 0);  // setters never commit
}

TEST_F(ModelFixture, EmptyAndMissingAdjustmentArrays) {
    // An empty array is still a write: it touches no slot but asks for a render and a scope
    // update. A missing array, below, is ignored altogether, so the counters stay at 1.
    model->setAdjustmentValues(std::span<const float>());
    EXPECT_EQ(n.renders, 1);
    EXPECT_EQ(n.scopes, 1);
    model->setAdjustmentValues(std::nullopt);
    EXPECT_EQ(n.renders, 1);
    EXPECT_EQ(n.scopes, 1);
    EXPECT_EQ(model->adjustmentValues(), std::vector<float>(12, 0.0f));
}

TEST_F(ModelFixture, SwitchesRenderOnlyWhenTheyChange) {
    // These three calls repeat the defaults, so none of them may cause a render.
    model->setPreserveHighlights(true);
    model->setPreserveColors(true);
    model->setPrintSimulation(false);
    EXPECT_EQ(n.renders, 0);
    model->setPrintSimulation(true);
    model->setPreserveColors(false);
    EXPECT_EQ(n.renders, 2);
    EXPECT_EQ(n.scopes, 2);
    EXPECT_EQ(n.commits, 0);
}

TEST_F(ModelFixture, DenoiseDecodesAgainWithAStatus) {
    model->setDenoise(true);
    EXPECT_EQ(n.decodes, 1);
    EXPECT_EQ(model->status(), "Developing preview…");
    // Repeating the current value must not restart the decode.
    model->setDenoise(true);
    EXPECT_EQ(n.decodes, 1);
}

TEST_F(ModelFixture, PresetNameClearsOnAnyCommit) {
    model->setAppliedPresetName(std::string("Warm"));
    EXPECT_EQ(model->appliedPresetName(), "Warm");
    const int renders = n.renders;
    model->setAppliedPresetName(std::string("Warm"));
    EXPECT_EQ(n.renders, renders);
    // An empty name is stored as no name at all, not as an empty string.
    model->setAppliedPresetName(std::string(""));
    EXPECT_FALSE(model->appliedPresetName());

    model->setAppliedPresetName(std::string("Warm"));
    model->notifyAdjustmentsChanged();  // even with the preset's own values
    EXPECT_FALSE(model->appliedPresetName());
    EXPECT_EQ(n.commits, 1);
    EXPECT_EQ(n.settles, 1);
}

TEST_F(ModelFixture, ResetRestoresEveryDevelopSetting) {
    const std::vector<float> values{1, 2, 3, 4, 5, -6, 7, 8, -9, 10, 11, 12};
    model->setAdjustmentValues(std::span<const float>(values));
    model->setPreserveHighlights(false);
    model->setPrintSimulation(true);
    model->setCMYKSimulation(true);
    model->setDenoise(true);
    model->setAppliedPresetName(std::string("Look"));
    // Two numbers per point: the count passed below is 2, the number of points, not the four
    // floats.
    const float curve[] = {0, 0.2f, 1, 1};
    model->colors().setToneCurvePoints(curve, 2);
    const std::vector<float> wheels{0.5f, 0, 0, 0, 0.3f};
    model->setColorWheelsValues(wheels);
    model->colors().setWheelsEnabled(false);
    const std::vector<float> hsl{2, 0, 0.9f, 1, 0.9f};
    model->colors().setHSLCurvePoints(hsl);
    model->colors().setLUTDomain(2);
    model->colors().setLUTEnabled(false);
    // Written straight into the develop state, to show that the reset leaves this field alone.
    model->develop().cmykDebug = 3;
    // Turning denoise on above has already caused a decode, so the reset is measured from here.
    const int decodes = n.decodes;

    model->resetAllDevelop();
    EXPECT_EQ(model->adjustmentValues(), std::vector<float>(12, 0.0f));
    EXPECT_TRUE(model->preserveHighlights());
    EXPECT_FALSE(model->printSimulation());
    EXPECT_FALSE(model->cmykSimulation());
    EXPECT_FALSE(model->denoise());
    EXPECT_EQ(n.decodes, decodes + 1);  // denoise off decodes again
    EXPECT_FALSE(model->appliedPresetName());
    EXPECT_FALSE(model->colors().curveOn());
    EXPECT_FALSE(model->colors().curveLUT());
    // Neutral wheels are not all zeros: the list has 19 numbers, twelve zeros, then four ones,
    // then 0.12, 0.22 and 0.22. A reset that merely zeroed the list would fail here.
    EXPECT_EQ(model->colorWheelsValues(),
              (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f}));
    EXPECT_TRUE(model->colors().wheelsEnabled());
    EXPECT_TRUE(model->colors().hslCurvePoints().empty());
    EXPECT_FALSE(model->colors().hslOn());
    EXPECT_EQ(model->colors().lutDomain(), 0);
    EXPECT_TRUE(model->colors().lutEnabled());
    EXPECT_EQ(model->develop().cmykDebug, 3);  // not part of the reset
    EXPECT_EQ(n.filmResets, 1);
    EXPECT_EQ(n.geometryResets, 1);
    // The whole reset is a single commit, although it changes many settings. The setters above
    // added none.
    EXPECT_EQ(n.commits, 1);
}

TEST_F(ModelFixture, ANewImageStartsFromTheDefaultsButKeepsTheProfile) {
    const std::vector<float> values{1, 2, 3};
    model->setAdjustmentValues(std::span<const float>(values));
    model->setPreserveColors(false);
    model->setCMYKSimulation(true);
    model->setAppliedPresetName(std::string("Look"));
    model->profiles().setColorProfileNames({"sRGB (default)", "Other"}, {"", ""});
    model->profiles().selectProfileIndex(1);
    // Left open on purpose, so that the check below proves the reset closes it.
    model->profiles().openDropdown();

    model->resetForNewImage();
    EXPECT_EQ(model->adjustmentValues(), std::vector<float>(12, 0.0f));
    EXPECT_TRUE(model->preserveColors());
    EXPECT_FALSE(model->cmykSimulation());
    EXPECT_FALSE(model->appliedPresetName());
    EXPECT_FALSE(model->profiles().isDropdownOpen());
    EXPECT_EQ(model->profiles().selectedProfileName(), "Other");
    // Unlike resetAllDevelop, starting a new image does not count as an edit, so nothing is
    // committed.
    EXPECT_EQ(n.commits, 0);
}

TEST_F(ModelFixture, AnchorsAreMeasuredOncePerInput) {
    model->scopeSource = makeProxy();
    // A reference, not a copy: the checks below see each new measurement, and the resets in
    // between, through it.
    RawDevelopState& d = model->develop();

    // Off: neutral bounds, cache invalid.
    model->ensurePrintSimBounds();
    EXPECT_FALSE(d.printBoundsValid());
    EXPECT_FLOAT_EQ(d.printL0(), 0);
    EXPECT_FLOAT_EQ(d.printL1(), 1);

    model->setPrintSimulation(true);
    model->ensurePrintSimBounds();
    ASSERT_TRUE(d.printBoundsValid());
    EXPECT_LT(d.printL0(), d.printL1());

    // Desat white: its own slider does not re-measure its anchor, the print bounds follow it.
    std::vector<float> values(12, 0.0f);
    // Slot 8 is Desat white; a value other than zero gives its anchor something to be measured
    // for.
    values[8] = -50;
    model->setAdjustmentValues(std::span<const float>(values));
    model->ensureDesatWhiteMax();
    ASSERT_TRUE(d.desatBoundsValid());
    const float anchor = d.desatWhiteMax();
    EXPECT_GE(anchor, 0.02f);
    EXPECT_LE(anchor, 1.0f);
    values[8] = -80;
    model->setAdjustmentValues(std::span<const float>(values));
    model->ensureDesatWhiteMax();
    // Moving the slider from -50 to -80 has to keep the anchor, or the reference point would shift
    // while the slider is dragged.
    EXPECT_FLOAT_EQ(d.desatWhiteMax(), anchor);

    // Reset with print simulation on, then on again: measured afresh.
    model->resetAllDevelop();
    EXPECT_FALSE(d.printBoundsValid());
    model->setPrintSimulation(true);
    model->ensurePrintSimBounds();
    EXPECT_TRUE(d.printBoundsValid());

    // No proxy: neutral again.
    model->scopeSource = nullptr;
    // Print simulation is still on and its bounds were valid a moment ago, so the missing source
    // alone makes them invalid.
    model->ensurePrintSimBounds();
    model->ensureDesatWhiteMax();
    EXPECT_FALSE(d.printBoundsValid());
    EXPECT_FLOAT_EQ(d.desatWhiteMax(), 1);
}

TEST_F(ModelFixture, ColourWheelUndoAndRedoRunTheSameStep) {
    const std::vector<float> warm{0.4f, 0, 0, 0, 0.1f};
    model->setColorWheelsValues(warm);
    const std::vector<float> before = model->colorWheelsValues();

    // Has to run before the change, since the values held at this moment are what undo brings
    // back.
    model->registerColorWheelsUndo();
    EXPECT_EQ(undo->undoActionName(), "Color Grading");
    const std::vector<float> cool{-0.3f, 0, 0, 0, -0.2f};
    model->setColorWheelsValues(cool);
    // Read back instead of compared with the five numbers passed in, because the model returns the
    // full wheel list.
    const std::vector<float> after = model->colorWheelsValues();

    undo->undo();
    EXPECT_EQ(model->colorWheelsValues(), before);
    // The setters do not commit, so this one commit comes from the undo step itself; redo adds the
    // second.
    EXPECT_EQ(n.commits, 1);
    EXPECT_EQ(undo->redoActionName(), "Color Grading");
    undo->redo();
    EXPECT_EQ(model->colorWheelsValues(), after);
    EXPECT_EQ(n.commits, 2);
    // A second undo works only if the redo registered its own way back.
    undo->undo();
    EXPECT_EQ(model->colorWheelsValues(), before);
}

TEST_F(ModelFixture, HSLUndoRestoresTheListAndItsTable) {
    // Registered while the list is still empty, so undo has to return to no curves and switch the
    // table off, and redo has to bring both back.
    model->registerHSLCurvesUndo();
    EXPECT_EQ(undo->undoActionName(), "HSL Curves");
    const std::vector<float> hsl{2, 0.1f, 0.8f, 0.6f, 0.8f};
    model->colors().setHSLCurvePoints(hsl);
    ASSERT_TRUE(model->colors().hslOn());
    undo->undo();
    EXPECT_TRUE(model->colors().hslCurvePoints().empty());
    EXPECT_FALSE(model->colors().hslOn());
    undo->redo();
    EXPECT_EQ(model->colors().hslCurvePoints(), hsl);
    EXPECT_TRUE(model->colors().hslOn());
}

TEST_F(ModelFixture, UndoWithoutAManagerOrAfterTheViewIsGone) {
    hasUndo = false;
    model->registerColorWheelsUndo();
    EXPECT_FALSE(undo->canUndo());

    hasUndo = true;
    // The fixture owns the manager, so this step stays on its stack after the model is destroyed
    // below.
    model->registerColorWheelsUndo();
    model.reset();
    undo->undo();  // the step holds the model weakly: nothing happens
    EXPECT_EQ(n.commits, 0);
}

TEST_F(ModelFixture, DevelopRecordLeavesOutWhatIsDisabled) {
    const std::vector<float> wheels{0.5f};
    model->setColorWheelsValues(wheels);
    const std::vector<float> hsl{2, 0.1f, 0.8f, 0.6f, 0.8f};
    model->colors().setHSLCurvePoints(hsl);
    // The record is taken by value, so this one keeps the enabled state while a second is taken
    // after the switches go off.
    PBAdjustValues on = model->adjustValues();
    EXPECT_FLOAT_EQ(on.wheels.x[0], 0.5f);
    EXPECT_TRUE(on.hslOn);
    model->colors().setWheelsEnabled(false);
    model->colors().setHslEnabled(false);
    PBAdjustValues off = model->adjustValues();
    EXPECT_FLOAT_EQ(off.wheels.x[0], 0.0f);
    EXPECT_FALSE(off.hslOn);
    // The table has to be gone as well as the flag, so a reader that looks only at the table finds
    // nothing to apply.
    EXPECT_FALSE(off.hslLUT);
}

TEST_F(ModelFixture, WhiteBalanceMarkerIsCentredAtNeutral) {
    // The marker position is computed, hence the small tolerance instead of an exact zero.
    auto [u, v] = model->cameraWBMarkerUV();
    EXPECT_NEAR(u, 0, 1e-6);
    EXPECT_NEAR(v, 0, 1e-6);
    std::vector<float> warm(12, 0.0f);
    warm[1] = 60;
    model->setAdjustmentValues(std::span<const float>(warm));
    // Assigns into the existing u and v, since a second structured binding would need new names.
    std::tie(u, v) = model->cameraWBMarkerUV();
    EXPECT_LT(u, 0);  // warmer: less blue
    EXPECT_GT(v, 0);  // more red
}

}  // namespace
}  // namespace vt
