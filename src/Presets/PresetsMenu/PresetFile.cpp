// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsMenu/PresetFile.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/JSON.h"

namespace vt::RawDevelopPresets {

// Turns a preset file into a StoredPreset by reading, parsing and decoding it; a failure at any
// step gives the same empty result, so callers cannot tell which step failed.
std::optional<StoredPreset> readPresetFile(const std::filesystem::path& url) {
    const auto text = platform::readFile(url);
    if (!text.ok()) return std::nullopt;
    const auto json = platform::parseJSON(*text);
    if (!json.ok()) return std::nullopt;
    auto preset = StoredPreset::fromJSONValue(*json);
    if (!preset.ok()) return std::nullopt;
    return std::move(*preset);
}

}  // namespace vt::RawDevelopPresets
