// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PasteSpecial/PasteSpecialController.h"

#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/Clipboard/RawDevelopClipboard.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/Logging/Log.h"

#include <mutex>

namespace vt {
namespace {

// Runs the Paste Special sheet, which pastes chosen families of the copied settings onto a list of
// images. Opening takes a copy of the clipboard payload and restores the remembered checkboxes; a
// shared slot holds the one presented controller until the sheet ends. Pasting stores the choice,
// closes the sheet and hands the work to startPaste. The static functions do the work itself: they
// read each target's settings, replace the chosen families and write the result back.
std::shared_ptr<PasteSpecialController>& presentedSlot() {
    static platform::detail::NoDestructor<std::shared_ptr<PasteSpecialController>> slot;
    return *slot;
}

// A family is replaced as a whole: a field that is unset in the source also becomes unset in the
// target. A new payload field must be added to a case here, or it is never pasted.
void copyFamily(PasteSpecialFamily family, const RawDevelopClipboard::Payload& from,
                RawDevelopClipboard::Payload& to) {
    switch (family) {
        case PasteSpecialFamily::basic:
            to.values = from.values;
            to.profileName = from.profileName;
            to.preserveHighlights = from.preserveHighlights;
            to.preserveColors = from.preserveColors;
            to.colorWheels = from.colorWheels;
            to.hslCurves = from.hslCurves;
            to.wheelsEnabled = from.wheelsEnabled;
            to.hslEnabled = from.hslEnabled;
            to.denoise = from.denoise;
            break;
        case PasteSpecialFamily::toneCurve: to.toneCurve = from.toneCurve; break;
        // Family and field names do not line up here: filmSimulation carries the printSimulation
        // field, and printSimulation carries cmykSimulation.
        case PasteSpecialFamily::filmSimulation: to.printSimulation = from.printSimulation; break;
        case PasteSpecialFamily::printSimulation: to.cmykSimulation = from.cmykSimulation; break;
        case PasteSpecialFamily::lut:
            to.lutPath = from.lutPath;
            to.lutName = from.lutName;
            to.lutDomain = from.lutDomain;
            to.lutEnabled = from.lutEnabled;
            break;
        case PasteSpecialFamily::ofx:
            to.ofxPlugin = from.ofxPlugin;
            to.ofxParams = from.ofxParams;
            to.ofxEnabled = from.ofxEnabled;
            break;
        case PasteSpecialFamily::straighten: to.straighten = from.straighten; break;
        case PasteSpecialFamily::crop: to.crop = from.crop; break;
    }
}

}  // namespace

// Returns null when a sheet is already presented, when there are no targets or when nothing has
// been copied. The payload is copied into the controller, so copying other settings later does not
// change what this sheet pastes.
std::shared_ptr<PasteSpecialController> PasteSpecialController::open(std::vector<URL> targets) {
    if (presentedSlot() || targets.empty()) return nullptr;
    const auto& copied = RawDevelopClipboard::copiedPayload();
    if (!copied) return nullptr;
    presentedSlot() = std::make_shared<PasteSpecialController>(std::move(targets), *copied);
    return presentedSlot();
}

std::shared_ptr<PasteSpecialController> PasteSpecialController::presented() { return presentedSlot(); }

// Must be called when the sheet is gone: paste and cancel do not empty the slot themselves, and
// open refuses while it is filled.
void PasteSpecialController::sheetDidEnd() { presentedSlot().reset(); }

PasteSpecialFamilies PasteSpecialController::rememberedFamilies() {
    const auto stored = platform::UserDefaults::standard().stringArray(kDefaultsKey);
    // Nothing stored means all families, while a stored empty list means none, so unchecking
    // everything is remembered too. Names that are no longer known are dropped.
    if (!stored) return PasteSpecialFamilies(kAllPasteSpecialFamilies.begin(), kAllPasteSpecialFamilies.end());
    PasteSpecialFamilies families;
    for (const std::string& raw : *stored)
        if (const auto family = pasteSpecialFamilyFromRawValue(raw)) families.insert(*family);
    return families;
}

void PasteSpecialController::rememberFamilies(const PasteSpecialFamilies& families) {
    ValueArray list;
    for (const PasteSpecialFamily family : families) list.emplace_back(std::string(rawValue(family)));
    platform::UserDefaults::standard().set(kDefaultsKey, Value(std::move(list)));
}

// Starts from the target, so families that were not chosen keep its values. With only crop chosen,
// the result has the source's crop and the target's everything else.
RawDevelopClipboard::Payload PasteSpecialController::mergedPayload(const Payload& source, const Payload& target,
                                                                   const PasteSpecialFamilies& families) {
    Payload merged = target;
    for (const PasteSpecialFamily family : families) copyFamily(family, source, merged);
    return merged;
}

void PasteSpecialController::pasteFamilies(const Payload& source, const PasteSpecialFamilies& families,
                                           std::vector<URL> targets) {
    if (targets.empty()) return;
    // Returns before anything is written. The lambda holds its own copies, so the controller may
    // be gone by the time it runs.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        ->async([source, families, targets = std::move(targets)] {
            applyFamilies(targets, source, &RawEditHistory::currentPayload, families, &RawEditHistory::applyDevelop);
        });
}

void PasteSpecialController::applyFamilies(const std::vector<URL>& targets, const Payload& source,
                                           const SettingsReader& reader, const PasteSpecialFamilies& families,
                                           const SettingsApplier& applier) {
    const auto loop = [&] {
        // Each target is read and merged by itself, because the families not chosen differ from
        // image to image; one shared payload would overwrite them.
        for (const URL& target : targets) applier(mergedPayload(source, reader(target), families), {target});
    };
    // One transaction spans the whole loop, so the separate writes are grouped under a single undo
    // action. When none can be begun, the settings are applied all the same.
    const SidecarUndoHook::TransactionPtr transaction = SidecarUndoHook::begin(kUndoActionName);
    if (transaction) {
        SidecarUndoHook::withTransaction(transaction, loop);
        transaction->finish();
    } else {
        loop();
    }
    VT_BLOG(pastedLogLine(families, targets.size()));
}

std::string PasteSpecialController::pastedLogLine(const PasteSpecialFamilies& families, std::size_t targetCount) {
    std::string names;
    for (const PasteSpecialFamily family : families) {
        if (!names.empty()) names += ", ";
        names += rawValue(family);
    }
    return "📋 Paste Special: [" + names + "] → " + std::to_string(targetCount) + " file(s)";
}

PasteSpecialController::PasteSpecialController(std::vector<URL> targets, Payload source)
    : targets_(std::move(targets)), source_(std::move(source)) {
    const PasteSpecialFamilies remembered = rememberedFamilies();
    // Every family gets an entry, checked or not. checkAll and checkNone rely on this, since they
    // only walk the entries that exist.
    for (const PasteSpecialFamily family : kAllPasteSpecialFamilies) checked_[family] = remembered.count(family) > 0;
}

std::string PasteSpecialController::headline() const {
    if (targets_.size() == 1) return "Paste the copied RAW settings onto 1 image:";
    return "Paste the copied RAW settings onto " + std::to_string(targets_.size()) + " images:";
}

bool PasteSpecialController::isChecked(PasteSpecialFamily family) const {
    const auto it = checked_.find(family);
    return it != checked_.end() && it->second;
}

void PasteSpecialController::setChecked(PasteSpecialFamily family, bool checked) {
    // Setting the present state again does not call onChange, unlike checkAll and checkNone, which
    // call it each time.
    if (checked_[family] == checked) return;
    checked_[family] = checked;
    if (onChange) onChange();
}

PasteSpecialFamilies PasteSpecialController::checkedFamilies() const {
    PasteSpecialFamilies families;
    for (const auto& [family, on] : checked_)
        if (on) families.insert(family);
    return families;
}

void PasteSpecialController::checkAll() {
    for (auto& entry : checked_) entry.second = true;
    if (onChange) onChange();
}

void PasteSpecialController::checkNone() {
    for (auto& entry : checked_) entry.second = false;
    if (onChange) onChange();
}

void PasteSpecialController::paste() {
    const PasteSpecialFamilies families = checkedFamilies();
    // Stored before the check for an empty choice, so a paste with nothing checked also opens that
    // way next time.
    rememberFamilies(families);
    // The sheet closes with 1 even when nothing is checked; cancel closes it with 0 and leaves the
    // remembered families as they were.
    if (onClose) onClose(1);
    if (families.empty()) {
        VT_BLOG("📋 Paste Special: no families checked, nothing to do");
        return;
    }
    if (startPaste) startPaste(source_, families, targets_);
}

void PasteSpecialController::cancel() {
    if (onClose) onClose(0);
}

}  // namespace vt
