// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <string>

namespace vt {

// The text by which an editor window decides whether a committed change needs a sidecar
// write: two settings with the same signature store the same sidecar. A comparison key only,
// kept in memory. The record's OpenFX parameter text is taken as it stands and every point of
// its tone curve counts (records read from an edit view carry at most 16).
std::string settingsSignature(const RawDevelopClipboard::Payload& settings);

}  // namespace vt
