// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>

namespace vt {

// A place that can show a preset hover preview in place of a photo's normal picture (the
// full-screen viewer, the thumbnail grid). The centre holds surfaces weakly.
class PresetHoverPreviewSurface {
public:
    virtual ~PresetHoverPreviewSurface() = default;
    // Main queue: the longest side a preview of this image should have here; nothing when
    // this surface does not show the image.
    virtual std::optional<int> hoverPreviewSize(const std::filesystem::path& image) = 0;
    // Render queue: a preview for this image is about to be rendered.
    virtual void prepareHoverPreview(const std::filesystem::path& image) = 0;
    // Main queue: show the rendered image in place of the photo's picture.
    virtual void showHoverPreview(const platform::Picture& rendered, const std::filesystem::path& image) = 0;
    // Main queue: remove any preview.
    virtual void clearHoverPreview() = 0;
};

}  // namespace vt
