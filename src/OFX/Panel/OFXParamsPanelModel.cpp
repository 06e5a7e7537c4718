// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Panel/OFXParamsPanelModel.h"

#include "OFX/Panel/OFXDescriptionFields.h"
#include "OFX/Panel/OFXParamsPanelView.h"
#include "OFX/Panel/OFXValueLists.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <map>

namespace vt {
namespace {

// Keeps a panel's parameter values in step between the view's controls, the live instance behind
// host_ and the owner's change handler. An edited control stores its component in values_, sends
// the whole list to the host, reads the host's answer back and then reports the overrides; a drag
// leaves out the host steps until release. Host values take the opposite path into values_ and on
// to the controls, with suppressCallbacks_ set so that actions fired by those writes neither push
// nor report. During a refresh, draggingParam_ shields the parameter under the mouse. Two timers,
// throttle and settle, pace the reports of a drag.
bool isNumberElement(const Value& element) { return element.isNumber() || element.isBool(); }

double numberOfElement(const Value& element) {
    if (element.isBool()) return *element.asBool() ? 1.0 : 0.0;
    return element.asDouble().value_or(0.0);
}

}  // namespace

// The host is asked first because the defaults, the type sets and the known names all come from
// its descriptions. The given values are laid over the defaults, and the values read back from the
// host go on last, so for parameters that are not secret the host wins where the two differ.
OFXParamsPanelModel::OFXParamsPanelModel(std::string identifier, std::string label, const ValueMap& values,
                                         ChangeHandler changed, std::function<void()> closed, PBFilmEngineBackend& host)
    : pluginIdentifier(std::move(identifier)),
      pluginLabel(std::move(label)),
      onChanged(std::move(changed)),
      onClosed(std::move(closed)),
      host_(host) {
    loadLiveParams(values);
    for (const Value& description : params_) {
        const std::string* name = ofxDescription::name(description);
        if (!name) continue;
        const Value* fallback = description.find("default");
        // A parameter without a default list still gets an entry, an empty one, because defaults_
        // doubles as the set of known names that incoming values are checked against.
        defaults_[*name] = fallback && fallback->isArray() ? *fallback : Value(ValueArray{});
        if (const std::string* type = ofxDescription::type(description)) {
            if (ofxDescription::isIntegerType(*type)) integerParams_.insert(*name);
            if (ofxDescription::isStringType(*type)) stringParams_.insert(*name);
        }
    }
    values_ = defaults_;
    for (const auto& [name, list] : values) {
        if (defaults_.count(name) && list.isArray()) values_[name] = list;
    }
    normalizeChoiceValues();
    adoptHostValues();
}

OFXParamsPanelModel::~OFXParamsPanelModel() = default;

void OFXParamsPanelModel::loadLiveParams(const ValueMap& initial) {
    // A failed sync is only logged: the descriptions are fetched either way and the panel is built
    // from what comes back.
    logSyncError(host_.syncLiveInstanceForPlugin(pluginIdentifier, &initial));
    // Read from the live instance, with the values it holds, when the sync succeeded.
    params_ = host_.parametersForPlugin(pluginIdentifier);
}

void OFXParamsPanelModel::logSyncError(const std::optional<std::string>& error) const {
    if (error) VT_BLOG("🎛️ OFX live instance for " + pluginIdentifier + ": " + *error);
}

// Returns a pointer into params_, or null for an unknown name. refreshFromHost overwrites these
// entries in place, so names and texts reached through the pointer hold only until the next
// refresh.
const Value* OFXParamsPanelModel::description(const std::string& name) const {
    for (const Value& description : params_) {
        const std::string* n = ofxDescription::name(description);
        if (n && *n == name) return &description;
    }
    return nullptr;
}

ValueMap OFXParamsPanelModel::currentOverrides() const { return ofxOverrides(values_, defaults_); }

// Turns a choice stored as an index into its enum text, so that later comparisons see one form.
// With enums "a", "b", "c" a stored 1 becomes "b"; a stored 7 is out of range and stays 7, and a
// value that is already text is left alone.
void OFXParamsPanelModel::normalizeChoiceValues() {
    for (const Value& description : params_) {
        const std::string* name = ofxDescription::name(description);
        if (!name) continue;
        const auto enums = ofxDescription::texts(description, "enums");
        if (!enums) continue;
        auto it = values_.find(*name);
        if (it == values_.end()) continue;
        const ValueArray* list = it->second.asArray();
        if (!list || list->empty() || !isNumberElement(list->front())) continue;
        const std::int64_t n = ofxRoundedInt64(numberOfElement(list->front()));
        if (n >= 0 && n < std::int64_t(enums->size())) it->second = ValueArray{Value((*enums)[std::size_t(n)])};
    }
}

// Copies the values found in params_ into values_ and tells whether one differed. Secret
// parameters and the one being dragged are passed over, the latter so that an older host value
// does not overwrite what the user is dragging.
bool OFXParamsPanelModel::adoptHostValues() {
    bool changed = false;
    for (const Value& description : params_) {
        const std::string* name = ofxDescription::name(description);
        if (!name || ofxDescription::secret(description)) continue;
        const Value* value = description.find("value");
        if (!value || !value->isArray()) continue;
        if (draggingParam_ == *name || !defaults_.count(*name)) continue;
        if (!ofxValueListsEqual(*value->asArray(), ofxValueList(values_, *name))) {
            values_[*name] = *value;
            changed = true;
        }
    }
    return changed;
}

void OFXParamsPanelModel::applyValues(const ValueMap& values) {
    ValueMap merged = defaults_;
    for (const auto& [name, list] : values) {
        if (defaults_.count(name) && list.isArray()) merged[name] = list;
    }
    // Equal values end here, with no host sync and no redraw. The comparison runs before choices
    // are normalized, so an index 1 given for a stored "b" counts as a difference and goes the
    // full way.
    if (ofxValueMapsEqual(merged, values_)) return;
    values_ = std::move(merged);
    normalizeChoiceValues();
    const ValueMap overrides = currentOverrides();
    logSyncError(host_.syncLiveInstanceForPlugin(pluginIdentifier, &overrides));
    suppressCallbacks_ = true;
    if (view_) {
        for (const auto& [name, list] : values_) view_->updateControls(name);
    }
    suppressCallbacks_ = false;
    refreshFromHost();
}

// Works on a copy of the list, starting from the default when no value is stored, and fills gaps
// with 0: setting component 2 of a list holding only 5 gives 5, 0 and the new value. A negative
// index changes nothing.
void OFXParamsPanelModel::setComponent(Value value, const std::string& name, int index) {
    if (index < 0) return;
    ValueArray list;
    if (values_.count(name)) list = ofxValueList(values_, name);
    else list = ofxValueList(defaults_, name);
    while (list.size() <= std::size_t(index)) list.emplace_back(0);
    list[std::size_t(index)] = std::move(value);
    values_[name] = std::move(list);
}

// When the host refuses the value, the error is logged and the refresh is skipped, so values_ and
// the control keep what the user entered.
void OFXParamsPanelModel::pushParam(const std::string& name) {
    if (suppressCallbacks_) return;
    // An empty list makes the host reset the parameter to its default.
    const Value list(ofxValueList(values_, name));
    if (const auto error = host_.setParam(name, &list, pluginIdentifier)) {
        VT_BLOG("🎛️ OFX setParam " + name + " → " + pluginIdentifier + ": " + *error);
        return;
    }
    // One parameter may change others: their values, enabled state, visibility or options.
    refreshFromHost();
}

void OFXParamsPanelModel::refreshFromHost() {
    if (!host_.hasLiveInstanceForPlugin(pluginIdentifier)) return;
    std::map<std::string, Value> fresh;
    for (Value& description : host_.parametersForPlugin(pluginIdentifier)) {
        // The name points into the description being moved. The map key is copied from it before
        // the assignment moves the contents away.
        if (const std::string* name = ofxDescription::name(description)) fresh[*name] = std::move(description);
    }
    suppressCallbacks_ = true;
    bool layoutChanged = false;
    const std::vector<std::string> popups = view_ ? view_->popupNames() : std::vector<std::string>{};
    for (Value& entry : params_) {
        const std::string* entryName = ofxDescription::name(entry);
        if (!entryName) continue;
        // A copy is needed because entryName points into the entry that the exchange below
        // replaces.
        const std::string name = *entryName;
        const auto found = fresh.find(name);
        if (found == fresh.end()) continue;
        const Value old = std::exchange(entry, found->second);
        // The dragged parameter still gets its new description; only its controls are left as they
        // are.
        if (draggingParam_ == name || !view_) continue;
        const std::vector<std::string> options = ofxDescription::options(entry);
        if (std::find(popups.begin(), popups.end(), name) != popups.end() && ofxDescription::options(old) != options) {
            view_->replacePopupItems(name, options);
        }
        view_->setControlsEnabled(name, ofxDescription::enabled(entry), options);
        const bool secret = ofxDescription::secret(entry);
        if (const auto hidden = view_->rowHidden(name); hidden && *hidden != secret) {
            view_->setRowHidden(name, secret);
            layoutChanged = true;
        }
    }
    // Has to follow the loop, since it reads the values from the descriptions that were just
    // replaced in params_.
    const bool adopted = adoptHostValues();
    if (view_) {
        if (adopted) {
            for (const auto& [name, list] : values_) {
                if (draggingParam_ != name) view_->updateControls(name);
            }
        } else {
            // A choice whose options changed is selected again.
            for (const std::string& name : popups) {
                if (draggingParam_ != name) view_->updateControls(name);
            }
        }
        if (layoutChanged) view_->fitWindowHeight();
    }
    suppressCallbacks_ = false;
}

// Builds a timer that fires once, as its repeat interval is 0. The handler captures a bare this,
// so the check of life_ must come before the model is touched.
std::unique_ptr<platform::DispatchTimer> OFXParamsPanelModel::oneShot(double seconds,
                                                                      std::function<void(OFXParamsPanelModel&)> fire) {
    auto timer = std::make_unique<platform::DispatchTimer>(
        platform::DispatchQueue::main(), [this, life = std::weak_ptr<int>(life_), fire = std::move(fire)] {
            if (life.expired()) return;
            fire(*this);
        });
    timer->schedule(platform::Duration(seconds), platform::Duration(0));
    return timer;
}

void OFXParamsPanelModel::stopChangeTimers() {
    throttleTimer_.reset();
    settleTimer_.reset();
}

// With drag changes at 0, 0.03 and 0.06 s, the first is reported at once and opens a 0.1 s window,
// and the other two only set throttlePending_. At 0.1 s the throttle handler reports the latest
// values and restarts the settle delay, so the commit comes at 0.45 s. A commit stops both timers
// first, so that no uncommitted report can trail behind it.
void OFXParamsPanelModel::emitChange(bool committed) {
    if (suppressCallbacks_) return;
    if (committed) {
        draggingParam_.reset();
        stopChangeTimers();
        throttlePending_ = false;
        uncommitted_ = false;
        // The local copy keeps the handler alive if the owner replaces onChanged or drops the
        // panel during the call. Nothing of the model is used after this report.
        const ChangeHandler report = onChanged;
        if (report) report(currentOverrides(), true);
        return;
    }
    uncommitted_ = true;
    startSettle();
    if (throttleTimer_) {
        throttlePending_ = true;
        return;
    }
    const ChangeHandler report = onChanged;
    if (report) report(currentOverrides(), false);
    // Runs after the owner's handler has returned, so the model must outlive an uncommitted
    // report.
    startThrottle();
}

void OFXParamsPanelModel::startThrottle() {
    throttleTimer_ = oneShot(throttleInterval, [](OFXParamsPanelModel& model) {
        // Moving the timer out empties the member, so the emitChange below finds no running window
        // and reports at once instead of marking the change pending again. The local also keeps
        // the timer alive until its own handler is finished.
        const auto done = std::move(model.throttleTimer_);
        if (!model.throttlePending_) return;
        model.throttlePending_ = false;
        model.emitChange(false);
    });
}

void OFXParamsPanelModel::startSettle() {
    settleTimer_ = oneShot(settleDelay, [](OFXParamsPanelModel& model) {
        const auto done = std::move(model.settleTimer_);
        if (model.uncommitted_) model.emitChange(true);
    });
}

void OFXParamsPanelModel::showStatus(const std::string& text) {
    // Without this, the timer of an earlier message would clear the new one too early.
    statusTimer_.reset();
    statusText_ = text;
    statusToolTip_ = text;
    if (!text.empty()) {
        statusTimer_ = oneShot(statusDuration, [](OFXParamsPanelModel& model) {
            const auto done = std::move(model.statusTimer_);
            model.statusText_.clear();
            model.statusToolTip_.clear();
            if (model.view_) model.view_->statusChanged();
        });
    }
    if (view_) view_->statusChanged();
}

// applyValues reports nothing, so the commit is made here, and it is made even when the values
// were already at their defaults.
void OFXParamsPanelModel::resetAllToDefaults() {
    applyValues({});
    emitChange(true);
}

// The timers go first so that none fires during the closing calls. The last report bypasses
// emitChange and is therefore sent even while callbacks are suppressed.
void OFXParamsPanelModel::finishClosing() {
    stopChangeTimers();
    statusTimer_.reset();
    if (uncommitted_) {
        uncommitted_ = false;
        const ChangeHandler report = onChanged;
        if (report) report(currentOverrides(), true);
    }
    // The owner may drop the panel from here on.
    const std::function<void()> closed = onClosed;
    if (closed) closed();
}

// Gives 0 for an unknown name, an index outside the list or an element that is text; booleans read
// as 1 or 0.
double OFXParamsPanelModel::numberValue(const std::string& name, int index) const {
    const ValueArray& list = ofxValueList(values_, name);
    if (index < 0 || std::size_t(index) >= list.size()) return 0;
    const Value& element = list[std::size_t(index)];
    return isNumberElement(element) ? numberOfElement(element) : 0;
}

std::string OFXParamsPanelModel::textValue(const std::string& name, int index) const {
    const ValueArray& list = ofxValueList(values_, name);
    if (index < 0 || std::size_t(index) >= list.size()) return {};
    const Value& element = list[std::size_t(index)];
    if (element.isString() || isNumberElement(element)) return ofxValueText(element);
    return {};
}

OFXParamsPanelModel::RGBA OFXParamsPanelModel::colorValue(const std::string& name) const {
    RGBA color{numberValue(name, 0), numberValue(name, 1), numberValue(name, 2), 1.0};
    // A colour with only three components keeps the alpha of 1 set above instead of the 0 that
    // numberValue gives for a missing component.
    if (ofxValueList(values_, name).size() >= 4) color.alpha = numberValue(name, 3);
    return color;
}

// Finds the item to select, falling back to 0. Stored text is looked up among the enums first and
// then among the shown options; a stored number is used as the index itself if it lies within the
// options.
int OFXParamsPanelModel::popupIndex(const std::string& name, const Value* description,
                                    const std::vector<std::string>& options) const {
    const auto enums = description ? ofxDescription::texts(*description, "enums") : std::nullopt;
    if (enums) {
        const ValueArray& list = ofxValueList(values_, name);
        if (!list.empty() && isNumberElement(list.front())) {
            const std::int64_t n = ofxRoundedInt64(numberOfElement(list.front()));
            return n >= 0 && n < std::int64_t(options.size()) ? int(n) : 0;
        }
        const std::string text = textValue(name, 0);
        if (auto at = std::find(enums->begin(), enums->end(), text); at != enums->end()) return int(at - enums->begin());
        if (auto at = std::find(options.begin(), options.end(), text); at != options.end()) return int(at - options.begin());
        return 0;
    }
    const std::int64_t n = ofxRoundedInt64(numberValue(name, 0));
    return n >= 0 && options.size() >= 2 && n < std::int64_t(options.size()) ? int(n) : 0;
}

void OFXParamsPanelModel::dragged(const std::string& name, bool released) {
    // Must come before pushParam, whose refresh would otherwise skip this parameter and leave the
    // host's corrected value out of the panel.
    if (released) draggingParam_.reset();
    else draggingParam_ = name;
    // While dragging only the owner hears of the change; the live instance gets it on release.
    if (released) pushParam(name);
    emitChange(released);
}

double OFXParamsPanelModel::sliderChanged(const std::string& name, int index, double x, bool released) {
    // An integer parameter snaps to whole numbers: 2.6 is stored as 3, and 3 is returned for the
    // field.
    if (isInteger(name)) x = double(ofxRoundedInt64(x));
    setComponent(Value(x), name, index);
    dragged(name, released);
    return x;
}

double OFXParamsPanelModel::numberFieldChanged(const std::string& name, int index, const std::string& text, double lo,
                                               double hi) {
    // Text that is not a number counts as 0 and is then clamped, so "abc" in a range of 1 to 10
    // gives 1, and "12" gives 10. The clamp requires lo not to exceed hi.
    double x = std::clamp(ofxTypedNumber(text), lo, hi);
    if (isInteger(name)) x = double(ofxRoundedInt64(x));
    setComponent(Value(x), name, index);
    pushParam(name);
    emitChange(true);
    return x;
}

void OFXParamsPanelModel::textFieldChanged(const std::string& name, int index, const std::string& text) {
    setComponent(Value(text), name, index);
    pushParam(name);
    emitChange(true);
}

void OFXParamsPanelModel::checkboxChanged(const std::string& name, int index, bool on) {
    setComponent(Value(on ? 1 : 0), name, index);
    pushParam(name);
    emitChange(true);
}

// A choice with enums is stored as its enum text, the form normalizeChoiceValues produces; one
// without enums is stored as the item's index.
void OFXParamsPanelModel::popupChanged(const std::string& name, int item) {
    Value value(item);
    const Value* described = description(name);
    if (const auto enums = described ? ofxDescription::texts(*described, "enums") : std::nullopt) {
        value = item >= 0 && std::size_t(item) < enums->size() ? Value((*enums)[std::size_t(item)]) : Value("");
    }
    setComponent(std::move(value), name, 0);
    pushParam(name);
    emitChange(true);
}

void OFXParamsPanelModel::colorChanged(const std::string& name, const RGBA& color, bool released) {
    setComponent(Value(color.red), name, 0);
    setComponent(Value(color.green), name, 1);
    setComponent(Value(color.blue), name, 2);
    // A fourth component is written only if the default has one. Otherwise the longer list would
    // differ in size from the default and always count as an override.
    if (ofxValueList(defaults_, name).size() > 3) setComponent(Value(color.alpha), name, 3);
    dragged(name, released);
}

void OFXParamsPanelModel::pushButtonPressed(const std::string& name) {
    const auto error = host_.pressButton(name, pluginIdentifier);
    // A successful press passes empty text, which clears the message of an earlier failure.
    showStatus(error ? "⚠️ " + *error : std::string());
    refreshFromHost();
}

}  // namespace vt
