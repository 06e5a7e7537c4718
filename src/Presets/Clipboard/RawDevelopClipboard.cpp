// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Clipboard/RawDevelopClipboard.h"

#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/Logging/Log.h"

namespace vt::RawDevelopClipboard {
namespace {

// Touched on the main thread only, so it needs no lock.
std::optional<Payload>& slot() {
    static std::optional<Payload> copied;
    return copied;
}

}  // namespace

const std::optional<Payload>& copiedPayload() { return slot(); }

void copySettings(const std::filesystem::path& image) {
    slot() = RawEditHistory::currentPayload(image);
    VT_BLOG("📋 RAW settings copied from " + image.filename().string());
}

void resetClipboardForTesting() { slot().reset(); }

}  // namespace vt::RawDevelopClipboard
