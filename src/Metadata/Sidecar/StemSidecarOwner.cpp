// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/StemSidecarOwner.h"

#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/Serialization/XMLMarkupScanner.h"
#include "Metadata/Sidecar/SidecarPaths.h"
#include "Metadata/Sidecar/XMPSidecarProcessState.h"
#include "Metadata/Text/UnicodeText.h"

#include <algorithm>
#include <map>

namespace vt::sidecar_detail {

namespace {

// The media types a sidecar's dc:format gives for the photo formats that share stems.
std::string_view mediaType(const std::string& lowercaseExt) {
    static const std::map<std::string, std::string_view, std::less<>> types = {
        {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"}, {"tif", "image/tiff"},
        {"tiff", "image/tiff"}, {"png", "image/png"},   {"gif", "image/gif"},  {"webp", "image/webp"},
        {"heic", "image/heic"}, {"heif", "image/heif"}, {"hif", "image/heif"}, {"avif", "image/avif"},
        {"bmp", "image/bmp"},   {"psd", "image/vnd.adobe.photoshop"},          {"pdf", "application/pdf"},
        {"eps", "application/postscript"},              {"svg", "image/svg+xml"},
    };
    const auto found = types.find(lowercaseExt);
    return found == types.end() ? std::string_view{} : found->second;
}

std::string lowercaseExtensionOf(std::string_view name) {
    const std::string_view ext = splitName(name).extension;
    return asciiLowercase(std::string(ext.empty() ? ext : ext.substr(1)));
}

struct NamedPhoto {
    std::string rawFileName;
    std::string format;
};

// crs:RawFileName and dc:format, as attributes of a Description or as simple elements.
NamedPhoto namedPhoto(std::string_view text) {
    NamedPhoto named;
    auto take = [&](std::string_view name, std::string_view value) {
        const std::string trimmed(trimWhitespaceAndNewlines(value));
        if (name == "crs:RawFileName" && named.rawFileName.empty()) named.rawFileName = trimmed;
        if (name == "dc:format" && named.format.empty()) named.format = asciiLowercase(trimmed);
    };
    XMLMarkupScanner scanner(text);
    XMLTagView tag;
    while (scanner.next(tag)) {
        if (tag.isEndTag) continue;
        for (const XMLAttributeView& attribute : tag.attributes) take(attribute.name, attribute.value);
        if (tag.selfClosing) continue;
        const std::size_t contentEnd = text.find('<', tag.end + 1);
        if (contentEnd != std::string_view::npos) take(tag.name, text.substr(tag.end + 1, contentEnd - tag.end - 1));
    }
    return named;
}

}  // namespace

std::optional<std::string> stemSidecarOwner(const std::vector<std::string>& photos,
                                            const StemSidecarText& stemSidecarText) {
    for (const std::string& photo : photos)
        if (isRawFileExtension(lowercaseExtensionOf(photo))) return photo;
    if (photos.size() == 1) return photos.front();
    if (!stemSidecarText) return std::nullopt;

    std::vector<std::string> claimed;
    std::vector<std::string_view> stems;
    for (const std::string& photo : photos) stems.push_back(splitName(photo).stem);
    std::sort(stems.begin(), stems.end());
    stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
    for (std::string_view stem : stems) {
        const std::optional<std::string> text = stemSidecarText(stem);
        if (!text) continue;
        const NamedPhoto named = namedPhoto(*text);
        std::vector<std::string> byFormat;
        for (const std::string& photo : photos) {
            if (splitName(photo).stem != stem) continue;
            if (photo == named.rawFileName) {
                byFormat = {photo};
                break;
            }
            if (!named.format.empty() && mediaType(lowercaseExtensionOf(photo)) == named.format) byFormat.push_back(photo);
        }
        claimed.insert(claimed.end(), byFormat.begin(), byFormat.end());
    }
    // Two photos of one media type cannot be told apart by it.
    if (claimed.size() != 1) return std::nullopt;
    return claimed.front();
}

}  // namespace vt::sidecar_detail
