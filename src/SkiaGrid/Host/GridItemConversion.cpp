// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/GridItemConversion.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/Aliases/AliasCopies.h"
#include "SkiaGrid/Host/GridBadgeValues.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Builds the grid's cell item from a browser item and the inputs the host looked up beforehand.
// Disk access is confined to readGridImageFileFacts, which runs in the background; makeGridItem
// then works without those facts, and applyFileFacts fills them in once they arrive. applyXMP can
// likewise be run again on an existing item when its sidecar changes. A path that cannot be
// examined counts as not existing, since the error is swallowed instead of thrown.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

GridImageFileFacts readGridImageFileFacts(const fs::path& image) {
    GridImageFileFacts facts;
    facts.fileExists = fileExists(image);
    facts.aliasOriginName = aliasOrigin(image);
    // An empty origin name is excluded because joining it to the folder would test the folder
    // itself and report the origin as present.
    if (facts.aliasOriginName && !facts.aliasOriginName->empty())
        facts.aliasOriginExists = fileExists(image.parent_path() / *facts.aliasOriginName);
    return facts;
}

void applyFileFacts(PBGridItem& item, const GridImageFileFacts& facts, bool isOffline) {
    // value_or returns a temporary, and binding it to this const reference keeps it alive to the
    // end of the function.
    const std::string& origin = facts.aliasOriginName.value_or(std::string());
    item.isAlias = facts.aliasOriginName.has_value();
    // For the origin "IMG_1.CR2" the cell reads "alias of IMG_1". The item's URL must already be
    // set, as the other name and the origin's path are derived from it.
    if (item.isAlias && !origin.empty()) item.name = "alias of " + fs::path(origin).stem().string();
    else item.name = item.url().filename().string();
    if (item.isAlias && !origin.empty() && facts.aliasOriginExists) item.aliasOriginURL = item.url().parent_path() / origin;
    else item.aliasOriginURL.reset();
    item.isOriginalMissing = isOffline || !facts.fileExists;
}

GridItemRef makeGridItem(const BrowserItem& browserItem, const GridItemInputs& inputs) {
    auto item = std::make_shared<PBGridItem>();
    item->itemID = browserItem.id();
    if (const fs::path* folder = browserItem.folderURL()) {
        item->setURL(*folder);
        item->name = folder->filename().string();
        item->isFolder = true;
        // -1 stands for a count that is not known yet, as distinct from 0 for an empty folder.
        item->subCount = inputs.folderCount.value_or(-1);
        return item;
    }

    // An item without a folder URL is taken to be an image; the pointer is dereferenced without a
    // test.
    const ImageFile& image = *browserItem.imageFile();
    // The image's own path, shared with every other value for the same file.
    if (image.sharedURL()) item->setURL(image.sharedURL());
    else item->setURL(image.url());
    item->name = image.url().filename().string();
    applyXMP(*item, image.hasXMPSidecar, inputs.effectiveXMP);
    item->isWebPublished = inputs.isWebPublished;
    item->isWebUploading = inputs.isWebUploading;
    // Provisional like the name above: applyFileFacts overwrites both when the facts are there, so
    // it has to run after these lines.
    item->isOriginalMissing = inputs.isOffline;
    item->isPreviewSource = inputs.isOffline || isPreviewSourcePath(image.url());
    if (inputs.facts) applyFileFacts(*item, *inputs.facts, inputs.isOffline);

    const std::string extension = platform::lowercaseExtension(image.url());
    item->isHDR = isHDRExtension(extension);
    if (!extension.empty()) {
        item->fileType = upper(extension);
        item->fileTypeColor = fileTypeBadgeColor(extension);
    }
    return item;
}

bool applyXMP(PBGridItem& item, bool hasXMPSidecar, const XMPMetadata* xmp) {
    const EditsMask edits = editsMaskFromXMP(xmp);
    // Settings that came without a sidecar also earn the mark.
    const bool hasXMP = hasXMPSidecar || hasDevelopSettings(xmp);
    const bool basic = xmp && xmp->basic;
    const std::int64_t rating = basic ? xmp->basic->rating.value_or(0) : 0;
    const auto label = basic ? labelColorForName(xmp->basic->label) : std::nullopt;
    // Compared before anything is written, so that an unchanged cell reports false. A missing
    // rating counts as 0 and an unknown label as none.
    if (item.hasXMP == hasXMP && item.editsMask == edits.mask && item.hasEdits == edits.hasEdits &&
        item.rating == rating && item.labelColor == label)
        return false;
    item.hasXMP = hasXMP;
    item.editsMask = edits.mask;
    item.hasEdits = edits.hasEdits;
    item.rating = rating;
    item.labelColor = label;
    return true;
}

}  // namespace vt
