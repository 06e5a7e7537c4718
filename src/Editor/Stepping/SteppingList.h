// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class BrowserItem;
class ImageFile;

// The camera RAW images among which an editor window steps to the previous or next image:
// the RAW images among the browser's shown items, in grid order, when the image is one of
// them; else among all images of the open folder (the image may be hidden by a filter); else
// the RAW files of the image's own folder on disk, sorted by name as file lists show them.
std::vector<std::filesystem::path> steppingURLs(const std::filesystem::path& image,
                                                const std::vector<BrowserItem>& currentItems,
                                                const std::vector<ImageFile>& allImages);

// The RAW files at the top level of the image's folder, hidden files left out, sorted by
// name ("IMG_2" before "IMG_10"); empty when the folder cannot be listed.
std::vector<std::filesystem::path> rawImagesInFolderOf(const std::filesystem::path& image);

// True when one of the URLs has the standardized path `path`.
bool urlListContainsPath(const std::vector<std::filesystem::path>& urls, const std::string& path);

// The neighbour `step` images away from `current` (only the step's sign counts), wrapping
// around the list; nothing for a zero step, a current image missing from the list, a list of
// fewer than two images, or a neighbour that is the current image itself.
std::optional<std::filesystem::path> steppingTarget(const std::vector<std::filesystem::path>& list,
                                                    const std::filesystem::path& current, int step);

}  // namespace vt
