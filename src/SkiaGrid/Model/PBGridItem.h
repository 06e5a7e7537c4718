// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One cell of the thumbnail grid: plain properties and no behaviour. The host makes one per
// browser item for every item list; the grid keeps the same objects and changes a few of
// their properties in place (rating, edits, sidecar flag, label, folder count).
struct PBGridItem {
    // (Wide members first, the flags together at the end: a folder of ten thousand photos
    // keeps ten thousand of these, and padding between small members would add up.)

    // Short file-type text of the type pill; empty for folders and unknown types.
    std::string fileType;
    // Stable identifier, unique within one item list: key of the selection, the layout
    // animation and the accessibility cells.
    std::string itemID;
    // The file or folder; its path keys the thumbnail cache and pending rotations.
    const std::filesystem::path& url() const { return url_ ? *url_ : noURL(); }
    void setURL(std::filesystem::path url) { url_ = std::make_shared<const std::filesystem::path>(std::move(url)); }
    // A path kept alive by its owner: the host hands out the browser item's own, since ten
    // thousand cells would otherwise hold a second copy of every path and its components.
    void setURL(std::shared_ptr<const std::filesystem::path> url) { url_ = std::move(url); }
    std::string name;
    // Entries of a folder; negative while unknown.
    std::int64_t subCount = 0;
    // Edited develop groups; the grid only tests it for zero.
    std::uint64_t editsMask = 0;
    // Stars, 0 to 5.
    std::int64_t rating = 0;
    // The original of an alias copy.
    std::optional<std::filesystem::path> aliasOriginURL;
    // Colour of the type pill, its text and the type dot: ARGB, alpha in the top byte.
    std::uint32_t fileTypeColor = 0;
    // Colour-label ring as sRGB ARGB; none means no label.
    std::optional<std::uint32_t> labelColor;
    bool isFolder = false;
    bool hasXMP = false;
    // Kept equal to editsMask != 0.
    bool hasEdits = false;
    bool isAlias = false;
    bool isHDR = false;
    bool isWebPublished = false;
    bool isWebUploading = false;
    bool isOriginalMissing = false;
    // The cell shows a preview kept in place of an original that is not on this device.
    bool isPreviewSource = false;
    bool isSharedFolder = false;

private:
    static const std::filesystem::path& noURL() {
        static const std::filesystem::path none;
        return none;
    }
    std::shared_ptr<const std::filesystem::path> url_;
};

using GridItemRef = std::shared_ptr<PBGridItem>;
using GridItemList = std::vector<GridItemRef>;

}  // namespace vt
