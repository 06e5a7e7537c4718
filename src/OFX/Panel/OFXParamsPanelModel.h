// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBackend.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt::platform {
class DispatchTimer;
}

namespace vt {

class OFXParamsPanelView;

// The model of a plug-in's floating parameter panel: the plug-in's current parameter values,
// kept in step with the host's live instance, and the change reports to the panel's owner.
//
// Interactive changes (a dragged slider or colour well) are reported at once, then at most
// once per 0.1 s with the latest values (a trailing report included), and committed 0.35 s
// after the last one even while the mouse is still down; every other change commits at
// once. Reports carry the overrides: only the parameters that differ from their defaults.
//
// Main thread only. The timers run on the main queue and read the process clock; their
// handlers do nothing once the model is gone.
class OFXParamsPanelModel {
public:
    using ChangeHandler = std::function<void(const ValueMap& overrides, bool committed)>;
    using NameCompletion = std::function<void(std::optional<std::string> name)>;
    using SnapshotCompletion = std::function<void(std::optional<platform::Picture> image)>;

    static constexpr double throttleInterval = 0.1;
    static constexpr double settleDelay = 0.35;
    static constexpr double statusDuration = 6.0;

    // Sends the initial values to the host's live instance as they are and reads the
    // plug-in's descriptions back; names the plug-in does not have are dropped.
    OFXParamsPanelModel(std::string pluginIdentifier, std::string pluginLabel, const ValueMap& values,
                        ChangeHandler onChanged, std::function<void()> onClosed, PBFilmEngineBackend& host);
    ~OFXParamsPanelModel();
    OFXParamsPanelModel(const OFXParamsPanelModel&) = delete;
    OFXParamsPanelModel& operator=(const OFXParamsPanelModel&) = delete;

    const std::string pluginIdentifier;
    const std::string pluginLabel;
    ChangeHandler onChanged;
    std::function<void()> onClosed;
    // Set by the owner: ask the user for a preset name, supply a thumbnail of the look.
    std::function<void(const std::string& suggested, NameCompletion)> onRequestPresetName;
    std::function<void(int longEdge, SnapshotCompletion)> onRequestSnapshot;

    // The window; none while the model runs alone (tests).
    void setView(OFXParamsPanelView* view) { view_ = view; }

    const ValueArray& params() const { return params_; }
    const ValueMap& values() const { return values_; }
    const ValueMap& defaults() const { return defaults_; }
    bool isInteger(const std::string& name) const { return integerParams_.count(name) != 0; }
    bool isString(const std::string& name) const { return stringParams_.count(name) != 0; }
    // The first description of that name in host order.
    const Value* description(const std::string& name) const;
    const std::optional<std::string>& draggingParam() const { return draggingParam_; }
    bool uncommitted() const { return uncommitted_; }
    bool throttlePending() const { return throttlePending_; }
    bool throttleRunning() const { return throttleTimer_ != nullptr; }
    bool settleRunning() const { return settleTimer_ != nullptr; }
    bool suppressCallbacks() const { return suppressCallbacks_; }
    const std::string& statusText() const { return statusText_; }
    const std::string& statusToolTip() const { return statusToolTip_; }
    PBFilmEngineBackend& host() const { return host_; }
    // Held weakly by completions and timers that must do nothing once the panel is gone.
    std::weak_ptr<void> lifetime() const { return life_; }

    // Replaces the values from outside (undo, a preset, another request for the panel):
    // names it lacks go back to their defaults. Reports nothing.
    void applyValues(const ValueMap& values);
    ValueMap currentOverrides() const;
    void setComponent(Value value, const std::string& name, int index);
    // Sends one parameter's values to the live instance, then refreshes from the host.
    void pushParam(const std::string& name);
    // Reads the descriptions and values of the live instance back into the panel.
    void refreshFromHost();
    void emitChange(bool committed);
    // Empty text clears the status line; any other stays 6 s.
    void showStatus(const std::string& text);
    void resetAllToDefaults();
    // The window is closing: an uncommitted drag is committed, then onClosed.
    void finishClosing();

    // Value readers of the controls.
    double numberValue(const std::string& name, int index) const;
    std::string textValue(const std::string& name, int index) const;
    struct RGBA {
        double red = 0, green = 0, blue = 0, alpha = 1;
    };
    RGBA colorValue(const std::string& name) const;
    int popupIndex(const std::string& name, const Value* description, const std::vector<std::string>& options) const;

    // Control actions. `released`: the mouse went up (or the change was not a drag).
    // Return the number the control's field shows afterwards.
    double sliderChanged(const std::string& name, int index, double x, bool released);
    // A number field beside a slider: the typed number clamped to the slider's range.
    double numberFieldChanged(const std::string& name, int index, const std::string& text, double lo, double hi);
    // A text parameter's field.
    void textFieldChanged(const std::string& name, int index, const std::string& text);
    void checkboxChanged(const std::string& name, int index, bool on);
    void popupChanged(const std::string& name, int item);
    void colorChanged(const std::string& name, const RGBA& color, bool released);
    void pushButtonPressed(const std::string& name);

private:
    void loadLiveParams(const ValueMap& initial);
    void logSyncError(const std::optional<std::string>& error) const;
    void normalizeChoiceValues();
    bool adoptHostValues();
    void dragged(const std::string& name, bool released);
    void startThrottle();
    void startSettle();
    void stopChangeTimers();
    std::unique_ptr<platform::DispatchTimer> oneShot(double seconds, std::function<void(OFXParamsPanelModel&)> fire);

    PBFilmEngineBackend& host_;
    OFXParamsPanelView* view_ = nullptr;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    ValueArray params_;
    ValueMap defaults_;
    std::set<std::string> integerParams_;
    std::set<std::string> stringParams_;
    ValueMap values_;
    std::optional<std::string> draggingParam_;
    std::unique_ptr<platform::DispatchTimer> throttleTimer_;
    bool throttlePending_ = false;
    std::unique_ptr<platform::DispatchTimer> settleTimer_;
    bool uncommitted_ = false;
    std::string statusText_;
    std::string statusToolTip_;
    std::unique_ptr<platform::DispatchTimer> statusTimer_;
    bool suppressCallbacks_ = false;
};

}  // namespace vt
