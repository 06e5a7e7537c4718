// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/EXIFSummary.h"

#include "Metadata/Text/UnicodeText.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace vt {

namespace keys = platform::imageproperty;

namespace {

// Turns a map of image properties into display text: sections of labelled rows, a one-line size
// summary and a flat, sorted property list. Typed lookups answer a missing or unsuitable entry
// with nothing, and the formatters return no text for values they cannot show, so the matching row
// is simply left out. describeValue() is the general fallback that writes out nested values
// recursively. Some lookups return pointers or references into the caller's map, which must stay
// alive and unchanged while they are used.
const ValueMap& emptyMap() {
    static const ValueMap empty;
    return empty;
}

// Falls back to a shared empty map, so callers can look up keys in the result without first
// testing that the dictionary exists.
const ValueMap& dictionary(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->second.isMap()) return emptyMap();
    return *it->second.asMap();
}

const std::string* text(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.asString();
}

// Only finite numbers: a foreign file may carry NaN or infinities in a rational or a float.
std::optional<double> number(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->second.isNumber()) return std::nullopt;
    const auto value = it->second.asDouble();
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Accepts a stored integer, or a double that holds a whole number: 50.0 gives 50, while 50.5 gives
// nothing.
std::optional<std::int64_t> integer(const ValueMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    if (it->second.isInteger()) return it->second.asInt();
    if (!it->second.isDouble()) return std::nullopt;
    const double d = *it->second.asDouble();
    // The limit lies just below 2^63, about 9.22e18, because casting a double outside the range of
    // int64 is undefined.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::string doubleText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buffer[64];
    // to_chars writes the shortest digits that read back as the same double, so 0.1 stays "0.1".
    // It adds no terminator, hence the explicit end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

// Appends to `out`, so the recursion builds a single string. `depth` counts the enclosing
// containers: contents are indented four spaces per level, and the closing bracket lines up one
// level further out. The opening bracket gets no indent because it continues the line the caller
// began.
void describeInto(const Value& value, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 4, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 4, ' ');
    switch (value.type()) {
        case Value::Type::null: out += "null"; break;
        case Value::Type::boolean: out += *value.asBool() ? "1" : "0"; break;
        case Value::Type::integer: out += std::to_string(*value.asInt()); break;
        case Value::Type::real: out += doubleText(*value.asDouble()); break;
        case Value::Type::string: out += *value.asString(); break;
        // Raw bytes are shown by their count alone.
        case Value::Type::bytes: out += "<" + std::to_string(value.asBytes()->size()) + " bytes>"; break;
        case Value::Type::date: out += platform::formatISO8601(*value.asDate()); break;
        case Value::Type::array: {
            const auto& array = *value.asArray();
            out += "(\n";
            for (std::size_t i = 0; i < array.size(); ++i) {
                out += indent;
                describeInto(array[i], depth + 1, out);
                // Commas separate array elements, so the last one has none, whereas each map entry
                // ends in a semicolon.
                out += i + 1 < array.size() ? ",\n" : "\n";
            }
            out += closing + ")";
            break;
        }
        case Value::Type::map: {
            out += "{\n";
            for (const auto& [key, inner] : *value.asMap()) {
                out += indent + key + " = ";
                describeInto(inner, depth + 1, out);
                out += ";\n";
            }
            out += closing + "}";
            break;
        }
    }
}

// `text` begins with the word `prefix` (ASCII letters compared without case).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // An empty prefix matches nothing, so a missing or blank make never counts as repeated in the
    // model.
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    // The match must end at a word boundary: "Canon" fits "Canon EOS R6" but would not fit
    // "Canonet".
    return text.size() == prefix.size() || text[prefix.size()] == ' ';
}

}  // namespace

// From half a second up the time is shown in decimal seconds, below that as a fraction: 0.004 has
// the reciprocal 250 and gives "1/250s". Zero, negative and non-finite times give no text.
std::optional<std::string> exifShutterSpeedText(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    if (seconds >= 0.5) return platform::fixedDecimalText(seconds, 1) + "s";
    const double reciprocal = std::round(1.0 / seconds);  // halves away from zero
    // Extremely short times can make the reciprocal infinite or too large for the integer cast.
    if (!std::isfinite(reciprocal) || reciprocal >= 9.2e18) return std::nullopt;
    return "1/" + std::to_string(static_cast<std::int64_t>(reciprocal)) + "s";
}

std::optional<std::string> exifFocalLengthText(double millimetres, std::optional<std::int64_t> equivalent35mm) {
    if (!std::isfinite(millimetres)) return std::nullopt;
    std::string t = platform::fixedDecimalText(millimetres, 0) + " mm";
    // The equivalent is added only when it differs from the truncated focal length: 35 with 52
    // gives both figures, while 50.7 with 50 gives one. The range test must come before the cast,
    // and a length beyond it is shown without the equivalent.
    if (equivalent35mm && std::fabs(millimetres) < 9.2e18 &&
        *equivalent35mm != static_cast<std::int64_t>(std::trunc(millimetres))) {
        t += " (" + std::to_string(*equivalent35mm) + " mm eq.)";
    }
    return t;
}

std::optional<std::string> exifExposureCompensationText(double ev) {
    // Zero means no compensation and gives no text, so the row is left out; -0.0 compares equal to
    // 0 and is treated alike.
    if (!std::isfinite(ev) || ev == 0) return std::nullopt;
    return platform::signedFixedDecimalText(ev, 1) + " EV";
}

std::optional<std::string> exifGpsPositionText(double latitude, const std::optional<std::string>& latitudeRef,
                                           double longitude, const std::optional<std::string>& longitudeRef) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
    // A missing hemisphere reference falls back to N for latitude or E for longitude.
    return platform::fixedDecimalText(latitude, 5) + "° " + latitudeRef.value_or("N") + ", " +
           platform::fixedDecimalText(longitude, 5) + "° " + longitudeRef.value_or("E");
}

std::string orientationName(std::int64_t orientation) {
    switch (orientation) {
        case 2: return "Mirrored";
        case 3: return "180°";
        case 4: return "180° mirrored";
        case 5: return "90° CCW mirrored";
        case 6: return "90° CW";
        case 7: return "90° CW mirrored";
        case 8: return "90° CCW";
        // Unlisted values, including 1, are shown as their number; buildEXIFSections() leaves out
        // 1 before calling here.
        default: return std::to_string(orientation);
    }
}

std::string describeValue(const Value& value) {
    std::string out;
    describeInto(value, 0, out);
    return out;
}

std::vector<EXIFSection> buildEXIFSections(const ValueMap& props, const EXIFDateFormatter& dateText) {
    const ValueMap& tiff = dictionary(props, keys::kTIFFDictionary);
    const ValueMap& exif = dictionary(props, keys::kExifDictionary);
    const ValueMap& gps = dictionary(props, keys::kGPSDictionary);
    const ValueMap& aux = dictionary(props, keys::kExifAuxDictionary);

    // All five sections are returned in this order even when they have no rows. The rows are
    // reached by index below, so reordering this list means changing those indices too.
    std::vector<EXIFSection> sections = {
        {"Camera", "camera", {}}, {"Exposure", "dial.high", {}}, {"Image", "photo", {}},
        {"Date", "calendar", {}}, {"GPS", "location", {}},
    };
    // These references point into the vector's elements, so no section may be added while they are
    // in use: growing the vector could move them.
    auto& camera = sections[0].rows;
    auto& exposure = sections[1].rows;
    auto& image = sections[2].rows;

    const std::string* make = text(tiff, keys::kTIFFMake);
    const std::string* model = text(tiff, keys::kTIFFModel);
    // Many cameras repeat the make in the model ("Canon" + "Canon EOS R6", "NIKON CORPORATION"
    // + "NIKON D850"): when the model starts with the make's first word, the model alone.
    const std::string_view makeWord = make ? trimSpacesAndTabs(*make).substr(0, trimSpacesAndTabs(*make).find(' '))
                                           : std::string_view();
    const bool modelNamesMake = model && startsWithIgnoringCase(trimSpacesAndTabs(*model), makeWord);
    // modelNamesMake implies that model is not null, so it can be dereferenced here. Otherwise the
    // two are joined with a space, and the trim below removes it when either is absent; with both
    // absent the body is empty and no row is added.
    const std::string joined = modelNamesMake ? *model : (make ? *make : "") + " " + (model ? *model : "");
    const std::string body(trimSpacesAndTabs(joined));
    if (!body.empty()) camera.emplace_back("Camera", body);
    const std::string* lens = text(exif, keys::kExifLensModel);
    // The auxiliary dictionary is consulted only when the Exif one has no lens model.
    if (!lens) lens = text(aux, keys::kExifAuxLensModel);
    if (lens) camera.emplace_back("Lens", *lens);
    if (const std::string* serial = text(aux, keys::kExifAuxLensSerialNumber)) camera.emplace_back("Lens s/n", *serial);

    if (const auto t = number(exif, keys::kExifExposureTime)) {
        if (auto s = exifShutterSpeedText(*t)) exposure.emplace_back("Shutter", *s);
    }
    if (const auto f = number(exif, keys::kExifFNumber)) {
        exposure.emplace_back("Aperture", "ƒ/" + platform::fixedDecimalText(*f, 1));
    }
    // The ratings are expected as an array, and the first one is shown; an empty array or a single
    // plain value adds no row.
    if (const auto it = exif.find(keys::kExifISOSpeedRatings); it != exif.end() && it->second.isArray()) {
        const auto& ratings = *it->second.asArray();
        if (!ratings.empty()) exposure.emplace_back("ISO", describeValue(ratings.front()));
    }
    if (const auto focal = number(exif, keys::kExifFocalLength)) {
        if (auto s = exifFocalLengthText(*focal, integer(exif, keys::kExifFocalLenIn35mmFilm))) {
            exposure.emplace_back("Focal length", *s);
        }
    }
    if (const auto bias = number(exif, keys::kExifExposureBiasValue)) {
        if (auto s = exifExposureCompensationText(*bias)) exposure.emplace_back("Exp. comp.", *s);
    }

    // Depth, profile and orientation are read from the top level of the map, not from a nested
    // dictionary.
    if (const auto depth = integer(props, keys::kDepth)) image.emplace_back("Depth", std::to_string(*depth) + "-bit");
    if (const std::string* profile = text(props, keys::kProfileName)) image.emplace_back("Profile", *profile);
    // Orientation 1 is the normal upright position, so it gets no row.
    if (const auto orientation = integer(props, keys::kOrientation); orientation && *orientation != 1) {
        image.emplace_back("Orientation", orientationName(*orientation));
    }

    if (const std::string* date = text(exif, keys::kExifDateTimeOriginal)) {
        // The formatter may be empty or may return nothing for a date it cannot handle; the stored
        // text is then shown unchanged.
        std::optional<std::string> shown = dateText ? dateText(*date) : std::nullopt;
        sections[3].rows.emplace_back("Captured", shown ? *shown : *date);
    }

    const auto latitude = number(gps, keys::kGPSLatitude);
    const auto longitude = number(gps, keys::kGPSLongitude);
    // One coordinate alone gives no position, so both must be present and finite.
    if (latitude && longitude) {
        const std::string* latRef = text(gps, keys::kGPSLatitudeRef);
        const std::string* lonRef = text(gps, keys::kGPSLongitudeRef);
        auto position = exifGpsPositionText(*latitude, latRef ? std::optional(*latRef) : std::nullopt, *longitude,
                                        lonRef ? std::optional(*lonRef) : std::nullopt);
        if (position) sections[4].rows.emplace_back("Position", *position);
    }
    return sections;
}

std::optional<std::string> exifDimensionSummary(const ValueMap& props) {
    const auto width = integer(props, keys::kPixelWidth);
    const auto height = integer(props, keys::kPixelHeight);
    if (!width || !height) return std::nullopt;
    // In double: a forged size must not overflow the product.
    const double megapixels = double(*width) * double(*height) / 1'000'000.0;
    return std::to_string(*width) + " × " + std::to_string(*height) + " · " + platform::fixedDecimalText(megapixels, 1) +
           " MP";
}

// Opens up one level of nesting: entries of a top-level map are listed under "outer · inner", and
// deeper maps are written out as text by describeValue(). An empty inner map leaves no entry.
std::vector<std::pair<std::string, std::string>> flattenedEXIFProperties(const ValueMap& props) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : props) {
        if (const ValueMap* inner = value.asMap()) {
            for (const auto& [innerKey, innerValue] : *inner) {
                entries.emplace_back(key + " · " + innerKey, describeValue(innerValue));
            }
        } else {
            entries.emplace_back(key, describeValue(value));
        }
    }
    // Byte order of UTF-8 is code-point order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

}  // namespace vt
