// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vt {

// Which of the tools "pan", "zoom", "crop" and "straighten" is in effect, and the keys that
// change it for as long as they are held.
struct RawToolState {
    bool panToolArmed = true;
    bool cropMode = false;
    bool straightenMode = false;
    bool zKeyDown = false;

    std::string activeToolID() const {
        if (cropMode) return "crop";
        if (straightenMode) return "straighten";
        if (zKeyDown || !panToolArmed) return "zoom";
        return "pan";
    }
    // Whether a click or drag in the preview zooms (else it pans or edits).
    bool zoomToolOwnsPreview() const {
        if (zKeyDown) return true;
        if (panToolArmed || cropMode) return false;
        return !straightenMode;
    }
};

// Reports the active tool only when it changed since the last report.
class ToolChangeNotifier {
public:
    // The tool to report, or none when it was reported last.
    std::optional<std::string> changed(const std::string& tool) {
        if (last_ && *last_ == tool) return std::nullopt;
        last_ = tool;
        return tool;
    }
    void forget() { last_.reset(); }

private:
    std::optional<std::string> last_;
};

// The space bar: held, it turns presses in the image into hand pans; tapped (released
// without a pan during the press), it closes the editor. Auto-repeated presses and the
// releases the window system sends between them are not a new press.
class SpaceBarGesture {
public:
    bool held() const { return held_; }
    bool usedForPan() const { return usedForPan_; }
    // True when this press starts holding the space bar.
    bool press(bool autoRepeat) {
        if (autoRepeat || held_) return false;
        held_ = true;
        usedForPan_ = false;
        return true;
    }
    void panStarted() { usedForPan_ = true; }
    enum class Release { ignored, held, tapped };
    // A tap is a release of a press that started no hand pan.
    Release release(bool autoRepeat) {
        if (autoRepeat || !held_) return Release::ignored;
        held_ = false;
        return usedForPan_ ? Release::held : Release::tapped;
    }
    void cancel() { held_ = false; }

private:
    bool held_ = false;
    bool usedForPan_ = false;
};

}  // namespace vt
