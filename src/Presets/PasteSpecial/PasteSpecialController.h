// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Presets/PasteSpecial/PasteSpecialFamily.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// The state behind the "Paste Settings" sheet: the targets and the copied record fixed when
// the sheet opened, and one checkbox per family. The view shows it and forwards its buttons
// here. Main thread only, except the paste itself, which runs on the global user-initiated
// queue on copies.
class PasteSpecialController {
public:
    using URL = std::filesystem::path;
    using Payload = RawDevelopClipboard::Payload;
    using SettingsReader = std::function<Payload(const URL& image)>;
    using SettingsApplier = std::function<void(const Payload& payload, const std::vector<URL>& images)>;

    static constexpr const char* kDefaultsKey = "PBPasteSpecialFamilies";
    static constexpr const char* kUndoActionName = "Paste Settings";

    // Opens a controller over the targets with the copied record, and makes it the presented
    // one. Nothing (the caller beeps) when a sheet is already showing, there are no targets or
    // the clipboard is empty.
    static std::shared_ptr<PasteSpecialController> open(std::vector<URL> targets);
    // The controller whose sheet is showing, or null.
    static std::shared_ptr<PasteSpecialController> presented();
    // The sheet went away: forget the presented controller.
    static void sheetDidEnd();

    // Every family when the key is absent or not a list of texts; unknown texts are skipped.
    static PasteSpecialFamilies rememberedFamilies();
    static void rememberFamilies(const PasteSpecialFamilies& families);

    // Every field of a checked family from the source, every other field from the target.
    static Payload mergedPayload(const Payload& source, const Payload& target, const PasteSpecialFamilies& families);
    // Starts applyFamilies on the global user-initiated queue; nothing for no targets.
    static void pasteFamilies(const Payload& source, const PasteSpecialFamilies& families, std::vector<URL> targets);
    // Reads, merges and applies each target in order, inside one "Paste Settings" undo
    // transaction when the undo hook gives one, then logs.
    static void applyFamilies(const std::vector<URL>& targets, const Payload& source, const SettingsReader& reader,
                              const PasteSpecialFamilies& families, const SettingsApplier& applier);
    // The log line of a finished paste.
    static std::string pastedLogLine(const PasteSpecialFamilies& families, std::size_t targetCount);

    PasteSpecialController(std::vector<URL> targets, Payload source);

    const std::vector<URL>& targets() const { return targets_; }
    const Payload& source() const { return source_; }
    // "Paste the copied RAW settings onto 1 image:" / "… onto N images:".
    std::string headline() const;

    bool isChecked(PasteSpecialFamily family) const;
    void setChecked(PasteSpecialFamily family, bool checked);
    PasteSpecialFamilies checkedFamilies() const;
    void checkAll();
    void checkNone();

    // Remembers the checked families, asks the view to close, and starts the paste (or logs
    // that there is nothing to do).
    void paste();
    // Asks the view to close; nothing is remembered.
    void cancel();

    // Called after any checkbox state change, so the view can follow.
    std::function<void()> onChange;
    // Called by paste and cancel with the sheet's return code (1 paste, 0 cancel).
    std::function<void(int returnCode)> onClose;
    // What paste starts once the sheet is closed: pasteFamilies.
    std::function<void(const Payload& source, const PasteSpecialFamilies& families, std::vector<URL> targets)>
        startPaste = &PasteSpecialController::pasteFamilies;

private:
    std::vector<URL> targets_;
    Payload source_;
    std::map<PasteSpecialFamily, bool> checked_;
};

}  // namespace vt
