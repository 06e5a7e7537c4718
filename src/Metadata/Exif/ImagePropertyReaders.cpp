// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/ImagePropertyReaders.h"

#include "Metadata/Exif/ImageMetadataReader.h"
#include "Platform/Image/Exif/ExifReader.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

namespace vt {

namespace keys = platform::imageproperty;

namespace {

// Fetches an image's property dictionary and works out from it the moment the picture was taken.
// captureDate looks up each date text inside its nested dictionary and lets
// ImageMetadataReader::parseEXIFDate validate it as local time. If a valid UTC offset is present,
// the same text is read again as UTC and shifted by that offset. A missing key, a value of another
// type or a malformed text counts as absent at each step.
const std::string* textIn(const ValueMap& properties, const char* dictionary, const char* key) {
    const auto dict = properties.find(dictionary);
    if (dict == properties.end()) return nullptr;
    const ValueMap* map = dict->second.asMap();
    if (!map) return nullptr;
    const auto entry = map->find(key);
    return entry == map->end() ? nullptr : entry->second.asString();
}

// The digit loop is needed because from_chars would accept a leading minus and stop quietly at the
// first other character. A number too large for int also gives false.
bool number(std::string_view text, int& out) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc{};
}

// "+HH:MM" or "-HH:MM" as seconds east of UTC.
std::optional<int> offsetSeconds(const std::string* text) {
    if (!text || text->size() != 6) return std::nullopt;
    const std::string_view s = *text;
    if ((s[0] != '+' && s[0] != '-') || s[3] != ':') return std::nullopt;
    int hours = 0, minutes = 0;
    if (!number(s.substr(1, 2), hours) || !number(s.substr(4, 2), minutes) || hours > 23 || minutes > 59)
        return std::nullopt;
    // "+05:30" gives 19800 and "-08:00" gives -28800.
    const int seconds = hours * 3600 + minutes * 60;
    return s[0] == '-' ? -seconds : seconds;
}

// The text's wall-clock fields taken as UTC; the text is known to parse.
Date asUTC(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    number(s.substr(0, 4), year);
    number(s.substr(5, 2), month);
    number(s.substr(8, 2), day);
    number(s.substr(11, 2), hour);
    number(s.substr(14, 2), minute);
    number(s.substr(17, 2), second);
    using namespace std::chrono;
    const sys_days days{std::chrono::year{year} / std::chrono::month{unsigned(month)} / std::chrono::day{unsigned(day)}};
    return time_point_cast<system_clock::duration>(days + hours{hour} + minutes{minute} + seconds{second});
}

}  // namespace

ValueMap imageProperties(const std::filesystem::path& file) {
    auto properties = platform::ExifReader::imageProperties(file);
    return properties ? std::move(properties).value() : ValueMap{};
}

std::optional<Date> captureDate(const ValueMap& properties) {
    const std::string* text = textIn(properties, keys::kExifDictionary, keys::kExifDateTimeOriginal);
    std::optional<Date> local = text ? ImageMetadataReader::parseEXIFDate(*text) : std::nullopt;
    if (!local) {
        // `text` is reassigned on purpose: asUTC below must read the same text that parsed.
        text = textIn(properties, keys::kTIFFDictionary, keys::kTIFFDateTime);
        local = text ? ImageMetadataReader::parseEXIFDate(*text) : std::nullopt;
    }
    if (!local) return std::nullopt;
    const auto offset = offsetSeconds(textIn(properties, keys::kExifDictionary, keys::kExifOffsetTimeOriginal));
    if (!offset) return local;
    // Local time is ahead of UTC by the offset, so it is subtracted: 14:30:05 at "+05:30" is
    // 09:00:05 UTC.
    return asUTC(*text) - std::chrono::seconds(*offset);
}

}  // namespace vt
