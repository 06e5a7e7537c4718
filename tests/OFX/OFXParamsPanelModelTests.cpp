// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeFilmEngineHost.h"
#include "OFX/Panel/OFXParamsPanelModel.h"
#include "OFX/Panel/OFXParamsPanelView.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

using test::FakeFilmEngineHost;

// Runs the parameter panel's model against a fake film engine host and a clock that tests move by
// hand. The fixture describes four usable parameters, builds models whose callbacks record each
// report and each closing, and then plays the part of the controls. Changes travel from a control
// into the model's values, from there to the owner as a map of overrides, and, once final, to the
// live instance in the host. Afterwards the model reads the host's values again, because a plug-in
// may change other parameters in reply. The tests pin the order of those calls, the rate of
// reports during a drag and what is left out.
struct Report {
    ValueMap overrides;
    bool committed;
};

class OFXParamsPanelModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The descriptions have to be in place before make() is called, since the model takes
        // names, types and defaults from the host when it is created. The choice carries options
        // for display and enums for storage, at matching positions.
        host_.descriptions = {
            FakeFilmEngineHost::param("gain", "OfxParamTypeDouble", {0.5}),
            FakeFilmEngineHost::param("size", "OfxParamTypeInteger2D", {1, 2}),
            FakeFilmEngineHost::param("look", "OfxParamTypeChoice", {"a"},
                                      {{"options", ValueArray{"A", "B", "C"}}, {"enums", ValueArray{"a", "b", "c"}}}),
            FakeFilmEngineHost::param("note", "OfxParamTypeString", {"hi"}),
            Value(ValueMap{{"type", "OfxParamTypeDouble"}, {"default", ValueArray{1}}}),  // no name: ignored
        };
    }

    std::unique_ptr<OFXParamsPanelModel> make(const ValueMap& initial = {}) {
        // The callbacks capture the fixture, which outlives the models because they are locals of
        // the test bodies.
        return std::make_unique<OFXParamsPanelModel>(
            "org.test.fx", "Film", initial, [this](const ValueMap& o, bool c) { reports_.push_back({o, c}); },
            [this] { ++closed_; }, host_);
    }

    FakeFilmEngineHost host_;
    std::vector<Report> reports_;
    int closed_ = 0;
};

TEST_F(OFXParamsPanelModelTest, CreationSyncsTheInitialMapAndKeepsOnlyKnownNames) {
    // Three cases in one map: a known value, a name the host does not describe, and a choice given
    // by number. The host receives the map as it is, while the model drops ghost and turns 2 into
    // the enum "c".
    const ValueMap initial{{"gain", ValueArray{0.8}}, {"ghost", ValueArray{1}}, {"look", ValueArray{2}}};
    auto model = make(initial);
    ASSERT_EQ(host_.synced.size(), 1u);
    EXPECT_EQ(host_.synced[0], initial);  // sent unchanged
    EXPECT_EQ(model->values().count("ghost"), 0u);
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.8}));
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{1, 2}));  // default
    EXPECT_EQ(model->values().at("look"), Value(ValueArray{"c"}));  // the number became its enum
    EXPECT_TRUE(model->isInteger("size"));
    EXPECT_TRUE(model->isString("look"));
    EXPECT_TRUE(model->isString("note"));
    EXPECT_EQ(model->values().size(), 4u);

    // There are only three enums, so 5 has no counterpart and stays a number.
    auto outOfRange = make({{"look", ValueArray{5}}});
    EXPECT_EQ(outOfRange->values().at("look"), Value(ValueArray{5}));
}

TEST_F(OFXParamsPanelModelTest, CreationLogsASyncErrorAndAdoptsTheHostsValues) {
    // A failed sync does not stop the panel from opening: the error is logged and the host's
    // current values are still read.
    host_.syncError = "plugin 'org.test.fx' not found";
    (*host_.find("gain")->asMap())["value"] = ValueArray{0.7};
    (*host_.find("size")->asMap())["value"] = ValueArray{1, 2};
    (*host_.find("size")->asMap())["secret"] = true;
    // Declared outside the lambda so that the model outlives the log capture and can be checked
    // afterwards.
    std::unique_ptr<OFXParamsPanelModel> model;
    const auto lines = test::panelLogLines(test::bufferedLogLines([&] { model = make({{"size", ValueArray{5, 5}}}); }));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("🎛️ OFX live instance for org.test.fx: plugin 'org.test.fx' not found"), std::string::npos);
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.7}));
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{5, 5}));  // secret values are not adopted
}

TEST_F(OFXParamsPanelModelTest, ApplyValuesSyncsOverridesOnlyWhenSomethingChanged) {
    auto model = make({{"gain", ValueArray{0.8}}});
    // Creating the model has already synced once, so both records are emptied to leave only what
    // applyValues causes.
    host_.clearCalls();
    host_.synced.clear();

    // The gain is the one already held and ghost is unknown, so nothing changes and the host is
    // not called at all.
    model->applyValues({{"gain", ValueArray{0.8}}, {"ghost", ValueArray{3}}});
    EXPECT_TRUE(host_.calls.empty());

    model->applyValues({{"size", ValueArray{3, 4}}});
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.5}));  // named nowhere: back to default
    ASSERT_EQ(host_.synced.size(), 1u);
    EXPECT_EQ(host_.synced[0], (ValueMap{{"size", ValueArray{3, 4}}}));
    // After the sync the model refreshes: it first asks whether the instance is live and then
    // reads the parameters.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"sync", "live?", "params"}));
    // The values came from the owner, so they are not reported back to it.
    EXPECT_TRUE(reports_.empty());
}

TEST_F(OFXParamsPanelModelTest, ResetReportsTheOverridesCommittedEvenWhenNothingChanged) {
    auto model = make();
    host_.clearCalls();
    // Everything is at its default already. The owner still gets a committed report with no
    // overrides, but the host is left alone.
    model->resetAllToDefaults();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_TRUE(reports_[0].overrides.empty());
    EXPECT_TRUE(reports_[0].committed);
    EXPECT_TRUE(host_.calls.empty());

    // The checkbox stores 1 in place of the default 0.5, so this time the reset has something to
    // undo.
    model->checkboxChanged("gain", 0, true);
    model->resetAllToDefaults();
    EXPECT_TRUE(reports_.back().overrides.empty());
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.5}));
}

TEST_F(OFXParamsPanelModelTest, ControlsStoreComponentsAndPushThemToTheLiveInstance) {
    auto model = make();
    host_.clearCalls();
    model->popupChanged("look", 1);
    EXPECT_EQ(model->values().at("look"), Value(ValueArray{"b"}));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"setParam look", "live?", "params"}));
    // Only parameters that differ from their default appear in the overrides, so look is the
    // single entry.
    EXPECT_EQ(reports_.back().overrides, (ValueMap{{"look", ValueArray{"b"}}}));
    EXPECT_TRUE(reports_.back().committed);

    // There is no enum at position 7, so an empty text is stored and the old choice does not
    // remain.
    model->popupChanged("look", 7);
    EXPECT_EQ(model->values().at("look"), Value(ValueArray{""}));

    // The return value is what the field should show after correction: 12.5 is limited to the
    // range 0 to 10 and becomes 10. Text that is no number ends at the minimum, here 3, and 4.5
    // becomes 5 because size is an integer parameter.
    EXPECT_EQ(model->numberFieldChanged("gain", 0, "12.5", 0, 10), 10);
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{10.0}));
    EXPECT_EQ(model->numberFieldChanged("size", 1, "not a number", 3, 9), 3);
    EXPECT_EQ(model->numberFieldChanged("size", 0, "4.5", 0, 9), 5);
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{5.0, 3.0}));

    model->setComponent(Value(7), "size", 4);  // short lists grow with integer zeros
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{5.0, 3.0, 0, 0, 7}));

    model->textFieldChanged("note", 0, "hello");
    EXPECT_EQ(model->textValue("note", 0), "hello");
    // Asking for the wrong kind does not fail: a text reads as the number 0, and the real 10.0
    // reads as the text "10", without a fraction.
    EXPECT_EQ(model->numberValue("note", 0), 0);
    EXPECT_EQ(model->textValue("gain", 0), "10");
}

TEST_F(OFXParamsPanelModelTest, AFailedSetParamIsLoggedOnceAndNotRefreshed) {
    auto model = make();
    host_.setParamError = "kOfxStatErrValue (stat 4)";
    // Cleared after creation, so the single call expected below is the failed push itself.
    host_.clearCalls();
    const auto lines = test::panelLogLines(test::bufferedLogLines([&] { model->checkboxChanged("gain", 0, true); }));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("🎛️ OFX setParam gain → org.test.fx: kOfxStatErrValue (stat 4)"), std::string::npos);
    // No "live?" or "params" follows. A refresh here would read the host's old value and overwrite
    // what the user has just set.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"setParam gain"}));
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{1}));  // the panel keeps its value
    EXPECT_TRUE(reports_.back().committed);
}

TEST_F(OFXParamsPanelModelTest, RefreshAdoptsWhatThePluginChangedExceptTheDraggedParameter) {
    // Stands in for a plug-in that reacts to one parameter by changing another: setting look moves
    // the host's gain to 0.9.
    host_.onSetParam = [](FakeFilmEngineHost& host, const std::string& name, const ValueArray&) {
        if (name == "look") (*host.find("gain")->asMap())["value"] = ValueArray{0.9};
    };
    auto model = make();
    model->popupChanged("look", 2);
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.9}));

    // The false marks the change as unfinished, which makes size the dragged parameter until the
    // drag is committed.
    model->sliderChanged("size", 0, 3.4, false);  // dragging: not pushed, rounded
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{3.0, 2}));
    EXPECT_EQ(model->draggingParam(), std::optional<std::string>("size"));
    (*host_.find("size")->asMap())["value"] = ValueArray{8, 8};
    // The host now says {8, 8}, but adopting it would pull the slider away from under the user's
    // hand.
    model->refreshFromHost();
    EXPECT_EQ(model->values().at("size"), Value(ValueArray{3.0, 2}));

    // Without a live instance the host's values are not adopted, so gain stays at 0.9 although the
    // host now holds 0.1.
    host_.live = false;
    (*host_.find("gain")->asMap())["value"] = ValueArray{0.1};
    model->refreshFromHost();
    EXPECT_EQ(model->values().at("gain"), Value(ValueArray{0.9}));
}

TEST_F(OFXParamsPanelModelTest, ADragReportsAtOnceThenAtMostEveryTenthAndSettles) {
    // Time moves only through advance(), so the timers fire at known moments and the test never
    // waits. Declared before the model, the clock also outlives it.
    test::ManualClockScope time;
    auto model = make();
    host_.clearCalls();
    // 1 s of drag with a change every 10 ms.
    for (int step = 1; step <= 100; ++step) {
        model->sliderChanged("gain", 0, 0.5 + step * 0.001, false);
        time.advance(0.01);
    }
    // One report comes at once and then about one per 0.1 s over the second, so roughly ten. The
    // range leaves room for the rounding error that a hundred steps of 0.01 add up to.
    EXPECT_GE(reports_.size(), 9u);
    EXPECT_LE(reports_.size(), 11u);
    for (const Report& report : reports_) EXPECT_FALSE(report.committed);
    // Written with the same arithmetic as the loop, because the comparison is exact and 0.501
    // typed directly could differ in the last bit.
    EXPECT_EQ(reports_.front().overrides, (ValueMap{{"gain", ValueArray{0.5 + 1 * 0.001}}}));
    EXPECT_TRUE(host_.calls.empty());  // nothing reaches the live instance while dragging

    // Mouse still down: the trailing report, then a commit after the settle delay.
    time.advance(0.1);
    EXPECT_FALSE(reports_.back().committed);
    EXPECT_EQ(reports_.back().overrides, (ValueMap{{"gain", ValueArray{0.5 + 100 * 0.001}}}));
    // Exactly one more report may follow: the commit made when the value has rested long enough.
    // It also ends the drag, so no parameter counts as dragged afterwards.
    const std::size_t before = reports_.size();
    time.advance(0.35);
    ASSERT_EQ(reports_.size(), before + 1);
    EXPECT_TRUE(reports_.back().committed);
    EXPECT_FALSE(model->uncommitted());
    EXPECT_EQ(model->draggingParam(), std::nullopt);

    // Release: committed at once and sent to the live instance.
    model->sliderChanged("gain", 0, 0.7, true);
    EXPECT_TRUE(reports_.back().committed);
    EXPECT_EQ(host_.calls.front(), "setParam gain");
    EXPECT_FALSE(model->throttleRunning());
    EXPECT_FALSE(model->settleRunning());
    time.advance(1);
    EXPECT_EQ(reports_.back().overrides, (ValueMap{{"gain", ValueArray{0.7}}}));
}

TEST_F(OFXParamsPanelModelTest, ClosingCommitsAnUnfinishedDragBeforeTellingTheOwner) {
    test::ManualClockScope time;
    auto model = make();
    // The change is reported at once but not committed, so closing still has something to finish.
    model->colorChanged("gain", {0.25, 0.5, 0.75, 0.5}, false);
    EXPECT_EQ(reports_.size(), 1u);
    // The commit has to arrive before the owner hears of the closing, while it can still take the
    // last value.
    model->finishClosing();
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_TRUE(reports_[1].committed);
    EXPECT_EQ(closed_, 1);
    time.advance(1);  // the dropped timers report nothing more
    EXPECT_EQ(reports_.size(), 2u);

    // With no drag open, closing tells the owner but sends no report.
    auto idle = make();
    reports_.clear();
    idle->finishClosing();
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(closed_, 2);
}

TEST_F(OFXParamsPanelModelTest, TimersOfAGoneModelDoNothing) {
    test::ManualClockScope time;
    auto model = make();
    // The slider and the status text both leave timers waiting. The model is destroyed before they
    // are due, so a callback that still touched it would use freed memory.
    model->sliderChanged("gain", 0, 0.6, false);
    model->showStatus("busy");
    model.reset();
    time.advance(10);
    EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(OFXParamsPanelModelTest, StatusTextsLastSixSecondsFromTheLastOne) {
    test::ManualClockScope time;
    auto model = make();
    model->showStatus("first");
    EXPECT_EQ(model->statusToolTip(), "first");
    time.advance(4);
    // The second text restarts the six seconds. At 8 s the first would have expired, but the
    // second is only 4 s old, and it goes after another 2.1 s.
    model->showStatus("second");
    time.advance(4);
    EXPECT_EQ(model->statusText(), "second");
    time.advance(2.1);
    EXPECT_EQ(model->statusText(), "");
    EXPECT_EQ(model->statusToolTip(), "");

    model->showStatus("third");
    // An empty text clears the line and its tool tip at once, without waiting for the timer.
    model->showStatus("");
    EXPECT_EQ(model->statusText(), "");
    EXPECT_EQ(model->statusToolTip(), "");
}

TEST_F(OFXParamsPanelModelTest, PushButtonErrorsGoToTheStatusLine) {
    auto model = make();
    host_.pressError = "kOfxStatFailed (stat 1)";
    host_.clearCalls();
    model->pushButtonPressed("reset");
    EXPECT_EQ(model->statusText(), "⚠️ kOfxStatFailed (stat 1)");
    // The refresh follows even a failed press, unlike a failed setParam. A press sends no value,
    // so there is no user input to protect.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"press reset", "live?", "params"}));
    host_.pressError.reset();
    // A press that succeeds removes the earlier error from the status line.
    model->pushButtonPressed("reset");
    EXPECT_EQ(model->statusText(), "");
    EXPECT_TRUE(reports_.empty());
}

TEST_F(OFXParamsPanelModelTest, ChoicesSelectByNumberEnumTextOrOption) {
    auto model = make();
    const Value* look = model->description("look");
    const std::vector<std::string> options{"A", "B", "C"};
    struct Case {
        // Texts are matched against the enums and the options, so "b" gives 1 and "C" gives 2. A
        // number is taken as the position, and whatever matches nothing, such as 3 or "zz",
        // selects the first entry.
        Value stored;
        int index;
    } cases[] = {{ValueArray{"b"}, 1}, {ValueArray{"C"}, 2}, {ValueArray{2}, 2}, {ValueArray{3}, 0},
                 {ValueArray{"zz"}, 0}, {ValueArray{}, 0}};
    for (const Case& c : cases) {
        // An empty list has no first element to store, so that case stores an empty text instead.
        model->setComponent(c.stored.asArray()->empty() ? Value("") : (*c.stored.asArray())[0], "look", 0);
        EXPECT_EQ(model->popupIndex("look", look, options), c.index) << c.index;
    }
    // Without enums: the rounded number, when there are at least two options.
    const Value plain = FakeFilmEngineHost::param("mode", "OfxParamTypeChoice", {0});
    model->setComponent(Value(1.5), "mode", 0);
    // 1.5 rounds to 2, the last of three options. With a single option the answer is 0 whatever is
    // stored, and 3 lies beyond two options and also falls back to 0.
    EXPECT_EQ(model->popupIndex("mode", &plain, {"x", "y", "z"}), 2);
    EXPECT_EQ(model->popupIndex("mode", &plain, {"x"}), 0);
    model->setComponent(Value(3), "mode", 0);
    EXPECT_EQ(model->popupIndex("mode", &plain, {"x", "y"}), 0);
}

}  // namespace
}  // namespace vt
