// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"

namespace vt {

// Holds the wheels and ranges that the views edit and turns a run of edits into one gesture for
// the attached owner. A view changes values first and then calls pushLiveChange, which opens the
// gesture, sends the full list and restarts the commit delay. The delayed task or a flush ends the
// gesture through commitNow. The gestureOpen flag links these steps, and while it is set, load
// ignores incoming values.
ZUVEColorWheelsVM& ZUVEColorWheelsVM::shared() {
    // Never released: views and shells may still reach it while the process ends.
    static ZUVEColorWheelsVM* const instance = new ZUVEColorWheelsVM();
    return *instance;
}

ZUVEColorWheelsVM::ZUVEColorWheelsVM() = default;

void ZUVEColorWheelsVM::attach(Callback begin, LiveCallback live, Callback commit) {
    // This must run before the callbacks are replaced, so that the old owner receives the commit
    // of the gesture it saw begin.
    flush();
    onBeginGesture = std::move(begin);
    onLiveChange = std::move(live);
    onCommit = std::move(commit);
    // The live callback alone decides whether an owner counts as attached; attaching an empty one
    // detaches and disables the controls.
    const bool attached = static_cast<bool>(onLiveChange);
    isPhoto.setIfChanged(attached);
    canApply.setIfChanged(attached);
    chromaEnabled.setIfChanged(attached);
    if (attached) {
        statusNote.setIfChanged("");
    } else {
        layerName.setIfChanged("");
        statusNote.setIfChanged("No image");
    }
}

void ZUVEColorWheelsVM::flush() {
    // Without the cancel, the delayed task would stay pending and could end a later gesture too
    // early.
    commitTask_.cancel();
    commitNow();
}

void ZUVEColorWheelsVM::commitNow() {
    if (!gestureOpen) return;
    // Cleared before the callback runs, so an owner that calls load from its commit is not turned
    // away, and a nested flush cannot commit twice.
    gestureOpen = false;
    if (onCommit) onCommit();
}

void ZUVEColorWheelsVM::load(std::span<const float> values) {
    // The owner's values never overwrite a gesture in progress.
    if (gestureOpen) return;
    const ColorWheelValues decoded = decodeColorWheelValues(values);
    // Starting from the current wheels keeps each wheel's exp, which the flat list does not carry.
    std::vector<Wheel> next = *wheels;
    for (int k = 0; k < kWheelCount; ++k) {
        Wheel& w = next[static_cast<std::size_t>(k)];
        w.x = decoded.x[static_cast<std::size_t>(k)];
        w.y = decoded.y[static_cast<std::size_t>(k)];
        w.luma = decoded.luma[static_cast<std::size_t>(k)];
        w.sat = decoded.sat[static_cast<std::size_t>(k)];
    }
    wheels.setIfChanged(std::move(next));
    range.setIfChanged(std::vector<double>(decoded.range.begin(), decoded.range.end()));
}

ColorWheelValues ZUVEColorWheelsVM::currentValues() const {
    ColorWheelValues v;
    for (std::size_t k = 0; k < kWheelCount; ++k) {
        const Wheel& w = (*wheels)[k];
        v.x[k] = w.x;
        v.y[k] = w.y;
        v.luma[k] = w.luma;
        v.sat[k] = w.sat;
    }
    for (std::size_t r = 0; r < 3 && r < range->size(); ++r) v.range[r] = (*range)[r];
    return v;
}

bool ZUVEColorWheelsVM::isNeutral() const {
    for (const Wheel& w : *wheels)
        if (w.x != 0 || w.y != 0 || w.luma != 0 || w.exp != 0 || w.sat != 1) return false;
    // The tonal ranges and pivot are not tested, so changing only those still counts as neutral.
    return temp == 0 && tint == 0 && hue == 0 && contrast == 1 && blackOfs == 0;
}

void ZUVEColorWheelsVM::pushLiveChange() {
    // With no owner, edits stay in the palette.
    if (!onLiveChange) return;
    if (!gestureOpen) {
        // Set before the begin callback, so a load made from inside it cannot replace the edit
        // about to be sent.
        gestureOpen = true;
        if (onBeginGesture) onBeginGesture();
    }
    onLiveChange(encodeColorWheelValues(currentValues()));
    commitTask_.schedule(platform::Duration(kCommitDelay), [this] { commitNow(); });
}

// Changes the values without reporting them; the owner learns of the reset only when the caller
// follows with pushLiveChange.
void ZUVEColorWheelsVM::resetAll() {
    wheels.set(std::vector<Wheel>(kWheelCount));
    range.set(std::vector<double>(kDefaultWheelRanges.begin(), kDefaultWheelRanges.end()));
    temp = tint = hue = 0;
    contrast = 1;
    pivot = 0;
    blackOfs = 0;
}

void ZUVEColorWheelsVM::resetWheel(int index) {
    if (index < 0 || index >= static_cast<int>(wheels->size())) return;
    setWheel(index, Wheel{});
    // Global, index 3, has no tonal range. Wheel and range are both reset before the single push
    // below, so the owner receives them together.
    if (index <= 2) setRangeElement(index, kDefaultWheelRanges[static_cast<std::size_t>(index)]);
    pushLiveChange();
}

// Stores the wheel without clamping or reporting it, so a view can make several changes and then
// push once. An index out of range is ignored.
void ZUVEColorWheelsVM::setWheel(int index, const Wheel& wheel) {
    if (index < 0 || index >= static_cast<int>(wheels->size())) return;
    wheels.modify([&](std::vector<Wheel>& all) { all[static_cast<std::size_t>(index)] = wheel; });
}

void ZUVEColorWheelsVM::setRangeElement(int index, double value) {
    if (index < 0 || index >= static_cast<int>(range->size())) return;
    range.modify([&](std::vector<double>& all) { all[static_cast<std::size_t>(index)] = value; });
}

}  // namespace vt
