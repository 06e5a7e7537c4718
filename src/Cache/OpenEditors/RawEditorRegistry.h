// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

// Which images are open in a RAW editor, and the grid refreshes owed for them. While an
// image is open, the thumbnail cache holds back the refresh of its thumbnails after each
// develop change; closing the editor performs every refresh owed for the image and for any
// image writing the same sidecar, once each. Process-wide; every call is safe on any thread.
// Images are compared by their standardized paths.

namespace vt {

void noteRawEditorOpened(const std::filesystem::path& image);
// Forgets the image and schedules on the main queue the refreshes owed for it and for the
// images sharing its sidecar (its own first).
void noteRawEditorClosed(const std::filesystem::path& image);
// True when an open image writes the same sidecar as this one.
bool isOpenInRawEditor(const std::filesystem::path& image);
// True when the image itself is open.
bool isImageOpenInRawEditor(const std::filesystem::path& image);
void holdBackGridRefresh(const std::filesystem::path& image);
void dropHeldBackGridRefresh(const std::filesystem::path& image);
// Main queue: logs and reports each image to the cache as a develop change.
void redeemHeldBackGridRefreshes(const std::vector<std::filesystem::path>& images);

// Test hook: empties both collections.
void resetRawEditorRegistryForTesting();

}  // namespace vt
