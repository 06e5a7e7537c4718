// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Settings/RawEditSettingsView.h"
#include "Platform/Foundation/Rect.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vt {

namespace platform {
class UndoManager;
}

// The callbacks an editor window installs on its edit view. Unset members leave the view's
// callback unset.
struct EditViewCallbacks {
    std::function<void()> onClose;
    std::function<void()> onAdjustmentsChanged;
    std::function<void()> onOpenColorWheels;
    std::function<void()> onOpenHSLCurves;
    std::function<void(int step)> onNavigate;
    std::function<void(const std::string& tool)> onToolChanged;
    std::function<void()> onCurveFrameChanged;
    std::function<void(const std::array<float, 64>& before, const std::array<float, 64>& after)> onCurveHistograms;
    std::function<void()> onChooseLUT;
    std::function<void()> onSaveAlias;
    std::function<void()> onCancel;
    std::function<void(const std::filesystem::path&)> onXMPFileDropped;
    std::function<void()> onChoosePreset;
    std::function<void()> onChooseOFX;
    std::function<void()> onOpenOFXParams;
    std::function<void()> onScopeFrameChanged;
    // The window's undo manager, which the view's crop and straighten steps register with.
    std::function<std::shared_ptr<platform::UndoManager>()> undoManager;
};

// An editor window's hold on its edit view, whichever engine draws it: the develop settings
// (RawEditSettingsView) plus what the window does with the widget itself.
class EditViewBinding : public RawEditSettingsView {
public:
    virtual QWidget* widget() const = 0;
    virtual void setColorProfileNames(const std::vector<std::string>& names, const std::vector<std::string>& paths) = 0;
    virtual void setDeepColorEnabled(bool on) = 0;
    virtual void setEDRTargetHeadroom(double headroom) = 0;
    virtual void setNeedsRender() = 0;
    virtual void installCallbacks(const EditViewCallbacks& callbacks) = 0;
    // Where the side panel wants the tone curve, and the visible part of the scrolling panel,
    // in the view's coordinates.
    virtual platform::Rect curveFrame() const = 0;
    virtual platform::Rect panelViewportFrame() const = 0;
};

}  // namespace vt
