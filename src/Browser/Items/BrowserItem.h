// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vt {

// One entry of the browser's item lists: a subfolder or an image. Consumers switch on the
// kind and read the folder's URL or the image. No equality, like `ImageFile`.
class BrowserItem {
public:
    enum class Kind { folder, image };

    static BrowserItem folder(std::filesystem::path url) { return BrowserItem(std::move(url)); }
    static BrowserItem image(ImageFile image) { return BrowserItem(std::move(image)); }

    Kind kind() const { return value_.index() == 0 ? Kind::folder : Kind::image; }
    bool isFolder() const { return kind() == Kind::folder; }
    bool isImage() const { return kind() == Kind::image; }

    // The folder's URL; null for an image.
    const std::filesystem::path* folderURL() const { return std::get_if<std::filesystem::path>(&value_); }
    // The image; null for a folder.
    const ImageFile* imageFile() const { return std::get_if<ImageFile>(&value_); }
    ImageFile* imageFile() { return std::get_if<ImageFile>(&value_); }

    // "folder-" + the folder's path, or "image-" + the image's id in upper-case UUID text.
    // The image form changes with every scan.
    std::string id() const;

private:
    explicit BrowserItem(std::filesystem::path url) : value_(std::in_place_index<0>, std::move(url)) {}
    explicit BrowserItem(ImageFile image) : value_(std::in_place_index<1>, std::move(image)) {}

    std::variant<std::filesystem::path, ImageFile> value_;
};

// The paths of the items' images, shared with the images rather than copied, in list order:
// for work that holds a large folder's paths for a while.
std::vector<std::shared_ptr<const std::filesystem::path>> sharedImageURLs(const std::vector<BrowserItem>& items);
std::vector<std::shared_ptr<const std::filesystem::path>> sharedImageURLs(const std::vector<ImageFile>& images);

}  // namespace vt
