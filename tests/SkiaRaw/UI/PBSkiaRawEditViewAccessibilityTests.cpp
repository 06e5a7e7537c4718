// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/UI/PBRawAXElement.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"
#include "support/UITestApplication.h"

#include <QAccessible>
#include <QAccessibleInterface>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vt {
namespace {

// Checks the accessibility elements that the RAW edit view publishes, first through its own
// element objects and then through Qt's accessibility interface. A test finds an element by its
// string identifier, reads its role, value or frame, or acts on it by a press, a step or a new
// value, and then compares the state of the view. The commit counter and the view's notification
// counters tell whether an action counted as an edit. Lookups fetch the list of elements again, so
// rows of an open dropdown come and go with it.
struct AXFixture : ::testing::Test {
    std::unique_ptr<PBSkiaRawEditView> view;
    int commits = 0;

    void SetUp() override {
        test::uiTestApplication();
        platform::MainQueue::adoptCurrentThreadAsMain();
        view = std::make_unique<PBSkiaRawEditView>("/photos/a.dng");
        view->resize(1400, 900);
        view->show();
        platform::MainQueue::drain();
        // Installed after the first show and drain, so commits counts what a test does and not the
        // work of opening the photo.
        view->onAdjustmentsChanged = [this] { ++commits; };
    }
    void TearDown() override {
        view.reset();
        platform::MainQueue::drain();
    }
    // Returns the first element with this identifier, or null when none is published at the
    // moment, as for the rows of a closed dropdown.
    std::shared_ptr<PBRawAXElement> element(const std::string& identifier) {
        for (const auto& e : view->accessibilityChildren())
            if (e->identifier() == identifier) return e;
        return nullptr;
    }
    std::vector<std::string> identifiers() {
        std::vector<std::string> ids;
        for (const auto& e : view->accessibilityChildren()) ids.push_back(e->identifier());
        return ids;
    }
};

TEST_F(AXFixture, ChildrenFollowThePanelInOrderAndKeepTheirIdentity) {
    const std::vector<std::string> ids = identifiers();
    const std::vector<std::string> head = {"preview", "tool.pan", "tool.zoom", "tool.crop", "tool.straighten",
                                           "header.preset", "slider.Exposure", "slider.Temperature", "slider.Tint",
                                           "slider.Contrast", "colorGrading.open", "colorGrading.power",
                                           "hslCurves.open", "hslCurves.power", "slider.Shadows"};
    // This has to stop the test, since the range built on the next line would run past the end of
    // a shorter list.
    ASSERT_GE(ids.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + head.size()), head);
    for (const char* id : {"slider.Smart sat.", "slider.Grain", "preserveHighlights", "denoise", "lut.domain",
                           "ofx.params", "profile", "reset", "footer.saveTIFF", "footer.cancel", "footer.save"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "footer.srgb"), ids.end()) << "no primary action offered";
    // A set drops duplicates, so equal sizes mean that no identifier occurs twice. element()
    // depends on that because it stops at the first match.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    const auto first = view->accessibilityChildren();
    const auto second = view->accessibilityChildren();
    ASSERT_EQ(first.size(), second.size());
    // The same objects must come back, not merely equal ones: the tests keep an element across
    // changes to the view and go on using it.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].get(), second[i].get());

    // Roles, labels and values as published.
    auto preview = element("preview");
    EXPECT_EQ(preview->role(), QAccessible::Graphic);
    EXPECT_EQ(preview->label(), "a.dng");
    auto exposure = element("slider.Exposure");
    EXPECT_EQ(exposure->role(), QAccessible::Slider);
    EXPECT_EQ(exposure->help(), "Double-click the row to reset");
    EXPECT_FLOAT_EQ(exposure->minimumValue(), -5);
    EXPECT_FLOAT_EQ(exposure->maximumValue(), 5);
    // The element was fetched before this change, so it has to report the view's current value and
    // not one stored when it was looked up.
    view->setSliderValue(0, 1.25f);
    EXPECT_EQ(exposure->accessibilityValueDescription().value_or(""), "1.25");
    EXPECT_FLOAT_EQ(exposure->accessibilityValue().toFloat(), 1.25f);
    EXPECT_EQ(element("lut.domain")->help(), "Press to step to the next value");
    EXPECT_EQ(element("lut.domain")->accessibilityValue().toString(), "sRGB");
    EXPECT_FALSE(element("lut.power")->isEnabled()) << "no LUT loaded";
    EXPECT_EQ(element("ofx")->accessibilityValue().toString(), "None");
    EXPECT_TRUE(element("tool.pan")->isSelected());
}

TEST_F(AXFixture, SettingAHiddenSliderScrollsItIntoViewFirst) {
    view->model().panelScroll = 400;
    // The scroll offset above went straight into the model, so it is brought into the valid range
    // before a layout is read from it.
    view->clampPanelScroll();
    ASSERT_GT(view->panelScroll(), 100);
    auto exposure = element("slider.Exposure");
    EXPECT_TRUE(exposure->accessibilityFrame().isEmpty()) << "scrolled out of the viewport";

    exposure->setAccessibilityValue(1.5);
    EXPECT_FLOAT_EQ(view->adjustmentValues()[0], 1.5f);
    const PBRawLayout l = view->currentLayout();
    // The row comes to rest 8 points below the top of the viewport, not merely somewhere inside
    // it.
    EXPECT_FLOAT_EQ(l.sliderRows[0].top, l.viewportRect.top + 8);
    EXPECT_FALSE(exposure->accessibilityFrame().isEmpty());
    // Scrolling and setting together count as one edit and one value notification.
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(view->axValueChangeNotifications(), 1u);
    EXPECT_EQ(view->dragIndex(), -1);

    // A text value is not a number: ignored.
    exposure->setAccessibilityValue(QString("2"));
    EXPECT_FLOAT_EQ(view->adjustmentValues()[0], 1.5f);
}

TEST_F(AXFixture, IncrementsStepAndClampToTheSliderRange) {
    // Exposure steps by 0.05 and Contrast by 1. From 4.98 a step up would give 5.03 and is clamped
    // to 5, which is still a change. Grain at 100 is already at its limit, so nothing is committed
    // or announced.
    struct Case {
        const char* identifier;
        int slider;
        float start;
        bool up;
        float expected;
        bool changes;
    } cases[] = {
        {"slider.Exposure", 0, 4.98f, true, 5.0f, true},
        {"slider.Exposure", 0, 0.5f, false, 0.45f, true},
        {"slider.Grain", 11, 100, true, 100, false},
        {"slider.Contrast", 3, 10, true, 11, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        view->setSliderValue(c.slider, c.start);
        auto e = element(c.identifier);
        // Both counters are read after setSliderValue, so that whatever the starting value
        // triggers is not taken for an effect of the step.
        const int commitsBefore = commits;
        const auto posts = view->axValueChangeNotifications();
        // The step reports success even at the limit, where the value stays as it is. A false
        // result is kept for elements that do not step, as checked below the loop.
        EXPECT_TRUE(c.up ? e->performIncrement() : e->performDecrement());
        EXPECT_NEAR(view->adjustmentValues()[static_cast<std::size_t>(c.slider)], c.expected, 1e-5);
        EXPECT_EQ(commits, commitsBefore + (c.changes ? 1 : 0));
        EXPECT_EQ(view->axValueChangeNotifications(), posts + (c.changes ? 1 : 0));
    }
    EXPECT_FALSE(element("preserveHighlights")->performIncrement()) << "only sliders step";
    // Grain has index 11, so 12 is the one after it. It reads as 0, and the write that follows
    // just has to return.
    EXPECT_FLOAT_EQ(view->axSliderValue(12), 0);
    view->axSetSlider(12, 3);
}

TEST_F(AXFixture, PressesAndCheckValuesActAsClicks) {
    auto check = element("preserveColors");
    ASSERT_TRUE(view->preserveColors());
    check->setAccessibilityValue(true);
    EXPECT_TRUE(view->preserveColors());
    EXPECT_EQ(commits, 0) << "already on";
    // Setting a value acts as a click only if it differs from the current state: true on a checked
    // box did nothing above, while false toggles it and commits once.
    check->setAccessibilityValue(false);
    EXPECT_FALSE(view->preserveColors());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(check->accessibilityValue().toInt(), 0);
    EXPECT_TRUE(check->performPress());
    EXPECT_TRUE(view->preserveColors());
    EXPECT_EQ(commits, 2);

    // Sliders and the preview do not respond to a press.
    EXPECT_FALSE(element("slider.Tint")->performPress());
    EXPECT_FALSE(element("preview")->performPress());
    // A disabled control neither.
    EXPECT_FALSE(element("lut.power")->performPress());

    // Tools are radio buttons.
    EXPECT_TRUE(element("tool.crop")->performPress());
    EXPECT_EQ(view->activeToolID(), "crop");
    EXPECT_TRUE(element("tool.crop")->isSelected());
    EXPECT_FALSE(element("tool.pan")->isSelected());
    // The counter is read without a starting value, so it may include notices from before the
    // press. That is why only a lower bound is checked.
    EXPECT_GE(view->axLayoutChangeNotifications(), 2u);
}

TEST_F(AXFixture, TheProfileDropdownPublishesOneMenuItemPerProfile) {
    // Three names give the three rows counted below, and row 0 is the selected one from the start.
    view->setColorProfileNames({"sRGB (default)", "sRGB copy", "sRGB third"}, {"", "", ""});
    auto field = element("profile");
    EXPECT_EQ(field->role(), QAccessible::ComboBox);
    EXPECT_TRUE(field->performPress());
    auto ids = identifiers();
    // rfind with position 0 can match at the start of the string only, which makes it a prefix
    // test.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("profile.row.", 0) == 0; }),
              3);
    auto row = element("profile.row.1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::MenuItem);
    EXPECT_TRUE(element("profile.row.0")->isSelected());
    EXPECT_TRUE(row->performPress());
    EXPECT_EQ(view->selectedProfileName(), "sRGB copy");
    EXPECT_EQ(commits, 1);
    // The list is fetched again because choosing a row closes the dropdown and takes its rows out
    // of the published elements.
    ids = identifiers();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "profile.row.1"), ids.end());

    // A row beyond the list closes the dropdown without a change.
    element("profile")->performPress();
    // The code goes straight to the view, since the list offers no element for such a row that
    // could be pressed.
    view->axPerformCode(107);
    EXPECT_EQ(view->selectedProfileName(), "sRGB copy");
    EXPECT_EQ(commits, 1);
    ids = identifiers();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "profile.row.0"), ids.end());
}

TEST_F(AXFixture, QtSeesTheViewAndItsElements) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->text(QAccessible::Name), "RAW editor");
    EXPECT_EQ(iface->role(), QAccessible::Grouping);
    const int n = iface->childCount();
    ASSERT_EQ(n, static_cast<int>(view->lastAccessibilityChildren().size()));
    QAccessibleInterface* denoise = nullptr;
    for (int i = 0; i < n; ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_TRUE(child);
        // The index must survive the round trip through child() and indexOfChild(), as assistive
        // tools walk the tree in both directions.
        EXPECT_EQ(iface->indexOfChild(child), i);
        // The view's own identifier reaches Qt as the UserText of the child, which makes the
        // lookup independent of the visible label.
        if (child->text(QAccessible::UserText) == "denoise") denoise = child;
    }
    ASSERT_TRUE(denoise);
    EXPECT_EQ(denoise->text(QAccessible::Name), "Denoise");
    EXPECT_EQ(denoise->role(), QAccessible::CheckBox);
    EXPECT_FALSE(denoise->state().checked);
    ASSERT_TRUE(denoise->actionInterface());
    // The press goes through Qt's action interface, and the same interface object must then report
    // the new checked state without being queried again.
    denoise->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(view->denoise());
    EXPECT_TRUE(denoise->state().checked);

    // Hit testing finds the element under a screen point.
    auto reset = element("footer.save");
    const QRect frame = reset->accessibilityFrame();
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_EQ(view->accessibilityHitTest(frame.center()).get(), reset.get());
    EXPECT_EQ(view->accessibilityHitTest(QPoint(-5000, -5000)), nullptr);
}

}  // namespace
}  // namespace vt
