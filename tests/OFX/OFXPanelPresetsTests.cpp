// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFilmEngineHost.h"
#include "OFX/Panel/OFXPanelPresets.h"
#include "OFX/Panel/OFXParamsPanelModel.h"
#include "OFX/Presets/OFXPluginPresets.h"
#include "Platform/Image/ColorSpace.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Entry = OFXPanelPresets::Entry;
using test::FakeFilmEngineHost;

// Exercises the preset menu of a plug-in's parameter panel, from building the entries to saving,
// applying and deleting preset files. OFXPanelPresets acts on an OFXParamsPanelModel, which passes
// values on to a fake film engine, so no plug-in is loaded. Changes come back through the model's
// report callback into reports_, and requests for a name or a picture go to callbacks that a test
// may set. Presets lie on disk in a folder for each plug-in identifier.
class OFXPanelPresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the identifier, so presets saved by one test do not appear in
        // the menu of another.
        identifier_ = "org.test.presets." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        host_.descriptions = {FakeFilmEngineHost::param("gain", "OfxParamTypeDouble", {0.5}),
                              FakeFilmEngineHost::param("look", "OfxParamTypeString", {"warm"})};
        model_ = std::make_unique<OFXParamsPanelModel>(
            identifier_, "Film", ValueMap{}, [this](const ValueMap& o, bool c) { reports_.push_back({o, c}); },
            [] {}, host_);
        presets_ = std::make_unique<OFXPanelPresets>(*model_);
    }

    // Writes the preset file directly, without going through the panel, so the panel's current
    // values stay as they are.
    void store(const std::string& name, const ValueMap& values) {
        ASSERT_TRUE(OFXPluginPresets::save(identifier_, name, values));
    }
    static std::vector<std::string> titles(const std::vector<Entry>& entries) {
        std::vector<std::string> titles;
        for (const Entry& entry : entries) titles.push_back(entry.kind == Entry::Kind::separator ? "-" : entry.title);
        return titles;
    }

    std::string identifier_;
    // The order of these members matters: the model uses the host and the presets use the model.
    // Destruction runs the other way, so each is gone before what it uses.
    FakeFilmEngineHost host_;
    std::unique_ptr<OFXParamsPanelModel> model_;
    std::unique_ptr<OFXPanelPresets> presets_;
    // The flag in each pair tells whether the change was reported as committed.
    std::vector<std::pair<ValueMap, bool>> reports_;
};

TEST_F(OFXPanelPresetsTest, WithoutPresetsTheMenuOffersOnlySaving) {
    const auto menu = presets_->buildPresetsMenu();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"No saved presets", "-", "Save preset…"}));
    // The first entry only informs and cannot be picked. With no preset to match, the suggested
    // name falls back to the plug-in's title.
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_EQ(presets_->suggestedPresetName(), "Film");
}

TEST_F(OFXPanelPresetsTest, PresetsHoldingTheCurrentValuesAreChecked) {
    store("Warm", {{"gain", ValueArray{0.8}}});
    store("also warm", {{"gain", ValueArray{0.8}}});
    store("Cold", {{"look", ValueArray{"cold"}}});
    // Both presets with a gain of 0.8 now match the panel, and Cold does not.
    model_->applyValues({{"gain", ValueArray{0.8}}});

    const auto menu = presets_->buildPresetsMenu();
    // Names are sorted without regard to case. A plain byte comparison would put "also warm" last.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"also warm", "Cold", "Warm", "-", "Save preset…", "-", "Manage"}));
    EXPECT_TRUE(menu[0].checked);
    EXPECT_FALSE(menu[1].checked);
    EXPECT_TRUE(menu[2].checked);
    EXPECT_EQ(menu[2].url, OFXPluginPresets::pluginFolder(identifier_) / "Warm.json");
    EXPECT_EQ(titles(menu.back().submenu),
              (std::vector<std::string>{"Delete “also warm”", "Delete “Cold”", "Delete “Warm”"}));
    // A delete entry carries the same file as the entry that applies the preset, so both act on
    // one preset.
    EXPECT_EQ(menu.back().submenu[2].url, menu[2].url);
    // Saving again suggests the first preset that holds the values, so it is replaced.
    EXPECT_EQ(presets_->suggestedPresetName(), "also warm");
}

TEST_F(OFXPanelPresetsTest, SuggestionsCountPastTakenNamesWhateverTheirCase) {
    // "film" already takes "Film", since case is ignored, and "Film 2" is taken too, which leaves
    // 3. Neither preset matches the panel's values, so neither name is suggested for replacement.
    store("film", {{"gain", ValueArray{0.1}}});
    store("Film 2", {{"gain", ValueArray{0.2}}});
    EXPECT_EQ(presets_->suggestedPresetName(), "Film 3");
}

TEST_F(OFXPanelPresetsTest, SavingAsksForANameAndASnapshotAndKeepsTheValuesOfTheClick) {
    model_->applyValues({{"gain", ValueArray{0.9}}});
    std::string suggested;
    OFXParamsPanelModel::NameCompletion answerName;
    model_->onRequestPresetName = [&](const std::string& name, OFXParamsPanelModel::NameCompletion done) {
        suggested = name;
        // The completion is kept and called later, like a dialog that stays open while the panel
        // remains usable.
        answerName = std::move(done);
    };
    int longEdge = 0;
    // Answers at once with a 320 by 200 picture, from which the saved preset gets its thumbnail.
    model_->onRequestSnapshot = [&](int edge, OFXParamsPanelModel::SnapshotCompletion done) {
        longEdge = edge;
        auto buffer = platform::PictureBuffer::allocate(320, 200, platform::PixelFormat::rgb8());
        done(std::move(*buffer).freeze(platform::ColorSpace::sRGB()));
    };
    presets_->presetSavePicked();
    EXPECT_EQ(suggested, "Film");
    model_->applyValues({{"gain", ValueArray{0.1}}});  // edited while the user types the name
    // The surrounding spaces and the newline are trimmed, so the preset is called "Night".
    answerName(std::string("  Night\n"));
    EXPECT_EQ(longEdge, 320);

    const auto saved = OFXPluginPresets::list(identifier_);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Night");
    EXPECT_TRUE(saved[0].thumbnail.has_value());
    // The gain is the 0.9 from the click, not the later 0.1. The look was never changed, so it is
    // not part of the preset.
    EXPECT_EQ(OFXPluginPresets::load(saved[0].url), (ValueMap{{"gain", ValueArray{0.9}}}));
    EXPECT_EQ(model_->statusText(), "");
}

TEST_F(OFXPanelPresetsTest, BlankOrCancelledNamesSaveNothing) {
    // A name that is empty after trimming counts like a cancelled dialog: nothing is saved and no
    // error is shown.
    for (const std::optional<std::string>& answer : {std::optional<std::string>("   \n"), std::optional<std::string>()}) {
        model_->onRequestPresetName = [&](const std::string&, OFXParamsPanelModel::NameCompletion done) { done(answer); };
        presets_->presetSavePicked();
    }
    EXPECT_TRUE(OFXPluginPresets::list(identifier_).empty());
    EXPECT_EQ(model_->statusText(), "");
}

TEST_F(OFXPanelPresetsTest, WithoutOwnerCallbacksTheSuggestedNameIsSavedWithoutThumbnail) {
    model_->applyValues({{"look", ValueArray{"cold"}}});
    // With no callback to ask, the save runs to its end inside this call, under the suggested name
    // and without a picture.
    presets_->presetSavePicked();
    const auto saved = OFXPluginPresets::list(identifier_);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Film");
    EXPECT_FALSE(saved[0].thumbnail.has_value());
    EXPECT_EQ(OFXPluginPresets::load(saved[0].url), (ValueMap{{"look", ValueArray{"cold"}}}));
}

TEST_F(OFXPanelPresetsTest, CompletionsOfAGonePanelSaveNothing) {
    OFXParamsPanelModel::NameCompletion answerName;
    model_->onRequestPresetName = [&](const std::string&, OFXParamsPanelModel::NameCompletion done) {
        answerName = std::move(done);
    };
    presets_->presetSavePicked();
    // The presets go before the model they refer to. The completion outlives both, so it has to
    // find out that the panel is gone before it touches either.
    presets_.reset();
    model_.reset();
    answerName(std::string("Late"));
    EXPECT_TRUE(OFXPluginPresets::list(identifier_).empty());
}

TEST_F(OFXPanelPresetsTest, AFailedSaveShowsItInTheStatusLine) {
    // A file where the plug-in's folder should be.
    fs::create_directories(OFXPluginPresets::presetsRoot());
    // Only the root folder is created. A regular file then takes the path of the plug-in's folder,
    // so no preset can be written below it.
    test::writeFile(OFXPluginPresets::pluginFolder(identifier_), "in the way");
    presets_->presetSavePicked();
    EXPECT_EQ(model_->statusText(), "⚠️ Could not save preset “Film”");
}

TEST_F(OFXPanelPresetsTest, ApplyingReportsCommittedAndLogsEvenWithoutAChange) {
    store("Warm", {{"gain", ValueArray{0.8}}});
    const fs::path url = OFXPluginPresets::list(identifier_)[0].url;
    // Drops the calls recorded so far, so that later checks on the list see only what applying the
    // preset causes.
    host_.clearCalls();
    auto lines = test::panelLogLines(test::bufferedLogLines([&] { presets_->presetApplyPicked(url, "Warm"); }));
    EXPECT_EQ(model_->values().at("gain"), Value(ValueArray{0.8}));
    EXPECT_EQ(host_.synced.back(), (ValueMap{{"gain", ValueArray{0.8}}}));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0], std::make_pair(ValueMap{{"gain", ValueArray{0.8}}}, true));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("🎛️ OFX preset applied: “Warm” → " + identifier_), std::string::npos);

    host_.clearCalls();
    lines = test::panelLogLines(test::bufferedLogLines([&] { presets_->presetApplyPicked(url, "Warm"); }));
    // The panel already holds these values, so the engine is not called again. The report and the
    // log line still come, because picking a preset counts as a committed choice.
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(reports_.size(), 2u);
    EXPECT_TRUE(reports_[1].second);
    EXPECT_EQ(lines.size(), 1u);

    // An entry without a file applies nothing and reports nothing.
    presets_->presetApplyPicked(std::nullopt, "Nothing");
    EXPECT_EQ(reports_.size(), 2u);

    presets_->presetDeletePicked(url);
    EXPECT_TRUE(OFXPluginPresets::list(identifier_).empty());
    // Deleting removes the file but leaves the panel's values alone, so there is no third report.
    EXPECT_EQ(reports_.size(), 2u);
}

}  // namespace
}  // namespace vt
