// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Settings/RawEditSettingsView.h"
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt {

// The whole develop state between an editor window and its edit view: read as one record,
// or pushed as one record in a fixed order. Neither persists, registers undo, changes the
// applied preset name or reports a change: the caller decides what follows.

// At most this many tone-curve points travel in a record read from the view.
inline constexpr int kPayloadToneCurvePoints = 16;

RawDevelopClipboard::Payload currentPayload(const RawEditSettingsView& view);

// What applying a record involves besides the view itself. Unset members do nothing (the LUT
// resolver then resolves nothing, the plug-in label is the identifier).
struct PayloadApplyContext {
    std::function<std::optional<std::filesystem::path>(const std::optional<std::string>& name,
                                                       const std::optional<std::string>& path)>
        resolveLUT;
    std::function<std::string(const std::string& identifier)> pluginLabel;
    // The window's open colour-wheel and HSL palettes reload from the view.
    std::function<void()> refreshOpenPalettes;
    // The window's OpenFX parameter panel follows the view's plug-in and values.
    std::function<void()> syncOFXPanel;
    // The window's own tone-curve widget takes the applied points.
    std::function<void(const float* xy, int count)> curveWidgetPoints;
};

void applyPayload(RawEditSettingsView& view, const RawDevelopClipboard::Payload& payload,
                  const PayloadApplyContext& context = {});

}  // namespace vt
