// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Presets/Clipboard/RawDevelopClipboard.h"
#include "Presets/PasteSpecial/PasteSpecialController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using Payload = RawDevelopClipboard::Payload;
namespace fs = std::filesystem;

// Checks Paste Special from the merge rule up to the sheet: which fields each family copies, how
// the chosen families are remembered in the standard UserDefaults, and how pasting onto several
// images becomes one undo step. Records are compared through their sorted JSON, so a single
// comparison covers the whole payload. The clipboard, the open sheet, the undo hook and the
// remembered list are shared by the whole process, so the fixture clears them around each test.
std::string json(const Payload& payload) { return payload.sortedJSONData().value_or("<unencodable>"); }

// A record that differs from the neutral one in every field.
Payload everythingChanged() {
    // A field left neutral here would look the same whether the merge copied it or not, so a new
    // payload field has to be changed here as well for the merge test to notice it.
    Payload p;
    p.values = std::vector<double>(12, 0.25);
    p.profileName = "Display P3";
    p.preserveHighlights = false;
    p.preserveColors = false;
    p.printSimulation = true;
    p.cmykSimulation = true;
    p.lutPath = "/luts/warm.cube";
    p.lutName = "warm";
    p.toneCurve = {0, 0.1f, 0.5f, 0.6f, 1, 1};
    p.straighten = 2.5f;
    p.crop.left = 0.1f;
    p.crop.top = 0.1f;
    p.crop.right = 0.6f;
    p.crop.bottom = 0.6f;
    p.lutDomain = 2;
    p.lutEnabled = false;
    p.ofxPlugin = "com.example.grain";
    p.ofxParams = "amount=1";
    p.ofxEnabled = false;
    p.colorWheels = {0.1, 0.2};
    p.hslCurves = {1, 0.5, 0.5};
    p.wheelsEnabled = false;
    p.hslEnabled = false;
    p.denoise = true;
    return p;
}

// The remembered list is cleared before a test because it lives in the standard defaults. The
// sheet, clipboard and hook are cleared afterwards, since a sheet left open would make the next
// open() return null.
class PasteSpecialControllerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::UserDefaults::standard().remove(PasteSpecialController::kDefaultsKey); }
    void TearDown() override {
        PasteSpecialController::sheetDidEnd();
        RawDevelopClipboard::resetClipboardForTesting();
        SidecarUndoHook::setBeginTransaction(nullptr);
    }
};

TEST_F(PasteSpecialControllerTest, MergeTakesWholeFamiliesFromTheSourceAndTheRestFromTheTarget) {
    const Payload source = everythingChanged();
    const Payload target;
    // Built from the full list of families, so a family added there takes part without a change
    // here.
    const PasteSpecialFamilies all(kAllPasteSpecialFamilies.begin(), kAllPasteSpecialFamilies.end());
    // Every field belongs to a family: all families give the source, none the target.
    EXPECT_EQ(json(PasteSpecialController::mergedPayload(source, target, all)), json(source));
    EXPECT_EQ(json(PasteSpecialController::mergedPayload(source, target, {})), json(target));

    // The names are crossed: the filmSimulation family carries the printSimulation field, and the
    // printSimulation family below carries cmykSimulation. Starting from a neutral target shows
    // that exactly one field moved.
    const Payload film = PasteSpecialController::mergedPayload(source, target, {PasteSpecialFamily::filmSimulation});
    Payload expected;
    expected.printSimulation = true;
    EXPECT_EQ(json(film), json(expected));

    const Payload print = PasteSpecialController::mergedPayload(source, target, {PasteSpecialFamily::printSimulation});
    expected = Payload();
    expected.cmykSimulation = true;
    EXPECT_EQ(json(print), json(expected));

    const Payload lut = PasteSpecialController::mergedPayload(source, target, {PasteSpecialFamily::lut});
    EXPECT_EQ(lut.lutPath, source.lutPath);
    EXPECT_EQ(lut.lutName, source.lutName);
    EXPECT_EQ(lut.lutDomain, 2);
    EXPECT_FALSE(lut.lutEnabled);
    // The plug-in settings are not part of the lut family, although they sit next to it in the
    // record.
    EXPECT_FALSE(lut.ofxPlugin);

    // A full-frame copied crop removes the target's crop; nothing else of the target moves.
    const Payload cropped = PasteSpecialController::mergedPayload(Payload(), source, {PasteSpecialFamily::crop});
    // The roles are swapped here: the fully changed record is the target and a neutral one the
    // source, so the expected result is that record with only its crop reset.
    Payload sourceUncropped = source;
    sourceUncropped.crop = Payload().crop;
    EXPECT_EQ(json(cropped), json(sourceUncropped));

    const Payload basic = PasteSpecialController::mergedPayload(source, target, {PasteSpecialFamily::basic});
    EXPECT_TRUE(basic.denoise);
    EXPECT_FALSE(basic.preserveHighlights);
    EXPECT_EQ(basic.profileName, source.profileName);
    // The basic family takes denoise, the preserve switches and the profile, but leaves the
    // simulations to their own families.
    EXPECT_FALSE(basic.printSimulation);
}

TEST_F(PasteSpecialControllerTest, RememberedFamiliesReadTheStoredList) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        PasteSpecialFamilies expected;
    };
    const PasteSpecialFamilies all(kAllPasteSpecialFamilies.begin(), kAllPasteSpecialFamilies.end());
    // A missing or unusable list means all families, while a stored empty list is a real choice
    // and stays empty. One element that is not text makes the whole list unusable, but an unknown
    // name is only skipped.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, all},
        {"not a list", Value("lut"), all},
        {"not texts", Value(ValueArray{Value(1), Value("lut")}), all},
        {"empty", Value(ValueArray{}), {}},
        {"unknown skipped", Value(ValueArray{Value("bogus"), Value("lut")}), {PasteSpecialFamily::lut}},
    };
    auto& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        if (c.stored)
            defaults.set(PasteSpecialController::kDefaultsKey, *c.stored);
        else
            defaults.remove(PasteSpecialController::kDefaultsKey);
        EXPECT_EQ(PasteSpecialController::rememberedFamilies(), c.expected) << c.name;
    }

    PasteSpecialController::rememberFamilies({PasteSpecialFamily::crop, PasteSpecialFamily::basic});
    // The families are given as crop, basic and stored as basic, crop, so the stored order does
    // not depend on how the caller lists them.
    EXPECT_EQ(defaults.stringArray(PasteSpecialController::kDefaultsKey),
              (std::vector<std::string>{"basic", "crop"}));
}

TEST_F(PasteSpecialControllerTest, ApplyFamiliesMergesEachTargetInsideOnePasteSettingsStep) {
    // Counts finish() calls, so the test can tell one step for all targets from one step per
    // target.
    struct Transaction : SidecarUndoTransaction {
        int finished = 0;
        void record(const fs::path&) override {}
        void finish() override { ++finished; }
    };
    auto transaction = std::make_shared<Transaction>();
    std::vector<std::string> begun;
    SidecarUndoHook::setBeginTransaction([&](const std::string& name) {
        begun.push_back(name);
        return transaction;
    });

    Payload first;
    // A value of its own on the first target shows that the merge starts from each target's
    // current record and not from a neutral one.
    first.straighten = 7;
    const std::vector<fs::path> targets = {"/photos/a.jpg", "/photos/b.jpg"};
    std::vector<std::pair<std::string, std::vector<fs::path>>> applied;
    std::vector<bool> currentDuringApply;
    PasteSpecialController::applyFamilies(
        targets, everythingChanged(),
        [&](const fs::path& image) { return image == targets[0] ? first : Payload(); },
        {PasteSpecialFamily::toneCurve},
        [&](const Payload& payload, const std::vector<fs::path>& images) {
            applied.emplace_back(json(payload), images);
            // Sampled inside the callback, because the current transaction is gone again once
            // applyFamilies returns.
            currentDuringApply.push_back(SidecarUndoHook::current() == transaction);
            // The transaction has to stay open until the last target is applied, or the later
            // writes would fall outside the undo step.
            EXPECT_EQ(transaction->finished, 0);
        });

    // Two targets, but one begin and one finish: a single undo takes back the whole paste.
    EXPECT_EQ(begun, std::vector<std::string>{"Paste Settings"});
    EXPECT_EQ(transaction->finished, 1);
    EXPECT_EQ(SidecarUndoHook::current(), nullptr);
    ASSERT_EQ(applied.size(), 2u);
    Payload expectedFirst = first;
    expectedFirst.toneCurve = everythingChanged().toneCurve;
    EXPECT_EQ(applied[0].first, json(expectedFirst));  // the target keeps its own straighten
    EXPECT_EQ(applied[0].second, std::vector<fs::path>{targets[0]});
    EXPECT_EQ(applied[1].second, std::vector<fs::path>{targets[1]});
    EXPECT_EQ(currentDuringApply, (std::vector<bool>{true, true}));

    EXPECT_EQ(PasteSpecialController::pastedLogLine({PasteSpecialFamily::crop, PasteSpecialFamily::basic}, 2),
              "📋 Paste Special: [basic, crop] → 2 file(s)");
}

TEST_F(PasteSpecialControllerTest, SheetStateFollowsTheButtons) {
    test::TempDir dir;
    // An empty clipboard opens nothing.
    EXPECT_EQ(PasteSpecialController::open({dir / "a.jpg"}), nullptr);

    // The image does not exist on disk, yet copying from it still fills the clipboard, as the
    // successful open() below shows.
    RawDevelopClipboard::copySettings(dir / "a.jpg");
    // Even with a filled clipboard, an empty list of targets opens nothing.
    EXPECT_EQ(PasteSpecialController::open({}), nullptr);
    // Stored before open(), because the sheet takes its initial checks from the remembered list.
    platform::UserDefaults::standard().set(PasteSpecialController::kDefaultsKey, Value(ValueArray{Value("crop")}));
    const auto controller = PasteSpecialController::open({dir / "a.jpg", dir / "b.jpg"});
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(PasteSpecialController::open({dir / "a.jpg"}), nullptr) << "a second sheet is blocked";
    EXPECT_EQ(controller->headline(), "Paste the copied RAW settings onto 2 images:");
    EXPECT_EQ(controller->checkedFamilies(), PasteSpecialFamilies{PasteSpecialFamily::crop});

    std::vector<int> closes;
    controller->onClose = [&](int code) { closes.push_back(code); };
    controller->checkAll();
    controller->cancel();
    // Cancelling drops the checks made by checkAll(); the list from before the sheet opened is
    // still the remembered one.
    EXPECT_EQ(PasteSpecialController::rememberedFamilies(), PasteSpecialFamilies{PasteSpecialFamily::crop});

    controller->checkNone();
    controller->paste();  // nothing checked: nothing is pasted, the empty list is remembered
    // The close code is 0 for cancel and 1 for paste, even when paste had nothing to do.
    EXPECT_EQ(closes, (std::vector<int>{0, 1}));
    EXPECT_EQ(platform::UserDefaults::standard().stringArray(PasteSpecialController::kDefaultsKey),
              std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "a.xmp"));

    // The buttons only report a close code. The sheet counts as open until this call, and without
    // it the next open() would be blocked.
    PasteSpecialController::sheetDidEnd();
    const auto single = PasteSpecialController::open({dir / "a.jpg"});
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->headline(), "Paste the copied RAW settings onto 1 image:");
    // The empty list saved by the last paste is respected, so the new sheet starts with nothing
    // checked rather than everything.
    EXPECT_TRUE(single->checkedFamilies().empty());
}

}  // namespace
}  // namespace vt
