// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Metadata/Model/CameraRawSettings.h"
#include "Metadata/Model/XMPMetadata.h"

#include <optional>

// The two conversions between a develop-settings record and the Camera Raw settings of a
// sidecar. Every reader and every writer of develop settings goes through them, so that a
// record survives the sidecar the same way wherever it is stored. Stateless, any thread.

namespace vt::RawDevelopClipboard {

// The record a sidecar's settings describe; no settings give the neutral record.
Payload payloadFromXMP(const CameraRawSettings& settings);
Payload payloadFromXMP(const std::optional<CameraRawSettings>& settings);
Payload payloadFromXMP(const XMPMetadata& metadata);

}  // namespace vt::RawDevelopClipboard

namespace vt {

// `settings` with the record stored in it: the develop fields the record owns are set, or
// removed where the record changes nothing; the highlights, whites and blacks, the unused
// contrast fields and the older names of Exposure, Contrast and Shadows are removed; settings
// of a process older than 2012 are brought to the current process, the older Clarity moving
// to its 2012 name; and `hasSettings` says whether anything is left to develop. Every other
// field keeps its value.
CameraRawSettings storePayloadInCameraRawSettings(const RawDevelopClipboard::Payload& payload,
                                                  CameraRawSettings settings);

}  // namespace vt
