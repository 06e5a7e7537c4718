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

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return asciiLowercase(std::string(a)) == asciiLowercase(std::string(b));
}

// Whether the mark's crs:RawFileName is the photo's file name, letter case aside: tools write
// the name as the camera spelled it, and a copy may have changed its case.
bool namesFile(const SidecarMark& mark, std::string_view name) {
    return !mark.rawFileName.empty() && sameIgnoringCase(mark.rawFileName, name);
}

}  // namespace

SidecarMark sidecarMark(std::string_view text) {
    SidecarMark mark;
    auto take = [&](std::string_view name, std::string_view value) {
        const std::string trimmed(trimWhitespaceAndNewlines(value));
        if (name == "crs:RawFileName" && mark.rawFileName.empty()) mark.rawFileName = trimmed;
        if (name == "dc:format" && mark.format.empty()) mark.format = asciiLowercase(trimmed);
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
    return mark;
}

std::string_view mediaTypeOf(std::string_view name) { return mediaType(lowercaseExtensionOf(name)); }

MarkedPhoto markedPhoto(const SidecarMark& mark, std::string_view name) {
    if (namesFile(mark, name)) return MarkedPhoto::thisPhoto;
    const std::string_view type = mediaTypeOf(name);
    if (!mark.format.empty() && !type.empty())
        return mark.format == type ? MarkedPhoto::thisPhoto : MarkedPhoto::anotherPhoto;
    if (!mark.rawFileName.empty() && sameIgnoringCase(splitName(mark.rawFileName).stem, splitName(name).stem))
        return MarkedPhoto::anotherPhoto;
    return MarkedPhoto::unknown;
}

StemSidecarOwnership stemSidecarOwnership(const std::vector<std::string>& photos,
                                          const StemSidecarMark& stemSidecarMark) {
    if (photos.size() == 1) return {photos.front(), false};
    const auto firstRAW = std::find_if(photos.begin(), photos.end(), [](const std::string& photo) {
        return isRawFileExtension(lowercaseExtensionOf(photo));
    });

    std::vector<std::string> claimed;
    bool found = false;
    if (stemSidecarMark) {
        std::vector<std::string_view> stems;
        for (const std::string& photo : photos) stems.push_back(splitName(photo).stem);
        std::sort(stems.begin(), stems.end());
        stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
        for (std::string_view stem : stems) {
            const std::optional<SidecarMark> mark = stemSidecarMark(stem);
            if (!mark) continue;
            found = true;
            if (mark->empty()) continue;
            std::vector<std::string> byFormat;
            for (const std::string& photo : photos) {
                if (splitName(photo).stem != stem) continue;
                // The file name is the sharper mark: it tells a JPEG from a JPEG of another spelling.
                if (namesFile(*mark, photo)) {
                    byFormat = {photo};
                    break;
                }
                if (markedPhoto(*mark, photo) == MarkedPhoto::thisPhoto) byFormat.push_back(photo);
            }
            claimed.insert(claimed.end(), byFormat.begin(), byFormat.end());
        }
    }
    // A sidecar written for one of them stays with it, RAW or not: a RAW copied beside a JPEG
    // rated alone does not take the JPEG's values.
    if (claimed.size() == 1) return {claimed.front(), false};
    if (firstRAW != photos.end()) return {*firstRAW, false};
    // Unmarked, marked for a photo that is not there (a RAW since deleted), or for two photos
    // of one media type: each photo without a sidecar of its own goes on reading it.
    return {std::nullopt, found};
}

std::optional<std::string> stemSidecarOwner(const std::vector<std::string>& photos,
                                            const StemSidecarMark& stemSidecarMark) {
    return stemSidecarOwnership(photos, stemSidecarMark).owner;
}

}  // namespace vt::sidecar_detail
