// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Named parameter presets of OpenFX plug-ins: one JSON file per preset ("name",
// "overrides", "pluginIdentifier"), with an optional PNG thumbnail beside it, in one folder
// per plug-in under Application Support/Plumbrook/OFXPresets. Nothing is kept in memory;
// every call reads or writes the files, from any thread.
namespace OFXPluginPresets {

struct ListRecord {
    std::string name;
    std::filesystem::path url;
    std::optional<std::filesystem::path> thumbnail;
};

std::filesystem::path presetsRoot();
std::filesystem::path pluginFolder(std::string_view identifier);
// "/", "\" and ":" become "-", white space is trimmed, leading dots dropped; the fallback
// when nothing is left.
std::string fileNameComponent(std::string_view text, std::string_view fallback);
// The first free "<name>.json", "<name>-2.json", … in the plug-in's folder.
std::filesystem::path newPresetURL(std::string_view name, std::string_view identifier);

// The readable presets with a name, in the Finder's name order.
std::vector<ListRecord> list(std::string_view identifier);
// Saves (or overwrites the preset of the same name, case ignored) the values: parameter
// name → array of numbers and texts. False for an empty name or a failed write.
bool save(std::string_view identifier, std::string_view name, const ValueMap& values,
          const platform::Picture* thumbnail = nullptr);
std::optional<ValueMap> load(const std::filesystem::path& url);
// Only ".json" files directly inside a plug-in folder of the presets root are removed,
// with their thumbnail.
void remove(const std::filesystem::path& url);

// PNG bytes of a picture, or nothing.
std::optional<std::string> pngData(const platform::Picture& picture);

// A menu item's image: the file's full pixels shown at `height` points and the width that
// keeps the aspect ratio (at least 1).
struct MenuThumbnail {
    platform::Picture picture;
    int width = 0;
    int height = 0;
};
std::optional<MenuThumbnail> menuThumbnailImage(const std::filesystem::path& url, int height);

}  // namespace OFXPluginPresets

}  // namespace vt
