// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Viewer/Fullscreen/FullscreenLevelSource.h"
#include "Viewer/Fullscreen/MetalFullscreenRenderer.h"

#include <memory>

namespace vt {

class PresetHoverPreviewCenter;
class XMPRatingService;

namespace platform {
class NotificationCenter;
}

// What the full-screen viewer reaches outside itself. Every unset entry means the shared
// service.
struct FullscreenViewerServices {
    platform::NotificationCenter* notificationCenter = nullptr;
    std::shared_ptr<FullscreenLevelSource> levels;
    XMPRatingService* ratingService = nullptr;
    std::shared_ptr<PresetHoverPreviewCenter> hoverPreviewCenter;
    MetalFullscreenRenderer::RotationWriter rotationWriter;
    // Where rating and label choices are written, one after the other.
    platform::QueuePtr sidecarWriteQueue;
};

}  // namespace vt
