// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedImageType.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>

namespace vt::SharedImageType {

// Decides from a file's content whether it may be opened, and from its name whether the extension
// agrees with that content. The type found by the first function is the key for the other two: it
// selects the extension list, against which the name is compared. A file that cannot be read or
// has another format yields no type.
std::optional<platform::ImageFormat> openableType(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::array<char, 64> head{};
    in.read(head.data(), head.size());
    // A file shorter than the buffer ends the read early, so only the bytes really read are passed
    // on, not the zero padding behind them.
    const auto got = static_cast<std::size_t>(in.gcount());
    const auto format = platform::detectImageFormat(reinterpret_cast<const std::uint8_t*>(head.data()), got);
    switch (format) {
    case platform::ImageFormat::jpeg:
    case platform::ImageFormat::png:
    case platform::ImageFormat::heic:
    case platform::ImageFormat::tiff:
    case platform::ImageFormat::webp:
    case platform::ImageFormat::gif:
        return format;
    // A format the detector knows but this list lacks is refused as well, so a new format has to
    // be added here and in the extension table.
    default:
        return std::nullopt;
    }
}

const std::vector<std::string>& extensions(platform::ImageFormat format) {
    // The lists are static because callers receive references to them. Order matters: the front
    // entry becomes the new extension when a file is renamed.
    static const std::vector<std::string> jpeg{"jpg", "jpeg", "jpe"};
    static const std::vector<std::string> png{"png"};
    static const std::vector<std::string> heic{"heic", "heif", "hif"};
    static const std::vector<std::string> tiff{"tiff", "tif"};
    static const std::vector<std::string> webp{"webp"};
    static const std::vector<std::string> gif{"gif"};
    static const std::vector<std::string> none;
    switch (format) {
    case platform::ImageFormat::jpeg: return jpeg;
    case platform::ImageFormat::png: return png;
    case platform::ImageFormat::heic: return heic;
    case platform::ImageFormat::tiff: return tiff;
    case platform::ImageFormat::webp: return webp;
    case platform::ImageFormat::gif: return gif;
    default: return none;
    }
}

bool hasExtensionOf(const std::filesystem::path& file, platform::ImageFormat format) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    // Drops the leading dot, so "photo.JPG" gives "JPG" here and "jpg" after lowering. A name
    // ending in a bare dot leaves an empty string, which matches no list.
    extension.erase(0, 1);
    // Only A to Z are lowered, which keeps the comparison independent of the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    const auto& allowed = extensions(format);
    return std::find(allowed.begin(), allowed.end(), extension) != allowed.end();
}

}  // namespace vt::SharedImageType
