// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Session/RawEditSession.h"

#include <filesystem>
#include <functional>

namespace vt {

// An XMP sidecar dropped on the edit view: its develop settings go onto the image and are
// persisted. A file that cannot be read, is not UTF-8 XMP or carries no Camera Raw settings
// leaves the image as it is: one beep and one log line. True when applied.
bool applyDroppedXMP(const std::filesystem::path& dropped, RawEditSession& session, const std::function<void()>& beep);

}  // namespace vt
