// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Decode/PlatformCameraLine.h"

#include "Platform/Foundation/NumberText.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"
#include "SkiaRaw/Decode/RawCameraLine.h"

namespace vt {

namespace {

// Builds a one-line camera description from image properties: make and model, then the exposure
// facts, then the white balance. Absent dictionaries and values become empty text or 0 on the way,
// so incomplete metadata still gives a line.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The result points into `properties` and is null when the entry is missing or not a map.
const Value* dictionary(const ValueMap& properties, const char* key) {
    const auto it = properties.find(key);
    return it != properties.end() && it->second.isMap() ? &it->second : nullptr;
}

double number(const Value* dict, const char* key) {
    if (!dict) return 0;
    const Value* v = dict->find(key);
    if (!v) return 0;
    // A list counts as its first element, so 400, 800 reads as 400; an empty list gives 0.
    if (const auto* array = v->asArray()) return array->empty() ? 0 : array->front().asDouble().value_or(0);
    return v->asDouble().value_or(0);
}

}  // namespace

std::string pbCameraText(const std::string& make, const std::string& model) {
    // A model that already starts with the make is used alone, so the make is not written twice.
    if (!make.empty() && model.rfind(make, 0) == 0) return trimmed(model);
    return trimmed(make + " " + model);
}

std::string pbPlatformCameraLine(const ValueMap& properties, double neutralTemperature,
                                 double neutralTint) {
    namespace key = platform::imageproperty;
    using platform::fixedDecimalText;
    const Value* tiff = dictionary(properties, key::kTIFFDictionary);
    const Value* exif = dictionary(properties, key::kExifDictionary);
    std::string line = pbCameraText(tiff ? (*tiff)[key::kTIFFMake].stringOr("") : "",
                                     tiff ? (*tiff)[key::kTIFFModel].stringOr("") : "");
    line += pbExposureFactsText(number(exif, key::kExifFNumber), number(exif, key::kExifExposureTime),
                                number(exif, key::kExifISOSpeedRatings));
    // Without a positive temperature the tint is dropped too.
    if (neutralTemperature > 0)
        line += " · WB " + fixedDecimalText(neutralTemperature, 0) + "K/" + platform::signedFixedDecimalText(neutralTint, 0);
    return line;
}

}  // namespace vt
