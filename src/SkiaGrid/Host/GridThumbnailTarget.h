// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <filesystem>

namespace vt {

// Where the thumbnail service's answers go: the grid view. Any thread.
class GridThumbnailTarget {
public:
    virtual ~GridThumbnailTarget() = default;
    // A null picture marks the request as failed.
    virtual void setThumbnail(const platform::Picture& image, const std::filesystem::path& url, int pixelSize) = 0;
    // Makes the view ask for the URL again.
    virtual void invalidateThumbnail(const std::filesystem::path& url) = 0;
};

}  // namespace vt
