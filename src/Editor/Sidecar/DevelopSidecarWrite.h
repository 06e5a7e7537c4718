// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vt {

// The outcome of one develop-sidecar write of an editor window.
struct DevelopSidecarWriteOutcome {
    enum class Kind { skipped, written, failed };
    Kind kind = Kind::skipped;
    std::string error;  // failed only: the writer's description
};

// True when writing these settings into an image without a sidecar would change nothing: no
// slider moved, the default profile, every switch (the preserve pair included) and enable flag
// at its default, LUT domain 0, no LUT or plug-in named, an identity curve, no straighten, the
// full frame and neutral wheels and HSL curves.
bool developSettingsAreDefault(const RawDevelopClipboard::Payload& settings);

// Merges the editor's settings into the image's sidecar, off the main thread (the engine's
// sidecar queue). Default settings on an image without sidecar write nothing; with a sidecar
// they clear its develop properties. A success drops the sidecar memo and tells the thumbnail
// cache on the main queue (`tellCache`, by default the shared thumbnail cache as a develop
// change); a failure is logged and returned.
DevelopSidecarWriteOutcome writeDevelopSidecar(
    const std::filesystem::path& image, const RawDevelopClipboard::Payload& settings,
    const std::function<void(const std::filesystem::path&)>& tellCache = {});

}  // namespace vt
