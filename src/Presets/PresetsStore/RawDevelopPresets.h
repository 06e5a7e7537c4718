// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Develop presets: named develop records saved as files, one pretty-printed JSON file per
// preset ({"name", "payload"}) in Application Support "Plumbrook/Presets", with an optional
// PNG thumbnail beside it under the same name. Nothing is kept in memory. Runs on the
// caller's thread; files are replaced atomically, so a listing never sees half a preset.
namespace vt::RawDevelopPresets {

using URL = std::filesystem::path;

struct StoredPreset {
    std::string name;
    RawDevelopClipboard::Payload payload;

    // Nothing when the record cannot be encoded.
    std::optional<Value> jsonValue() const;
    // Both "name" (text) and "payload" are required; other keys are ignored.
    static Result<StoredPreset> fromJSONValue(const Value& json);
};

struct Entry {
    std::string name;
    URL url;
    std::optional<URL> thumbnailURL;
};

// Application Support/Plumbrook/Presets (not created here).
URL folder();

// The presets, most recently modified first (ties keep the folder's order). A ".json" file
// that cannot be read or decoded, or has no name, is left out. Creates the folder when
// missing.
std::vector<Entry> list();

// Writes the preset under its trimmed name (replacing the listed one with the same name in
// any letter case, in its own file) and its thumbnail, or removes a stale thumbnail when no
// picture is given. False when the trimmed name is empty or the JSON file could not be
// written.
bool save(const std::string& name, const RawDevelopClipboard::Payload& payload,
          const platform::Picture& image = {});

// Removes a preset file lying directly in the presets folder, and its thumbnail. Anything
// else is left alone.
void deletePreset(const URL& url);

// The name with "/", "\" and ":" replaced by "-", trimmed of Unicode white space, without
// leading points, "Preset" when nothing is left, + ".json".
std::string fileName(const std::string& name);

// The first of fileName(name), "<base>-2.json", "<base>-3.json", … not taken in the folder.
URL newFileURL(const std::string& name);

}  // namespace vt::RawDevelopPresets
