// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Store/PublishedGalleryFile.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Foundation/JSON.h"

#include <chrono>

namespace vt {

// Turns the text of the gallery list into slots and back, so that a load followed by a save keeps
// elements that could not be read as galleries. decode fills a slot with either a parsed entry or
// the raw element, and encode writes whichever of the two is there, in the same order. Dates are
// cut to whole seconds on the way in, to match what encode writes. id() looks into both forms too:
// the entry first, then a text "id" in the kept element, else an empty string.
std::string PublishedGallerySlot::id() const {
    if (entry) return entry->id;
    if (const Value* id = kept.find("id"))
        if (const std::string* text = id->asString()) return *text;
    return {};
}

namespace PublishedGalleryFile {

namespace {

platform::JSONWriteOptions fileOptions() {
    platform::JSONWriteOptions options;
    options.pretty = true;
    options.sortedKeys = true;
    options.escapeSlashes = true;
    return options;
}

// The entry's object with its date to the second and the zone letter Z.
Value fileValue(const PublishedGalleryEntry& entry) {
    Value value = entry.toJSONValue();
    if (Value::Map* map = value.asMap()) (*map)["createdAt"] = platform::formatISO8601(entry.createdAt, false);
    return value;
}

}  // namespace

// One unreadable element does not fail the list; bad JSON or a top level that is not an array
// does.
Result<std::vector<PublishedGallerySlot>> decode(std::string_view text) {
    auto json = platform::parseJSON(text);
    if (!json) return json.error();
    const Value::Array* elements = json->asArray();
    if (!elements) return Error{0, "the file is not a JSON array of galleries"};
    std::vector<PublishedGallerySlot> slots;
    slots.reserve(elements->size());
    for (const Value& element : *elements) {
        PublishedGallerySlot slot;
        slot.entry = PublishedGalleryEntry::fromJSONValue(element);
        if (slot.entry) {
            // The file keeps whole seconds; a writer that kept more must not make entries
            // differ from what the next save writes back.
            slot.entry->createdAt = std::chrono::time_point_cast<Date::duration>(
                std::chrono::floor<std::chrono::seconds>(slot.entry->createdAt));
        } else {
            slot.kept = element;
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

std::string encode(const std::vector<PublishedGallerySlot>& slots) {
    Value::Array array;
    array.reserve(slots.size());
    for (const auto& slot : slots) array.push_back(slot.entry ? fileValue(*slot.entry) : slot.kept);
    return platform::toJSON(Value(std::move(array)), fileOptions());
}

// Wraps the entries in slots with an empty kept value, so both overloads share one writer and its
// options.
std::string encode(const std::vector<PublishedGalleryEntry>& entries) {
    std::vector<PublishedGallerySlot> slots;
    slots.reserve(entries.size());
    for (const auto& entry : entries) slots.push_back({entry, {}});
    return encode(slots);
}

}  // namespace PublishedGalleryFile

}  // namespace vt
