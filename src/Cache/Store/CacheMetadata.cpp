// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/CacheMetadata.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

namespace vt {

namespace {

using platform::dateFromReferenceSeconds;
using platform::secondsSinceReferenceDate;

// Converts the metadata of one cached variant to and from JSON and judges whether a stamp still
// matches its source. encode builds the object from the fields that are set; decode parses text
// and hands the value to fromJSON, which refuses documents without usable dates or develop state
// but lets unreadable optional fields drop out. stampFor selects the stamp for a level, and
// isFresh compares such a stamp with the source.
constexpr const char* levelsKey = "levels";

// A date is a JSON number of seconds since the reference date.
std::optional<Date> dateFrom(const Value* v) {
    if (!v || !v->isNumber()) return std::nullopt;
    const double seconds = *v->asDouble();
    // Infinity or NaN would make the comparison in isFresh meaningless, so neither becomes a date.
    if (!std::isfinite(seconds)) return std::nullopt;
    return dateFromReferenceSeconds(seconds);
}

std::optional<std::int64_t> integerFrom(const Value* v) {
    if (!v) return std::nullopt;
    if (v->isInteger()) return *v->asInt();
    // A double counts as an integer when it has no fraction: 3.0 goes on to asInt, 3.5 gives
    // nothing. NaN is refused too, as it is unequal to itself.
    if (!v->isDouble() || *v->asDouble() != std::trunc(*v->asDouble())) return std::nullopt;
    return v->asInt();
}

Value dateValue(Date date) { return Value(secondsSinceReferenceDate(date)); }

Value::Map stampObject(const CacheMetadata::LevelStamp& stamp) {
    Value::Map object{
        {"originalModificationDate", dateValue(stamp.originalModificationDate)},
        {"cacheCreationDate", dateValue(stamp.cacheCreationDate)},
    };
    // An unknown size is left out instead of being written as null; integerFrom then reads it back
    // as none.
    if (stamp.sourceByteSize) object.emplace("sourceByteSize", Value(*stamp.sourceByteSize));
    return object;
}

std::map<Resolution, CacheMetadata::LevelStamp> levelsFrom(const Value& json) {
    std::map<Resolution, CacheMetadata::LevelStamp> levels;
    const Value::Map* object = json.asMap();
    // A "levels" value that is not an object gives an empty map, not an absent one. stampFor then
    // finds no stamp for any level and does not fall back to the variant's dates.
    if (!object) return levels;
    for (const auto& [key, entry] : *object) {
        std::int64_t size = 0;
        const auto parsed = std::from_chars(key.data(), key.data() + key.size(), size);
        // The whole key has to be a number: "1024px" parses as 1024 but stops at the "p", so the
        // entry is skipped.
        if (parsed.ec != std::errc() || parsed.ptr != key.data() + key.size()) continue;
        const auto level = resolutionFromRawValue(size);
        const auto original = dateFrom(entry.find("originalModificationDate"));
        const auto created = dateFrom(entry.find("cacheCreationDate"));
        if (!level || !original || !created) continue;  // an unreadable stamp leaves its level stale
        levels[*level] = {*original, *created, integerFrom(entry.find("sourceByteSize"))};
    }
    return levels;
}

}  // namespace

std::optional<CacheMetadata::LevelStamp> CacheMetadata::stampFor(Resolution level) const {
    if (!levels) return LevelStamp{originalModificationDate, cacheCreationDate, sourceByteSize};
    const auto found = levels->find(level);
    if (found == levels->end()) return std::nullopt;
    return found->second;
}

// A stamp without a recorded size never passes, however recent its date, because a source of
// another size could not be told apart.
bool CacheMetadata::isFresh(const LevelStamp& stamp, const SourceIdentity& source) {
    // Compared in the stored form (seconds as a double), so a date read back from a file
    // compares as it did when it was written; equal dates pass.
    return secondsSinceReferenceDate(stamp.cacheCreationDate) >= secondsSinceReferenceDate(source.modificationDate) &&
           stamp.sourceByteSize && *stamp.sourceByteSize == source.byteSize;
}

std::optional<std::string> CacheMetadata::encode() const {
    // Done first, since without a develop state the entry could not be read back: fromJSON
    // requires it.
    auto state = xmpTransform.jsonObject();
    if (!state) return std::nullopt;
    Value::Map object{
        {"originalModificationDate", dateValue(originalModificationDate)},
        {"cacheCreationDate", dateValue(cacheCreationDate)},
        {"xmpTransform", Value(std::move(*state))},
        {"formatVersion", Value(formatVersion)},
    };
    if (sourceByteSize) object.emplace("sourceByteSize", Value(*sourceByteSize));
    if (modificationDate) object.emplace("modificationDate", dateValue(*modificationDate));
    if (levels) {
        Value::Map stamps;
        // The key is the pixel size as decimal text, the form levelsFrom parses.
        for (const auto& [level, stamp] : *levels) stamps.emplace(std::to_string(pixelSize(level)), stampObject(stamp));
        object.emplace(levelsKey, Value(std::move(stamps)));
    }
    platform::JSONWriteOptions compact;
    compact.pretty = false;
    return platform::toJSON(Value(std::move(object)), compact);
}

Result<CacheMetadata> CacheMetadata::decode(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    if (!parsed) return parsed.error();
    return fromJSON(parsed.value());
}

Result<CacheMetadata> CacheMetadata::fromJSON(const Value& json) {
    if (!json.isMap()) return Error{EINVAL, "The metadata is not a JSON object"};
    CacheMetadata metadata;

    const auto original = dateFrom(json.find("originalModificationDate"));
    const auto created = dateFrom(json.find("cacheCreationDate"));
    const auto single = dateFrom(json.find("modificationDate"));
    // The pair counts only when both dates are readable. If one is missing, the single date fills
    // both fields, so a pair is never mixed from old and new sources.
    if (original && created) {
        metadata.originalModificationDate = *original;
        metadata.cacheCreationDate = *created;
    } else if (single) {
        metadata.originalModificationDate = *single;
        metadata.cacheCreationDate = *single;
    } else {
        return Error{EINVAL, "Missing date information"};
    }

    const Value* state = json.find("xmpTransform");
    auto transform = state ? XMPTransformState::fromJSON(*state) : std::nullopt;
    if (!transform) return Error{EINVAL, "The develop state cannot be read"};
    metadata.xmpTransform = std::move(*transform);

    metadata.modificationDate = single;
    // The fallback has to be spelled out: leaving the member's default in place would label an
    // entry without a version as format 3.
    metadata.formatVersion = integerFrom(json.find("formatVersion")).value_or(1);
    metadata.sourceByteSize = integerFrom(json.find("sourceByteSize"));
    // The key's presence alone decides the mode. Without it levels stays unset, and stampFor
    // answers from the variant's fields for every level.
    if (const Value* levels = json.find(levelsKey)) metadata.levels = levelsFrom(*levels);
    return metadata;
}

}  // namespace vt
