// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/BrowserItem.h"

#include "Browser/Items/PathText.h"

namespace vt {

// Builds an item's text id and gathers image paths from lists. The id's prefix tells the two kinds
// apart, and the image branch can dereference unchecked because an item that is no folder holds an
// image. The gathered pointers keep their paths alive after the lists are gone.
std::string BrowserItem::id() const {
    if (const auto* url = folderURL()) return "folder-" + urlPath(*url);
    return "image-" + imageFile()->id().string();
}

std::vector<std::shared_ptr<const std::filesystem::path>> sharedImageURLs(const std::vector<BrowserItem>& items) {
    std::vector<std::shared_ptr<const std::filesystem::path>> urls;
    urls.reserve(items.size());
    // Folders and images without a path are skipped, so positions in the result need not match
    // those in `items`.
    for (const auto& item : items)
        if (const ImageFile* image = item.imageFile(); image && image->sharedURL()) urls.push_back(image->sharedURL());
    return urls;
}

std::vector<std::shared_ptr<const std::filesystem::path>> sharedImageURLs(const std::vector<ImageFile>& images) {
    std::vector<std::shared_ptr<const std::filesystem::path>> urls;
    urls.reserve(images.size());
    for (const ImageFile& image : images)
        if (image.sharedURL()) urls.push_back(image.sharedURL());
    return urls;
}

}  // namespace vt
