// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <filesystem>
#include <optional>

// The settings clipboard: one process-wide slot with the develop settings last copied from
// an image. In memory only, absent at launch, replaced by every copy and never cleared. Main
// thread only.
namespace vt::RawDevelopClipboard {

const std::optional<Payload>& copiedPayload();

// Fills the slot with the settings in the image's sidecar (the neutral record when it has
// none) and logs.
void copySettings(const std::filesystem::path& image);

// Test hook: empties the slot.
void resetClipboardForTesting();

}  // namespace vt::RawDevelopClipboard
