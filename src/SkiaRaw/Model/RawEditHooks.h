// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <memory>

namespace vt {

namespace platform {
class UndoManager;
}

// What the edit model asks of the view that owns it: frames, scope updates, the decode,
// the film engine, crop and tools, and the owner's callbacks. Each is optional.
struct RawEditHooks {
    std::function<void()> setNeedsRender;
    std::function<void()> scheduleScopeUpdate;
    // A setting changed while a film-engine plug-in is applied: re-render it in draft quality.
    std::function<void()> ofxTouchInteractive;
    // A commit: when the film engine is in draft (interactive) mode, leave it and render once
    // more in final quality.
    std::function<void()> ofxSettle;
    // Clears the film-engine plug-in, its parameters and bakes, enables it, leaves draft mode.
    std::function<void()> resetFilmEngine;
    // Leaves crop mode, resets the crop to the whole frame and straightening to 0, and
    // reports the active tool.
    std::function<void()> resetCropAndStraighten;
    // The straighten angle and the crop (left, top, right, bottom) of the view, and their
    // setter, so a reset of everything can be undone in one step.
    std::function<std::array<float, 5>()> geometry;
    std::function<void(const std::array<float, 5>&)> setGeometry;
    // Decodes the image again (the denoise switch chooses the decoder): a new decode
    // generation, full resolution not yet present.
    std::function<void()> restartDecoding;
    // Drops the off-screen surface the preview is drawn through an output profile with.
    std::function<void()> dropProfileSurface;
    // Tells the owner a develop change was committed (the host, else `onAdjustmentsChanged`).
    std::function<void()> adjustmentsChanged;
    // The undo manager of the view's window; null when it has none.
    std::function<std::shared_ptr<platform::UndoManager>()> undoManager;
};

}  // namespace vt
