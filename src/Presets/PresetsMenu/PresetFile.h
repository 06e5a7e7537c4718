// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Presets/PresetsStore/RawDevelopPresets.h"

#include <filesystem>
#include <optional>

namespace vt::RawDevelopPresets {

// Reads and decodes one preset file; nothing when it cannot be read or decoded (the caller
// logs "⚠️ preset unreadable: " with the file name).
std::optional<StoredPreset> readPresetFile(const std::filesystem::path& url);

}  // namespace vt::RawDevelopPresets
