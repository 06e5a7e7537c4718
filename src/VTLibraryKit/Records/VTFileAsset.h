// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Asset.h"

#include <filesystem>
#include <memory>

namespace vt {

// A file asset held by a record value. Values compare their assets as objects: two values
// are equal only when they hold the same handle (or both none), whatever the files hold.
using VTFileAsset = std::shared_ptr<const cloud::Asset>;

inline VTFileAsset makeFileAsset(std::filesystem::path fileURL) {
    return std::make_shared<const cloud::Asset>(std::move(fileURL));
}

}  // namespace vt
