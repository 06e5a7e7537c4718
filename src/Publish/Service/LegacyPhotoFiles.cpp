// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/LegacyPhotoFiles.h"

#include "Platform/Foundation/UUID.h"

#include <algorithm>
#include <array>

namespace vt::LegacyPhotoFiles {

namespace {

// Builds the local file names for the photos of a legacy gallery. Both name functions check the
// record name first and give nothing when it fails, so no part of a refused name reaches a path;
// the image name then takes its ending from the list below.
constexpr std::array<std::string_view, 9> imageTypes = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "gif"};

}  // namespace

bool isAcceptedRecordName(std::string_view recordName) {
    auto uuid = UUID::parse(recordName);
    // Parsing alone could accept other spellings of a UUID; comparing with the canonical text
    // admits just one.
    return uuid && uuid->string() == recordName;
}

std::string imageExtension(const std::filesystem::path& downloaded) {
    std::string extension = downloaded.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // "IMG.JPG" gives "jpg". Only ASCII letters change, whatever the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    if (std::find(imageTypes.begin(), imageTypes.end(), extension) != imageTypes.end()) return extension;
    return "dat";
}

std::optional<std::string> imageFileName(std::string_view recordName, const std::filesystem::path& downloaded) {
    if (!isAcceptedRecordName(recordName)) return std::nullopt;
    return std::string(recordName) + "-image." + imageExtension(downloaded);
}

std::optional<std::string> thumbFileName(std::string_view recordName) {
    if (!isAcceptedRecordName(recordName)) return std::nullopt;
    return std::string(recordName) + "-thumb.jpg";
}

}  // namespace vt::LegacyPhotoFiles
