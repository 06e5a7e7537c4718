// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Publish/Store/PublishedGalleryStore.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vt {

// A photo as the gallery list looks it up: its standardized path, its asset identifier
// (from `assetID` when given, else from its edit history) and its file name.
PublishedGalleryStore::PhotoIdentity photoIdentityOf(
    const std::filesystem::path& url,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& assetID);

}  // namespace vt
