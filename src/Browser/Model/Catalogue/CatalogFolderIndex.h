// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

// What the catalogue holds of each folder, in a few bytes per folder, so that a listing of
// the open folder tells at once whether files came or went since the catalogue was walked
// (another program copied photos in, a photo went to the Trash or came back).
class CatalogFolderIndex {
public:
    // Takes the catalogue's images anew.
    void reset(const std::vector<ImageFile>& images);
    // True when the images listed in `folder` (its own, not its subfolders') differ from what
    // the catalogue holds there, unless the same listing was answered so before: a folder the
    // walk sees otherwise than the listing does asks for one rebuild, not one per scan.
    bool asksForRebuild(const std::filesystem::path& folder, const std::vector<ImageFile>& listed);

private:
    struct Summary {
        std::size_t count = 0;
        std::size_t names = 0;  // the file names' hashes added up: the order does not count
        bool operator==(const Summary&) const = default;
    };
    static void add(Summary& summary, const std::filesystem::path& image);

    std::unordered_map<std::string, Summary> folders_;
    std::unordered_map<std::string, Summary> answered_;
};

}  // namespace vt
