// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Metadata/Model/CameraRawSettings.h"

namespace vt {

// The Camera Raw settings a develop payload previews as: the sliders the preview renders, the
// flags that differ from their defaults, the LUT, plug-in, curve, wheels and HSL curves in
// their sidecar form, a crop only when it cuts something. `hasSettings` is false for a payload
// that changes nothing.
CameraRawSettings hoverPreviewSettings(const RawDevelopClipboard::Payload& payload);

}  // namespace vt
