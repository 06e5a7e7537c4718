// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/EditHistory/RawEditHistoryVersion.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"

#include <cerrno>

namespace vt::RawEditHistory {

namespace {

// Turns a stored version into JSON text and back. Encoding builds an object from the payload, the
// save time and an optional origin. Decoding checks the fields in turn and returns the first
// failure as an error, so a caller gets either a complete version or none. The date must pass a
// strict check of its form before the ISO-8601 parser sees it.
Error decodingError(std::string message) { return Error{EINVAL, std::move(message)}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The internet date-time form the files are written in: whole seconds, then "Z" or a
// "+hh:mm" offset. A fraction or a missing seconds field is not this form.
bool isInternetDateTime(std::string_view text) {
    // In the shape, 'd' stands for one digit and any other character must match exactly. In
    // "2025-01-31T09:15:02+02:00" the first 19 characters match and "+02:00" is left as the zone;
    // with "02.5Z" at the end the zone would be ".5Z", which is refused.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !isDigit(text[i]) : text[i] != shape[i]) return false;
    }
    const std::string_view zone = text.substr(shape.size());
    if (zone == "Z") return true;
    // Only the form is checked: "+99:99" passes here, and judging the values is left to the
    // parser.
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && isDigit(zone[1]) && isDigit(zone[2]) &&
           zone[3] == ':' && isDigit(zone[4]) && isDigit(zone[5]);
}

}  // namespace

Result<std::string> StoredVersion::encodedJSON() const {
    std::optional<Value> payloadJSON = payload.jsonValue();
    if (!payloadJSON)
        return Error{EINVAL, "The develop settings hold a number that JSON cannot represent."};
    Value::Map object;
    // Without an origin the key is left out, not written as null; decode accepts both.
    if (origin) object.emplace("origin", *origin);
    object.emplace("payload", std::move(*payloadJSON));
    object.emplace("savedAt", platform::formatISO8601(savedAt));
    return platform::toJSON(Value(std::move(object)));
}

Result<StoredVersion> StoredVersion::decode(std::string_view json) {
    Result<Value> parsed = platform::parseJSON(json);
    if (!parsed) return parsed.error();
    if (!parsed->isMap()) return decodingError("A version is not a JSON object.");

    const Value* savedAtValue = parsed->find("savedAt");
    if (!savedAtValue || !savedAtValue->isString()) return decodingError("\"savedAt\" is missing.");
    const std::string& savedAtText = *savedAtValue->asString();
    // Stays empty both when the form is wrong and when the parser refuses the value, so one check
    // covers both failures.
    std::optional<Date> savedAt;
    if (isInternetDateTime(savedAtText)) savedAt = platform::parseISO8601(savedAtText);
    if (!savedAt) return decodingError("\"savedAt\" is not an ISO-8601 date: " + savedAtText);

    const Value* payloadValue = parsed->find("payload");
    if (!payloadValue || payloadValue->isNull()) return decodingError("\"payload\" is missing.");
    Result<RawDevelopClipboard::Payload> payload = RawDevelopClipboard::Payload::fromJSONValue(*payloadValue);
    if (!payload) return payload.error();

    std::optional<std::string> origin;
    // Null counts as absent, but any other value that is not text fails the whole version.
    if (const Value* originValue = parsed->find("origin"); originValue && !originValue->isNull()) {
        if (!originValue->isString()) return decodingError("\"origin\" is not a text.");
        origin = *originValue->asString();
    }
    return StoredVersion{*savedAt, std::move(*payload), std::move(origin)};
}

}  // namespace vt::RawEditHistory
