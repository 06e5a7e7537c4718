// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Generation/GenerationError.h"
#include "Cache/Keys/Resolution.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace vt {

// The answer to a request for one level: its file, or why there is none.
using LevelResult = Result<std::filesystem::path, GenerationError>;
using LevelCompletion = std::function<void(const LevelResult&)>;
// The levels of one image known to exist, by level.
using LevelURLMap = std::map<Resolution, std::filesystem::path>;
using BatchCompletion = std::function<void(const LevelURLMap&)>;
// A level's picture, or nothing when it could not be had.
using PictureCallback = std::function<void(std::optional<platform::Picture>)>;
// A level's picture as it is about to be written: what a view can show before the file exists.
using LevelPictureShown = std::function<void(const platform::Picture&)>;

// True when the answer says only that the request was dropped (not that the image failed).
inline bool isCancellation(const LevelResult& result) {
    return !result.ok() && result.error().cacheError() == CacheError::cancelled;
}

}  // namespace vt
