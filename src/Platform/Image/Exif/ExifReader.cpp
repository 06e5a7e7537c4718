// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Exif/ExifReader.h"

#include "Platform/ColorSync/ICCProfile.h"
#include "Platform/Image/Exif/ExivMetadata.h"
#include "Platform/Image/Exif/HeifExifBlock.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "Platform/Image/ImageSource.h"


namespace vt::platform {

namespace keys = imageproperty;

namespace {

// Builds an image's property map by choosing between two readers. readWithExiv2 runs first, and a
// camera RAW file that it can size is answered from its result alone. Other files take size and
// colour facts from ImageSource, with the EXIF dictionaries added on top; for HEIC these come from
// heifExifBlock by way of decodeExifBlock. The paths that have dictionaries meet in
// addDictionaries, which writes a key just for a dictionary that is present.
void addDictionaries(ValueMap& properties, const detail::ExifDictionaries& dictionaries) {
    if (dictionaries.exif) properties[keys::kExifDictionary] = *dictionaries.exif;
    if (dictionaries.tiff) properties[keys::kTIFFDictionary] = *dictionaries.tiff;
    if (dictionaries.gps) properties[keys::kGPSDictionary] = *dictionaries.gps;
    if (dictionaries.exifAux) properties[keys::kExifAuxDictionary] = *dictionaries.exifAux;
}

// A missing or undecodable block leaves the properties as they were, so a HEIC file still reports
// its size.
void addHeifExif(ValueMap& properties, const std::filesystem::path& path) {
    const auto block = detail::heifExifBlock(path);
    if (!block) return;
    const auto dictionaries =
        detail::decodeExifBlock(reinterpret_cast<const std::uint8_t*>(block->data()), block->size());
    if (dictionaries) addDictionaries(properties, *dictionaries);
}

ValueMap propertiesFromSource(const ImageProperties& p) {
    ValueMap properties;
    properties[keys::kPixelWidth] = p.pixelWidth;
    properties[keys::kPixelHeight] = p.pixelHeight;
    properties[keys::kColorModel] = colorModelName(p.colorModel);
    properties[keys::kDepth] = p.bitDepth;
    if (!p.profileName.empty()) properties[keys::kProfileName] = p.profileName;
    if (p.hasOrientation) properties[keys::kOrientation] = p.orientation;
    return properties;
}

// Camera RAW files: the size of the raw image, which is what a RAW developer renders.
ValueMap propertiesFromExiv(const detail::ExivFile& file) {
    ValueMap properties;
    properties[keys::kPixelWidth] = file.pixelWidth;
    properties[keys::kPixelHeight] = file.pixelHeight;
    properties[keys::kColorModel] = keys::kColorModelRGB;
    if (!file.iccProfile.empty()) {
        if (auto name = iccProfileDescription(file.iccProfile)) properties[keys::kProfileName] = *name;
    }
    // Zero means that readWithExiv2 found no usable orientation, so the key is left out.
    if (file.orientation > 0) properties[keys::kOrientation] = file.orientation;
    addDictionaries(properties, file.dictionaries);
    return properties;
}

}  // namespace

Result<ValueMap> ExifReader::imageProperties(const std::filesystem::path& path) {
    const std::optional<detail::ExivFile> exiv = detail::readWithExiv2(path);
    // This must come before ImageSource, which may open a TIFF-based RAW file and report its
    // preview's size.
    if (exiv && exiv->cameraRaw && exiv->pixelWidth > 0 && exiv->pixelHeight > 0) return propertiesFromExiv(*exiv);

    auto source = ImageSource::open(path);
    if (source) {
        ValueMap properties = propertiesFromSource(source->properties());
        if (source->format() == ImageFormat::heic) addHeifExif(properties, path);
        else if (exiv) addDictionaries(properties, exiv->dictionaries);
        return properties;
    }
    // Formats the stand-in does not decode but exiv2 sizes (camera RAW files among them).
    if (exiv && exiv->pixelWidth > 0 && exiv->pixelHeight > 0) return propertiesFromExiv(*exiv);
    // When neither reader can size the file, the caller gets ImageSource's error, since exiv2's
    // failure carries no reason.
    return source.error();
}

ValueMap ExifReader::exifDictionaries(const std::uint8_t* data, std::size_t size) {
    ValueMap properties;
    if (const auto dictionaries = detail::decodeExifBlock(data, size)) addDictionaries(properties, *dictionaries);
    return properties;
}

bool ExifReader::hasEmbeddedMetadata(const std::filesystem::path& path) {
    const auto exiv = detail::readWithExiv2(path);
    if (exiv && exiv->hasMetadata) return true;
    // Reached when exiv2 fails as well as when it finds nothing, so a HEIF file that it cannot
    // parse still gets a second look.
    return detail::heifExifBlock(path).has_value();
}

}  // namespace vt::platform
