// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vt {

// Save Alias of an editor window: a new alias copy of the image beside it, carrying the
// settings the window had when the user asked, in its own sidecar. Runs on the caller's
// (background) thread: the sidecar write joins one undo step whose registration with the
// browser's undo manager happens on the main queue. On failure logs and calls `failed` on the
// main queue. Returns the alias.
std::optional<std::filesystem::path> saveAliasInBackground(const std::filesystem::path& image,
                                                           const RawDevelopClipboard::Payload& settings,
                                                           std::function<void()> failed);

}  // namespace vt
