// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterFacts.h"

#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/PathText.h"
#include "Browser/Neighbours/ImageFactsSource.h"
#include "Metadata/Model/XMPMetadata.h"

namespace vt {

const FilterFacts& FilterFacts::folder() {
    static const FilterFacts facts{true, "Folder", {}, {}, {}, {}, {}, {}, {}, {}};
    return facts;
}

std::optional<std::int64_t> filterRating(const XMPMetadata* xmp) {
    if (!xmp || !xmp->basic) return std::nullopt;
    return xmp->basic->rating.value_or(0);
}

std::optional<std::string> filterLabel(const XMPMetadata* xmp) {
    if (!xmp || !xmp->basic || !xmp->basic->label || xmp->basic->label->empty()) return std::nullopt;
    return xmp->basic->label;
}

std::string colorProfileName(const ImageEXIFMetadata& metadata) {
    if (!metadata.colorProfile) return "Untagged";
    // Cameras and tools describe the one sRGB space in their own words ("sRGB IEC61966-2.1",
    // "sRGB built-in", "sRGB IEC61966-2-1 black scaled"); an untagged image already reads "sRGB".
    const std::string& name = *metadata.colorProfile;
    if (name.rfind("sRGB ", 0) == 0) return "sRGB";
    return name;
}

FilterFacts extractFilterFacts(const BrowserItem& item) {
    const ImageFile* image = item.imageFile();
    if (!image) return FilterFacts::folder();

    FilterFacts facts;
    facts.fileTypeName = fileTypeDisplayName(pathExtension(image->url()));
    const XMPMetadata* xmp = image->xmpMetadata ? &*image->xmpMetadata : nullptr;
    facts.rating = filterRating(xmp);
    facts.label = filterLabel(xmp);

    const auto source = ImageFactsSource::current();
    const auto metadata = source->exifMetadata(image->url());
    if (!metadata) return facts;
    // The sidecar's orientation replaces the file's own; it is not added to it.
    const auto sidecarOrientation = source->sidecarOrientation(image->url());
    facts.orientation = metadata->orientationLabel(sidecarOrientation);
    facts.aspectRatio = metadata->aspectRatioLabel(sidecarOrientation);
    facts.colorMode = metadata->colorModeLabel();
    facts.colorProfile = colorProfileName(*metadata);
    facts.dateCreated = metadata->dateCreated;
    facts.dateModified = metadata->dateModified;
    return facts;
}

}  // namespace vt
