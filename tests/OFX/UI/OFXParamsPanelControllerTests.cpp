// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFilmEngineHost.h"
#include "OFX/Panel/OFXValueLists.h"
#include "OFX/Presets/OFXPluginPresets.h"
#include "OFX/UI/OFXParamControls.h"
#include "OFX/UI/OFXParamsPanelController.h"
#include "OFX/UI/OFXValueSlider.h"
#include "OFXHostFixture.h"
#include "Palettes/UI/PBPaletteChromeView.h"
#include "Palettes/UI/PBPaletteCollapsibleSection.h"
#include "Palettes/UI/PBPaletteColorWell.h"
#include "Palettes/UI/PBPaletteControls.h"
#include "Palettes/UI/PBPalettePanel.h"
#include "Palettes/UI/PBPaletteSectionStack.h"
#include "Palettes/UI/PBPaletteStackScrollView.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/UITestApplication.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::FakeFilmEngineHost;

// Separators come out as "-", so a single vector comparison checks titles, order and grouping
// together.
std::vector<std::string> actionTitles(const QMenu& menu) {
    std::vector<std::string> titles;
    for (const QAction* action : menu.actions()) titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

// Looks at the top level of the menu only, so entries of a submenu have to be searched through
// that submenu. Returns null when no title is equal.
QAction* actionNamed(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

// The section headers in display order, each as its path joined with "/".
std::vector<std::string> headers(const PBPaletteSectionStack& stack) {
    std::vector<std::string> result;
    for (const auto& entry : stack.entries()) {
        // Entries without a section hold other views, such as rows or the footer, and have no
        // header to list.
        if (!entry.section) continue;
        std::string joined;
        for (const std::string& part : entry.path) joined += (joined.empty() ? "" : "/") + part;
        result.push_back(joined);
    }
    return result;
}

// What the panel told its owner: each change as the overrides map with its committed flag, in
// order of arrival, and the number of close notices. The panel's callbacks hold a reference to it,
// so it must outlive the panel.
struct Reports {
    std::vector<std::pair<ValueMap, bool>> all;
    int closed = 0;
};

// Builds a panel titled "Film" whose callbacks write into reports. The test application is created
// first because Qt widgets cannot be constructed without one. The panel is returned unshown, and
// host and reports must both outlive it.
std::unique_ptr<OFXParamsPanelController> panelOn(PBFilmEngineBackend& host, Reports& reports,
                                                  const std::string& identifier = "org.test.panel",
                                                  const ValueMap& values = {}) {
    test::uiTestApplication();
    return std::make_unique<OFXParamsPanelController>(
        identifier, "Film", values, [&reports](const ValueMap& o, bool c) { reports.all.push_back({o, c}); },
        [&reports] { ++reports.closed; }, host);
}

// Runs the panel against the real engine and the built test plug-in, whereas the tests further
// down use a fake host.
class OFXParamsPanelOnTestPluginTest : public test::OFXHostTest {};

TEST_F(OFXParamsPanelOnTestPluginTest, ShowsARowPerVisibleParameterWithItsRangeAndIdentifiers) {
    Reports reports;
    auto panel = panelOn(PBFilmEngineBridge::engine(), reports, test::kEverything, {{"gain", ValueArray{1.5}}});
    OFXParamControls& controls = panel->controls();
    EXPECT_EQ(panel->window()->windowTitle(), "Film");
    EXPECT_EQ(headers(*panel->sections()), (std::vector<std::string>{"Grading", "Grading/Tone"}));

    // Rows are keyed by parameter name, one per parameter however many components it has. A
    // disabled parameter still gets its row.
    for (const char* name : {"exposure", "gain", "offset", "lift", "tint", "overlay", "strength", "size", "cells",
                             "invert", "look", "mode", "stock", "note", "curve", "reset", "disabled"}) {
        EXPECT_EQ(controls.rows.count(name), 1u) << name;
    }
    EXPECT_EQ(controls.rows.count("renderStatus"), 0u);  // secret
    EXPECT_EQ(controls.rows.count("hueCurve"), 0u);      // a type without controls
    EXPECT_EQ(controls.rows.count("grading"), 0u);       // groups show as sections

    // Controls are named after the parameter, "#" and the component index. The slider and the text
    // field of a component share that name, so the type given to findChild tells them apart.
    auto* gain = panel->window()->findChild<OFXValueSlider*>("gain#0");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->doubleValue(), 1.5);
    EXPECT_EQ(gain->minValue(), 0);
    EXPECT_EQ(gain->maxValue(), 3);
    EXPECT_EQ(panel->window()->findChild<PBPaletteTextField*>("gain#0")->text(), "1.5");
    auto* exposure = controls.sliders.at("exposure")[0];
    EXPECT_EQ(exposure->minValue(), -3);
    EXPECT_EQ(exposure->maxValue(), 3);
    EXPECT_EQ(exposure->toolTip(), "Stops of light");
    // The hint belongs to the slider alone; the field beside it carries none.
    EXPECT_TRUE(controls.fields.at("exposure")[0]->toolTip().isEmpty());
    EXPECT_EQ(controls.sliders.at("strength")[0]->numberOfTickMarks(), 11);
    // One slider per component: two for the 2D offset and three for cells.
    EXPECT_EQ(controls.sliders.at("offset").size(), 2u);
    EXPECT_EQ(controls.sliders.at("cells").size(), 3u);
    EXPECT_NE(panel->window()->findChild<OFXValueSlider*>("offset#1"), nullptr);
    // The second line of a 2D parameter has an empty label.
    const auto labels = controls.rows.at("offset")->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text(), "Offset");
    EXPECT_EQ(labels[1]->text(), "");

    EXPECT_EQ(controls.popups.at("look")->currentText(), "Warm");
    EXPECT_EQ(controls.popups.at("stock")->currentText(), "Ektar");
    EXPECT_EQ(controls.fields.at("note")[0]->objectName(), "note#0");
    EXPECT_EQ(controls.fields.at("note")[0]->text(), "hello");
    EXPECT_EQ(controls.buttons.at("reset")->text(), "Reset");
    // The parameter is shown but cannot be edited, unlike a secret one, which gets no row at all.
    EXPECT_FALSE(controls.sliders.at("disabled")[0]->isEnabled());
    EXPECT_TRUE(controls.colorWells.count("tint"));
    EXPECT_TRUE(controls.checkboxes.count("invert"));

    // A committed edit reaches the live instance and the owner.
    auto* field = controls.fields.at("gain")[0];
    field->setFocus();
    // Typing then replaces the shown "1.5"; without the selection the new digits would be added to
    // it.
    field->selectAll();
    QTest::keyClicks(field, "0.8");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_FALSE(reports.all.empty());
    // The override of 1.5 passed at construction is replaced by the typed 0.8, and Return marks
    // the report as committed.
    EXPECT_EQ(reports.all.back(), std::make_pair(ValueMap{{"gain", ValueArray{0.8}}}, true));
    // Reads the value back from the host rather than from the panel. The flag makes the test fail
    // if no description is called "gain", since the loop would then check nothing.
    bool found = false;
    for (const Value& description : PBOFXHost::parametersForPlugin(test::kEverything)) {
        if (description["name"] == Value("gain")) {
            found = true;
            EXPECT_EQ(description["value"], Value(ValueArray{0.8}));
        }
    }
    EXPECT_TRUE(found);
}

// The host and the reports are fixture members, so they outlive the panel that each test body
// creates and destroys.
class OFXParamsPanelTest : public ::testing::Test {
protected:
    FakeFilmEngineHost host_;
    Reports reports_;
};

// A header is opened whenever the group path differs from that of the parameter before. Here "one"
// opens A, "two" opens A/B, "three" has no group and gets no header, and "four" opens A a second
// time because the run was broken.
TEST_F(OFXParamsPanelTest, GroupPathsOpenSectionsWhereTheyChange) {
    host_.descriptions = {
        FakeFilmEngineHost::param("one", "OfxParamTypeDouble", {0}, {{"groups", ValueArray{"A"}}}),
        FakeFilmEngineHost::param("two", "OfxParamTypeDouble", {0}, {{"groups", ValueArray{"A", "B"}}}),
        FakeFilmEngineHost::param("three", "OfxParamTypeDouble", {0}),
        FakeFilmEngineHost::param("four", "OfxParamTypeDouble", {0}, {{"groups", ValueArray{"A"}}}),
    };
    auto panel = panelOn(host_, reports_);
    EXPECT_EQ(headers(*panel->sections()), (std::vector<std::string>{"A", "A/B", "A"}));
    // Finds the entry whose view contains the row of "three" and checks that it is not filed under
    // the A/B section shown just before it.
    for (const auto& entry : panel->sections()->entries()) {
        if (entry.view && entry.view->isAncestorOf(panel->controls().rows.at("three"))) {
            EXPECT_TRUE(entry.path.empty());
        }
    }
    auto menu = panel->buildOptionsMenu();
    EXPECT_EQ(actionTitles(*menu),
              (std::vector<std::string>{"Reset to defaults", "-", "Expand all", "Collapse all", "-", "Close"}));
    actionNamed(*menu, "Collapse all")->trigger();
    // Three headers are on screen but only two distinct paths, A and A/B, so the collapsed count
    // is 2.
    EXPECT_EQ(panel->sections()->collapsed().size(), 2u);
    // The collapsed state is stored under a key that ends in the plug-in's identifier, so each
    // plug-in keeps its own.
    EXPECT_TRUE(platform::UserDefaults::standard().object("PBOFXCollapsed.org.test.panel").has_value());
    actionNamed(*menu, "Expand all")->trigger();
    EXPECT_TRUE(panel->sections()->collapsed().empty());
}

// The fake host describes no parameters here, so whatever is found belongs to the panel itself and
// not to a plug-in.
TEST_F(OFXParamsPanelTest, AnEmptyPluginStillHasItsBarResetButtonAndStatusLine) {
    auto panel = panelOn(host_, reports_);
    EXPECT_EQ(panel->presetsButton()->text(), "Presets ▾");
    EXPECT_EQ(panel->presetsButton()->toolTip(), "Saved parameter presets for this plugin");
    EXPECT_EQ(panel->resetButton()->text(), "Reset to defaults");
    EXPECT_NE(panel->statusLabel(), nullptr);
    EXPECT_EQ(panel->sections()->entries().size(), 2u);  // the separator and the footer
    EXPECT_TRUE(panel->controls().rows.empty());
    // The window keeps a fixed starting width and a minimum height even when there are no rows to
    // fill it.
    EXPECT_EQ(panel->window()->width(), 380);
    EXPECT_GE(panel->window()->height(), 180);
    EXPECT_FALSE(panel->window()->isVisible());  // the owner shows it
}

TEST_F(OFXParamsPanelTest, TypedNumbersAreClampedToTheSliderAndShownAsStored) {
    host_.descriptions = {FakeFilmEngineHost::param("amount", "OfxParamTypeDouble", {1.0},
                                                    {{"min", ValueArray{0}}, {"max", ValueArray{10}}}),
                          FakeFilmEngineHost::param("count", "OfxParamTypeInteger", {2},
                                                    {{"min", ValueArray{0}}, {"max", ValueArray{10}}})};
    auto panel = panelOn(host_, reports_);
    auto* field = panel->controls().fields.at("amount")[0];
    QTest::keyClicks(field, "2.5");  // typed after the shown "1"
    // The field now reads "12.5", above the maximum of 10, so 10 is stored and the text is
    // rewritten to match. Model, slider and report must all agree on the clamped value.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "10");
    EXPECT_EQ(panel->model().values().at("amount"), Value(ValueArray{10.0}));
    EXPECT_EQ(panel->controls().sliders.at("amount")[0]->doubleValue(), 10);
    EXPECT_EQ(reports_.all.back(), std::make_pair(ValueMap{{"amount", ValueArray{10.0}}}, true));

    auto* count = panel->controls().fields.at("count")[0];
    // Selected first, so that "4.5" replaces the shown "2" instead of following it.
    count->selectAll();
    QTest::keyClicks(count, "4.5");
    QTest::keyClick(count, Qt::Key_Return);
    // An integer parameter rounds the typed number: 4.5 becomes 5, where cutting off the fraction
    // would give 4.
    EXPECT_EQ(count->text(), "5");
    EXPECT_TRUE(panel->controls().sliders.at("count")[0]->allowsTickMarkValuesOnly());
}

// While the slider is held down, changes go to the owner as uncommitted reports and the host is
// left alone. Letting go commits the value and sends it to the host.
TEST_F(OFXParamsPanelTest, ADraggedSliderReportsLiveAndPushesOnRelease) {
    host_.descriptions = {FakeFilmEngineHost::param("amount", "OfxParamTypeDouble", {0.0},
                                                    {{"min", ValueArray{0}}, {"max", ValueArray{1}}})};
    auto panel = panelOn(host_, reports_);
    auto* slider = panel->controls().sliders.at("amount")[0];
    // Drops the calls made while the panel was built, so that the checks below see only those
    // caused by the drag.
    host_.clearCalls();
    // Stands for pressing the mouse on the handle; setSliderDown(false) further down is the
    // release.
    slider->setSliderDown(true);
    // The position is taken as a share of the slider's own integer range, so the test does not
    // depend on its resolution. A quarter of the way along 0 to 1 is 0.25.
    slider->setValue(slider->maximum() / 4);
    EXPECT_EQ(reports_.all.back(), std::make_pair(ValueMap{{"amount", ValueArray{0.25}}}, false));
    EXPECT_EQ(panel->controls().fields.at("amount")[0]->text(), "0.25");
    // The model remembers which parameter is being dragged for as long as the handle is held.
    EXPECT_EQ(panel->model().draggingParam(), std::optional<std::string>("amount"));
    EXPECT_TRUE(host_.calls.empty());
    slider->setSliderDown(false);
    EXPECT_TRUE(reports_.all.back().second);
    EXPECT_EQ(host_.calls.front(), "setParam amount");
}

// Setting a parameter can make the plug-in change the visibility, options or enabled state of
// others. The panel has to take these changes over into the controls it already has.
TEST_F(OFXParamsPanelTest, RefreshesFollowThePluginsVisibilityAndOptions) {
    host_.descriptions = {
        FakeFilmEngineHost::param("shown", "OfxParamTypeBoolean", {0}),
        FakeFilmEngineHost::param("later", "OfxParamTypeDouble", {0}, {{"secret", true}}),
        FakeFilmEngineHost::param("stock", "OfxParamTypeChoice", {0}),
        FakeFilmEngineHost::param("toggle", "OfxParamTypeBoolean", {0}),
    };
    // Plays the plug-in's part. A value of 1 hides "shown", reveals "later" and enables "stock"; a
    // value of 0 does the opposite. Either way "stock" receives its two options.
    host_.onSetParam = [](FakeFilmEngineHost& host, const std::string&, const ValueArray& values) {
        const bool on = !values.empty() && values[0] != Value(0);
        (*host.find("shown")->asMap())["secret"] = on;
        (*host.find("later")->asMap())["secret"] = !on;
        (*host.find("stock")->asMap())["options"] = ValueArray{"Portra", "Ektar"};
        (*host.find("stock")->asMap())["enabled"] = on;
    };
    auto panel = panelOn(host_, reports_);
    OFXParamControls& controls = panel->controls();
    auto* stock = controls.popups.at("stock");
    // A choice without options shows a single dash as a placeholder and cannot be used.
    EXPECT_EQ(stock->count(), 1);
    EXPECT_EQ(stock->itemText(0), "—");
    EXPECT_FALSE(stock->isEnabled());
    EXPECT_EQ(controls.rows.count("later"), 0u);

    auto* toggle = controls.checkboxes.at("toggle");
    // The toggle goes from 0 to 1, so the hook turns "shown" secret. Its row is hidden rather than
    // removed, which lets it return on the second click.
    toggle->click();
    EXPECT_TRUE(controls.rows.at("shown")->isHidden());
    EXPECT_EQ(controls.rows.count("later"), 0u);  // secret when the body was built: never a row
    EXPECT_EQ(stock->count(), 2);
    EXPECT_EQ(stock->itemText(1), "Ektar");
    EXPECT_TRUE(stock->isEnabled());

    toggle->click();
    EXPECT_FALSE(controls.rows.at("shown")->isHidden());
    // Disabled this time because the plug-in says so, although the two options are still there.
    EXPECT_FALSE(stock->isEnabled());
    // Back at its default of 0, the toggle is no longer an override, so the map is empty. The
    // change is still reported, and as committed.
    EXPECT_EQ(reports_.all.back(), std::make_pair(ValueMap{}, true));
}

// A failing button press puts the host's message in the status line, and in its tooltip as well. A
// press changes no value, so the owner receives no report.
TEST_F(OFXParamsPanelTest, PushButtonErrorsShowInTheStatusLine) {
    host_.descriptions = {FakeFilmEngineHost::param("apply", "OfxParamTypePushButton", {}, {{"label", "Apply"}})};
    host_.pressError = "kOfxStatFailed (stat 1)";
    auto panel = panelOn(host_, reports_);
    panel->controls().buttons.at("apply")->click();
    EXPECT_EQ(panel->statusLabel()->text(), "⚠️ kOfxStatFailed (stat 1)");
    EXPECT_EQ(panel->statusLabel()->toolTip(), "⚠️ kOfxStatFailed (stat 1)");
    EXPECT_TRUE(reports_.all.empty());
}

TEST_F(OFXParamsPanelTest, ClosingTheWindowTellsTheOwnerOnce) {
    auto panel = panelOn(host_, reports_);
    // Shown first, since a new panel starts hidden and the visibility check after closing would
    // prove nothing.
    panel->window()->show();
    auto options = panel->buildOptionsMenu();
    actionNamed(*options, "Close")->trigger();
    EXPECT_FALSE(panel->window()->isVisible());
    // Closing from the menu must notify the owner exactly once, and it sends no value report along
    // with it.
    EXPECT_EQ(reports_.closed, 1);
    EXPECT_TRUE(reports_.all.empty());
}

TEST_F(OFXParamsPanelTest, ThePresetsMenuSavesAppliesAndDeletes) {
    host_.descriptions = {FakeFilmEngineHost::param("amount", "OfxParamTypeDouble", {0.0})};
    // An identifier of its own keeps the presets saved here apart from those of other tests, as
    // presets are stored per plug-in identifier.
    auto panel = panelOn(host_, reports_, "org.test.panel.presets");
    auto menu = panel->buildPresetsMenu();
    EXPECT_EQ(actionTitles(*menu), (std::vector<std::string>{"No saved presets", "-", "Save preset…"}));
    // The "No saved presets" line is only a notice and cannot be chosen.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    // Gives the preset a value other than the default, so that applying it later has a visible
    // effect.
    panel->model().sliderChanged("amount", 0, 0.5, true);
    actionNamed(*menu, "Save preset…")->trigger();
    // The menu is built anew because the earlier one was filled before the preset existed. The new
    // preset is listed as "Film", the same text as the panel's title.
    menu = panel->buildPresetsMenu();
    EXPECT_EQ(actionTitles(*menu), (std::vector<std::string>{"Film", "-", "Save preset…", "-", "Manage"}));
    // The tick marks the preset that matches the current values, which are still the ones just
    // saved.
    EXPECT_TRUE(menu->actions()[0]->isChecked());

    // Returns to the defaults and clears the reports, so the 0.5 expected below can only come from
    // choosing the preset.
    panel->applyValues({});
    reports_.all.clear();
    menu->actions()[0]->trigger();
    EXPECT_EQ(reports_.all.back(), std::make_pair(ValueMap{{"amount", ValueArray{0.5}}}, true));
    EXPECT_EQ(panel->controls().fields.at("amount")[0]->text(), "0.5");

    QMenu* manage = actionNamed(*menu, "Manage")->menu();
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(actionTitles(*manage), std::vector<std::string>{"Delete “Film”"});
    // Deleting works on the stored presets directly, so the list is read from the store and not
    // from the menu.
    manage->actions()[0]->trigger();
    EXPECT_TRUE(OFXPluginPresets::list("org.test.panel.presets").empty());
}

// A preset's name shows as typed, in its own item and in its Delete item: Qt would read a
// single "&" as a shortcut marker and drop it.
TEST_F(OFXParamsPanelTest, ThePresetsMenuShowsNamesWithAmpersandsAsTyped) {
    host_.descriptions = {FakeFilmEngineHost::param("amount", "OfxParamTypeDouble", {0.0})};
    auto panel = panelOn(host_, reports_, "org.test.panel.ampersand");
    for (const char* name : {"Black & White", "R&D", "&"})
        ASSERT_TRUE(OFXPluginPresets::save("org.test.panel.ampersand", name, {{"amount", ValueArray{0.25}}}));
    // The names come back sorted, not in the order they were saved: "&" first, then "Black &
    // White", then "R&D".
    auto menu = panel->buildPresetsMenu();
    QStringList shown;
    // text() would return the raw string with any doubled "&", while iconText() resolves the
    // shortcut markers and so gives the name as the user reads it.
    for (const QAction* action : menu->actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->iconText());
    EXPECT_EQ(shown, (QStringList{"&", "Black & White", "R&D", "-", "Save preset…", "-", "Manage"}));
    // "Manage" is the last entry, and its submenu lists one Delete item per preset in the same
    // order as the menu.
    QMenu* manage = menu->actions().last()->menu();
    ASSERT_NE(manage, nullptr);
    QStringList deletes;
    for (const QAction* action : manage->actions()) deletes << action->iconText();
    EXPECT_EQ(deletes, (QStringList{"Delete “&”", "Delete “Black & White”", "Delete “R&D”"}));
}

}  // namespace
}  // namespace vt
